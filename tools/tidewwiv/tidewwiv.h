// tidewwiv, the WWIV tool for sysops and tests: builds a WWIV installation from a short text
// description and lists one in readable form. Its commands are one table, so a command is one
// entry; the program's main is a few lines over runTidewwiv, so tests call it directly.
#pragma once

#include "platform/console.h"

#include <string>
#include <vector>

namespace tidewwiv {

constexpr int EXIT_DONE = 0;
constexpr int EXIT_ERROR = 1; // a file could not be read or written; a bad description
constexpr int EXIT_USAGE = 2; // bad command line: the usage is printed

// One command: its name, how many arguments follow it, its usage text, and its function, which
// gets the whole argument list (the command name first).
struct WwivCommand {
    const char* name;
    std::size_t minArgs; // after the command name
    std::size_t maxArgs;
    const char* usage; // "create DIR DESCRIPTION-FILE" and a line saying what it does
    int (*run)(const std::vector<std::string>& args, platform::Console& console);
};

// One run: `args` without the program name.
int runTidewwiv(const std::vector<std::string>& args, platform::Console& console);

} // namespace tidewwiv
