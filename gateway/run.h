// The gateway run: start-up, switches, configuration, the import loop over inbound packets, the
// export loop over the served nodes, and the exit status.
#pragma once

#include "platform/console.h"

#include <string>
#include <vector>

namespace gateway {

struct Gateway;

// Reads the switches: each argument beginning with '-' or '/' is one; its second character,
// upper-cased, selects it. -T also lists the loaded subs.
void parseSwitches(Gateway& g, const std::vector<std::string>& args);
// Makes the node user at g.currentNodeUser the current WWIV user. False when the user's record
// could not be read or is deleted: then nothing may be posted, scanned or written back for it.
bool logInNodeUser(Gateway& g);
// A missing or unreadable INPATH: "error reading inbound directory: DIR. errno=N (text)" on
// standard error, status 6.
void reportInboundDirectory(Gateway& g, int error);
// The names the import takes from INPATH: "*.PKT", or in tosser mode the tosser's packets for the
// own address ("00680064.?UT").
std::string inboundPattern(const Gateway& g);
void importInbound(Gateway& g);
void exportNodes(Gateway& g);
// One whole run; returns the exit status.
int runGateway(const std::vector<std::string>& args, platform::Console& console);
// The usage text of --help.
void printUsage(platform::Console& out);

} // namespace gateway
