// The console: standard output that cannot take the text (a full disk, a closed descriptor) is
// an error the program can ask for, not text silently lost.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// In a child whose standard output is `target` (or closed when empty): prints, flushes and
// exits with the console's output error.
int outputErrorWith(const char* target) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (target) {
            int fd = ::open(target, O_WRONLY);
            ::dup2(fd, 1);
            ::close(fd);
        } else {
            ::close(1);
        }
        platform::StdConsole console;
        console.print("%s\n", std::string(100, 'x').c_str());
        console.flush();
        ::_exit(console.outputError());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StdConsole, FullOrClosedStandardOutputIsAnError) {
    EXPECT_EQ(outputErrorWith("/dev/full"), ENOSPC);
    EXPECT_EQ(outputErrorWith(nullptr), EBADF);
    EXPECT_EQ(outputErrorWith("/dev/null"), 0);
}

} // namespace
