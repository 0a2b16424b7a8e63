// Temporary directories, files as bytes, hex and running the built programs for the tests.
#include "tests/support/testsupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Gives tests a scratch directory, byte-exact file access, hex conversion and child processes with
// known surroundings. TempDir changes the current directory of the whole test process, so relative
// paths in a test lead into it until the object is destroyed. run starts a program and collects
// its result in one call, while spawn and waitFor split the start from the wait; holdLock uses
// that pair to keep a lock in the background. Programs are started by path with posix_spawn,
// without a PATH search, and their standard input is /dev/null.
extern char** environ;

namespace testsupport {
namespace {

// Empties the directory depth first, because rmdir only removes an empty one. If the directory
// cannot be opened, the rmdir is still tried.
void removeTree(const std::string& path) {
    DIR* d = ::opendir(path.c_str());
    if (d) {
        while (dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            std::string child = path + "/" + e->d_name;
            struct stat st;
            // lstat does not follow symbolic links, so a link to a directory is unlinked itself
            // and the tree it points to stays untouched.
            if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                removeTree(child);
            else
                ::unlink(child.c_str());
        }
        ::closedir(d);
    }
    ::rmdir(path.c_str());
}

// Rewinds first: the child wrote through a duplicate of this descriptor, which shares its file
// offset, so reading would otherwise start at the end of the output.
std::string slurp(int fd) {
    std::string data;
    char buffer[65536];
    ::lseek(fd, 0, SEEK_SET);
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, n);
    return data;
}

// argv for posix_spawn: the program, its arguments, a null pointer. The strings own the bytes.
std::vector<char*> argvOf(std::vector<std::string>& strings) {
    std::vector<char*> argv;
    // The pointers lead into the caller's strings, so that vector must outlive the result and stay
    // unchanged until the spawn.
    for (auto& a : strings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

} // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tidewell-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
    char cwd[4096];
    // Remembered before the chdir below, for the destructor to go back to.
    previous_ = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    if (::chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

TempDir::~TempDir() {
    // Leaves the directory before deleting it, so that the process is not left in one that no
    // longer exists.
    if (::chdir(previous_.c_str()) != 0) { /* nothing more to do */
    }
    removeTree(path_);
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, the same as an empty file; use exists()
// to tell them apart.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// True for directories too. stat follows links, so a dangling link counts as absent.
bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

void makeDir(const std::string& path) {
    ::mkdir(path.c_str(), 0777);
}

void removeWwivSystemFiles(const std::string& bbsDir) {
    for (const char* f : {"CONFIG.DAT", "DATA/STATUS.DAT", "DATA/SUBS.DAT", "DATA/USER.LST",
                          "DATA/DIRS.DAT", "DATA/BBSDATA.NET"})
        std::remove((bbsDir + "/" + f).c_str());
}

std::vector<std::string> listDir(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = ::opendir(path.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
    // readdir gives no particular order; sorting lets tests pick entries by index.
    std::sort(names.begin(), names.end());
    return names;
}

std::string hex(std::string_view text) {
    std::string bytes;
    // The first digit of a pair, or -1 between pairs. Skipped characters leave it alone, so "6 8"
    // still gives the byte 0x68, and a last digit without a partner is dropped.
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    return bytes;
}

std::string toHex(std::string_view bytes) {
    std::string text;
    char b[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Without the cast a byte of 0x80 or more would be sign-extended and print as ffffff80,
        // too long for the buffer.
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(bytes[i]));
        text += b;
        if (i + 1 < bytes.size()) text += ' ';
    }
    return text;
}

std::string lf(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops only the CR; the LF is copied on the next turn. "a", CR, LF, "b", CR thus becomes
        // "a", LF, "b" and a visible \r.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\r') {
            result += "\\r";
            continue;
        }
        result.push_back(text[i]);
    }
    return result;
}

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& dir, const std::map<std::string, std::string>& env) {
    RunResult result;
    // Output goes to files and not pipes, so a child that writes a lot cannot block while the
    // parent sits in waitpid. The names are unlinked right away, and the open descriptors keep the
    // data until they are closed.
    char outName[] = "/tmp/tidewell-out-XXXXXX";
    char errName[] = "/tmp/tidewell-err-XXXXXX";
    int outFd = ::mkstemp(outName);
    int errFd = ::mkstemp(errName);
    ::unlink(outName);
    ::unlink(errName);

    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = argvOf(argvStrings);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        // Inherited entries that the caller overrides are left out, so the child sees each such
        // name once, with the new value.
        if (env.count(name) == 0) envStrings.push_back(entry);
    }
    for (const auto& [name, value] : env)
        envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    // The directory changes in the child only; the test's own current directory stays as it is.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid;
    // When the spawn fails, status keeps its initial -1 and both outputs are empty.
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child killed by signal 9 gives 137, as a shell would report it.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = slurp(outFd);
    result.err = slurp(errFd);
    ::close(outFd);
    ::close(errFd);
    return result;
}

int spawn(const std::string& program, const std::vector<std::string>& args,
          const std::string& dir) {
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = argvOf(argvStrings);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    // The pid is unspecified after a failed spawn, so it is set back to -1, which holdLock tests
    // for.
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Also reaps the child, so each pid can be waited for once; a further call returns -1.
int waitFor(int pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

RunResult makeWwivBbs(const std::string& tidewwiv, const std::string& bbsDir,
                      std::string_view description) {
    // Has to come before the tool runs, as tidewwiv does not replace system files that are there.
    removeWwivSystemFiles(bbsDir);
    writeFile(bbsDir + "/bbs.txt", description);
    return run(tidewwiv, {"create", ".", "bbs.txt"}, bbsDir);
}

int holdLock(const std::string& cwd, const std::string& lockDir, int seconds) {
    const std::string held = cwd + "/lockholder.held";
    // flock starts the script only once it has the lock, so the marker file appearing proves that
    // the lock is held.
    writeFile(cwd + "/lockholder.sh",
              "touch lockholder.held; exec sleep " + std::to_string(seconds) + "\n");
    // With -o the script does not inherit the lock's descriptor. Killing flock therefore frees the
    // lock at once, even if the sleep is still running.
    int holder = spawn("/usr/bin/flock", {"-o", lockDir, "sh", "lockholder.sh"}, cwd);
    // Up to 100 pauses of 50 ms make the five seconds.
    for (int i = 0; i < 100 && holder > 0 && !exists(held); ++i) {
        timespec pause{0, 50000000L};
        ::nanosleep(&pause, nullptr);
    }
    if (holder > 0 && !exists(held)) {
        ::kill(holder, SIGTERM);
        waitFor(holder);
        holder = -1;
    }
    // Removed in either case, so that a later call in the same directory does not take an old
    // marker for its own.
    std::remove(held.c_str());
    return holder;
}

} // namespace testsupport
