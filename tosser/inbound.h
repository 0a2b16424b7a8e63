// Inbound housekeeping around the packet loop: moving a file aside under a name of its own,
// checking a packet's password, and unpacking the ARCmail bundles linked nodes send.
#pragma once

#include "ftn/packet.h"
#include "platform/files.h"

#include <string>
#include <string_view>
#include <vector>

namespace tosser {

struct Tosser;

// Name of the work directory in INPATH that bundles are unpacked in.
constexpr const char* UNPACK_DIR_NAME = "UNPACK.TMP";

// A name in `dir` for a file called `name` that names no existing file: `name` itself when it is
// free, else the same extension behind a new 8-character base.
std::string freeName(const std::string& dir, const std::string& name);

// True when the packet header carries the password configured for the node it comes from (or
// the node has none). On a mismatch it prints the message naming the node (standard error).
bool packetPasswordMatches(Tosser& tosser, const ftn::PacketHeader& header,
                           const std::string& packetName);

// True for an ARCmail bundle name: a day of the week (MO TU WE TH FR SA SU) and one digit or
// letter as its extension, in either case.
bool isBundleName(std::string_view name);
// Before the packets are tossed: every bundle among `inboundNames` (a listing of INPATH), in
// name order, is unpacked with the UNPACK command and deleted, or moved aside when the command
// fails. Without UNPACK one line says how many bundles wait.
void unpackInboundBundles(Tosser& tosser, const std::vector<std::string>& inboundNames);

} // namespace tosser
