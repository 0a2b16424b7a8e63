// tidepkt, the packet tool for sysops and tests: lists a FidoNet type-2 packet in readable form
// with a report of any damage, and posts a netmail or echomail message into a new or existing
// packet. The program's main is a few lines over runTidepkt, so tests call it directly.
#pragma once

#include "platform/console.h"

#include <string>
#include <string_view>
#include <vector>

namespace tidepkt {

// Exit statuses.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_ERROR = 1;   // a file could not be opened, read or written; bad input text
constexpr int EXIT_USAGE = 2;   // bad command line: the usage is printed
constexpr int EXIT_DAMAGED = 3; // list: the packet is damaged (listed as far as it goes)

// One run: `args` without the program name. The message text of "post" is read from
// `standardInput` unless --text-file names another file.
int runTidepkt(const std::vector<std::string>& args, platform::Console& console,
               std::string_view standardInput = "/dev/stdin");

// Prints "tidepkt: <problem>" and the usage on standard error; returns EXIT_USAGE.
int usageError(platform::Console& console, const std::string& problem);

} // namespace tidepkt
