// Current directory and running another program (the archiver).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// Sets the process up as every program of the suite needs it, first thing in main: a write past
// the file-size limit (ulimit -f) fails with EFBIG, like any write error, instead of the
// SIGXFSZ signal ending the program.
void startProgram();

// Raises the number of files the process may hold open to the most it is allowed, and returns
// that number.
std::size_t raiseOpenFileLimit();

std::string currentDirectory();
// The current drive letter. Linux has one root, which paths with a drive letter stand for, so
// the nominal drive is always 'C'.
constexpr char currentDrive() {
    return 'C';
}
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
