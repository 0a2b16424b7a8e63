// Running the archiver: a command line split into words, and the program run with the
// tosser's environment plus "TIDEWELL=TRUE".
#pragma once

#include <string>
#include <vector>

namespace tosser {

// A command line split at every single space: two spaces in a row give an empty word.
std::vector<std::string> splitCommandLine(const std::string& line);

// Runs a command and waits for it, with the whole environment plus "TIDEWELL=TRUE". With
// useShell it goes to the command interpreter: COMSPEC + " /C " + command when COMSPEC is set,
// else /bin/sh -c command. Returns the low byte of its exit status, or -1 when it could not be
// started (the errno then in *startError). The current directory is restored afterwards.
int runExternal(const std::string& command, bool useShell, int* startError = nullptr);

} // namespace tosser
