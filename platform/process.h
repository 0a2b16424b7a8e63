// Current directory and running another program (the archiver).
#pragma once

#include <string>
#include <vector>

namespace platform {

std::string currentDirectory();
// The current drive letter. Linux has one root, which paths with a drive letter stand for, so
// the nominal drive is always 'C'.
constexpr char currentDrive() { return 'C'; }
// Returns 0 or errno.
int changeDirectory(const std::string& path);

// The process environment as "NAME=value" entries, in order.
std::vector<std::string> environmentEntries();
// The value of an environment variable, or empty when it is not set.
std::string environmentValue(const char* name);

// Runs argv[0] (looked up on PATH when it has no '/') with the arguments and environment,
// waits for it and returns the low byte of its exit status; -1 with `error` when it could not
// be started.
int runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               int& error);

} // namespace platform
