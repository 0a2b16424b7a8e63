// What every program of the suite does with the arguments that ask for help or the version:
// "--help", "-?", "/?", "-h" and "/h" (either case; a switch that only begins with H, such as
// beckon's "-H250/1", is the program's own) and "--version". Such an argument prints the usage
// (or the version) on standard output and the program does nothing else.
#pragma once

#include "platform/console.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ftn {

// The suite's version, shown by --version and in the manual pages.
constexpr const char* TIDEWELL_VERSION = "1.18";

enum class StandardRequest { NONE, HELP, VERSION };

// Whether `arg` asks for help or the version.
StandardRequest standardRequest(std::string_view arg);

// The first request among the arguments (help before version when both are given), or NONE.
StandardRequest findStandardRequest(const std::vector<std::string>& args);

// The request of a tool whose first argument is a command ("tidepkt list FILE"): after a
// command only the word right after it counts ("tidepkt post --help"), since later words are
// operands; without a command (`firstIsCommand` false) any argument counts.
StandardRequest findToolRequest(const std::vector<std::string>& args, bool firstIsCommand);

// "<program> (Tidewell) <version>" on standard output.
void printVersion(platform::Console& out, const char* program);

// Answers `request`: HELP calls `printUsage`, VERSION prints `program`'s version. True when it
// answered (the program then exits with status 0 and does nothing else), false for NONE.
bool answerStandardRequest(StandardRequest request, platform::Console& out, const char* program,
                           const std::function<void()>& printUsage);

// True when the arguments ask for the check mode ("--check") of tidemesh and quaymark: load what
// a run loads, say what is wrong, sum it up, and touch nothing.
bool wantsCheck(const std::vector<std::string>& args);
// The check's verdicts, the same in both programs: a directory the run writes into that is no
// directory (said on standard error; false), and the last line: "the configuration is sound",
// or "the run would end with status N". Returns `status`.
bool checkOutputDirectory(platform::Console& out, const char* keyword, const std::string& prefix);
int endCheck(platform::Console& out, int status);

// The end of every program's run: standard output is flushed, and lines lost on a full or closed
// standard output are an output error. It is said on standard error, and the status becomes
// `outputStatus` unless an earlier error already set one. Returns the program's exit status.
int finishRun(platform::Console& out, int status, int outputStatus);

} // namespace ftn
