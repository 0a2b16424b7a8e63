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

// Closes the .SUB and .DAT files the import keeps open while a packet is imported; a failed
// close is reported (status 2). Called when the packet is finished, before the barrier.
void closeImportFiles(Gateway& g);

} // namespace gateway
