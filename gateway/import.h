// The import of one packed message into a WWIV sub: where it goes (the sub bound to its echo
// tag, or the dead-letter sub), the checks that come before anything is stored, the post, the
// counters, the log line, and the copy queued for WWIVnet.
#pragma once

#include "ftn/packet.h"

#include <string>

namespace gateway {

struct Gateway;

// The suffix a dead letter's names get: " @net/node".
std::string deadLetterName(const std::string& name, int net, int node);

// Imports the message whose type word was just read; leaves `packet` at the next type word.
// Reports failure only through runStatus and a message.
void importMessage(Gateway& g, ftn::PacketReader& packet);

// Finishes the import of a packet: INPUT.MSG is closed (and deleted when its text was posted),
// and every file the import wrote since the last call is forced to the disk, so the inbound
// packet that produced the posts can be deleted. False (runStatus 2, with a message) when a file could
// not be synced: the packet must then be kept.
bool syncImportedFiles(Gateway& g);

} // namespace gateway
