// runExternal: starts the archiver through the command interpreter with the tosser's
// environment plus "TIDEWELL=TRUE", waits for it and puts the current directory back.
#include "tosser/external.h"

#include "platform/process.h"

namespace tosser {
namespace {

constexpr const char* MARKER_ENTRY = "TIDEWELL=TRUE";
constexpr const char* MARKER_PREFIX = "TIDEWELL=";

// The environment handed on: every inherited entry in order, then the marker. An inherited
// TIDEWELL entry is left out, so the program cannot find another value before ours.
std::vector<std::string> archiverEnvironment() {
    std::vector<std::string> environment;
    for (std::string& entry : platform::environmentEntries()) {
        if (entry.rfind(MARKER_PREFIX, 0) != 0) environment.push_back(std::move(entry));
    }
    environment.emplace_back(MARKER_ENTRY);
    return environment;
}

std::vector<std::string> commandWords(const std::string& command, bool useShell) {
    if (!useShell) return splitCommandLine(command);
    std::string comspec = platform::environmentValue("COMSPEC");
    if (!comspec.empty()) return splitCommandLine(comspec + " /C " + command);
    return {"/bin/sh", "-c", command};
}

} // namespace

std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (true) {
        std::size_t space = line.find(' ', start);
        words.push_back(line.substr(start, space == std::string::npos ? space : space - start));
        if (space == std::string::npos) break;
        start = space + 1;
    }
    return words;
}

int runExternal(const std::string& command, bool useShell, int* startError) {
    std::vector<std::string> environment = archiverEnvironment();
    std::string directory = platform::currentDirectory();
    int error = 0;
    int status = platform::runProgram(commandWords(command, useShell), environment, error);
    platform::changeDirectory(directory);
    if (startError) *startError = error;
    return status;
}

} // namespace tosser
