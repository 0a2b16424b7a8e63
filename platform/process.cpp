#include "platform/process.h"

#include "platform/faults.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace platform {

std::string currentDirectory() {
    char buffer[4096];
    if (!::getcwd(buffer, sizeof buffer)) return ".";
    return buffer;
}

int changeDirectory(const std::string& path) {
    if (int e = checkFault(FaultOp::ChangeDir, path)) return e;
    if (::chdir(path.c_str()) != 0) return errno;
    return 0;
}

std::vector<std::string> environmentEntries() {
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
    return entries;
}

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

int runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               int& error) {
    error = 0;
    if (argv.empty()) {
        error = ENOENT;
        return -1;
    }
    if (int e = checkFault(FaultOp::Run, argv[0])) {
        error = e;
        return -1;
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    pid_t pid;
    int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), env.data());
    if (rc != 0) {
        error = rc;
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status) & 0xFF;
    return 0xFF; // killed by a signal: report failure
}

} // namespace platform
