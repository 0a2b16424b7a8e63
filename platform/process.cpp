// Running the archiver, the current directory and environment, and the start of every program
// (SIGXFSZ ignored, the open-file limit raised).
#include "platform/process.h"

#include "platform/faults.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// Handles process-wide state (signal action, open-file limit, current directory, environment) and
// runs child programs to completion. Changing directory and running a program first ask
// checkFault, whose nonzero result is reported as the error without making the system call.
// Ignoring SIGXFSZ at startup would carry over into children, so the spawn resets it.
extern char** environ;

namespace platform {

void startProgram() {
    ::signal(SIGXFSZ, SIG_IGN);
}

std::size_t raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    // Only the returned number is capped, at 1048576; the limit set above stays in force.
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1u << 20) return 1u << 20;
    return static_cast<std::size_t>(limit.rlim_cur);
}

std::string currentDirectory() {
    char buffer[4096];
    // On failure the result is relative, so it follows any later change of directory.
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
    for (char** e = environ; e && *e; ++e)
        entries.emplace_back(*e);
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
    // The pointers borrow the callers' strings, which must stay unchanged until the spawn.
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const auto& e : environment)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    // The program gets the default action for SIGXFSZ back, as it would from a shell.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid;
    // The spawn call returns its error number directly, so errno is not consulted here.
    int rc = ::posix_spawnp(&pid, args[0], nullptr, &attributes, args.data(), env.data());
    ::posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        error = rc;
        return -1;
    }
    int status = 0;
    // A signal handled here can interrupt the wait; retrying keeps the child's status from being
    // lost.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
    // An exit status of 255 and death by signal both return 255 with error 0; only -1 comes with
    // error set.
    if (WIFEXITED(status)) return WEXITSTATUS(status) & 0xFF;
    return 0xFF; // killed by a signal: report failure
}

} // namespace platform
