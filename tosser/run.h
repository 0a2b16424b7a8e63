// The tosser run: switches, configuration, the inbound loop over "*.PKT", finishing, exit status.
#pragma once

#include "platform/console.h"

#include <string>
#include <vector>

namespace tosser {

struct Tosser;

// Reads the switches: every argument beginning with '-' or '/' is a switch; its second character
// (upper-cased) counts.
void parseSwitches(Tosser& tosser, const std::vector<std::string>& args);
// Walks INPATH "*.PKT" and tosses every packet while the exit status is 0. A missing or
// unreadable INPATH is reported with exit status 6. Returns how many packets test mode left in
// place after tossing them.
int tossInbound(Tosser& tosser);
// The usage text of --help.
void printUsage(platform::Console& out);
// One whole run; returns the exit status.
int runTosser(const std::vector<std::string>& args, platform::Console& console);

} // namespace tosser
