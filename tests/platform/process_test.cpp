// Running another program, the current directory and the replaceable clock.
#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/process.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>

using namespace testsupport;

namespace {

TEST(RunProgram, ExitStatusEnvironmentAndFailures) {
    int error = -1;
    EXPECT_EQ(platform::runProgram({"/bin/sh", "-c", "exit 3"}, {}, error), 3);
    EXPECT_EQ(error, 0);
    // Only the low byte of the status; a program killed by a signal reports failure.
    EXPECT_EQ(platform::runProgram({"/bin/sh", "-c", "exit 300"}, {}, error), 300 & 0xFF);
    EXPECT_EQ(platform::runProgram({"/bin/sh", "-c", "kill -9 $$"}, {}, error), 0xFF);
    // The environment is exactly the one given.
    EXPECT_EQ(
        platform::runProgram({"/bin/sh", "-c", "test \"$TIDEWELL\" = TRUE && test -z \"$HOME\""},
                             {"TIDEWELL=TRUE"}, error),
        0);
    // Looked up on PATH when the name has no '/'.
    EXPECT_EQ(platform::runProgram({"sh", "-c", "exit 0"}, {"PATH=/usr/bin:/bin"}, error), 0);

    EXPECT_EQ(platform::runProgram({"/nonexistent/archiver"}, {}, error), -1);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(platform::runProgram({}, {}, error), -1);

    platform::injectFault({platform::FaultOp::Run, 1, ENOMEM, "sh", -1});
    EXPECT_EQ(platform::runProgram({"/bin/sh", "-c", "exit 0"}, {}, error), -1);
    EXPECT_EQ(error, ENOMEM);
    platform::clearFaults();
}

// A program of the suite ignores SIGXFSZ, so that a write past the file-size limit fails like
// any other write error; the programs it runs get the default action back, as from a shell.
TEST(RunProgram, TheProgramRunGetsTheDefaultFileSizeSignalBack) {
    TempDir dir;
    struct sigaction before {};
    ::sigaction(SIGXFSZ, nullptr, &before);
    platform::startProgram();
    struct sigaction now {};
    ::sigaction(SIGXFSZ, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    int error = -1;
    // Killed by the signal at its first byte past the limit, instead of going on to exit 7.
    EXPECT_EQ(
        platform::runProgram({"/bin/sh", "-c", "ulimit -f 0; echo x > big; exit 7"}, {}, error),
        0xFF);
    EXPECT_EQ(error, 0);
    ::sigaction(SIGXFSZ, &before, nullptr);
}

TEST(CurrentDirectory, ChangeAndBack) {
    TempDir dir;
    makeDir("sub");
    std::string start = platform::currentDirectory();
    EXPECT_EQ(start, dir.path());
    EXPECT_EQ(platform::changeDirectory("sub"), 0);
    EXPECT_EQ(platform::currentDirectory(), dir.path() + "/sub");
    EXPECT_EQ(platform::changeDirectory("missing"), ENOENT);
    EXPECT_EQ(platform::changeDirectory(start), 0);
    EXPECT_EQ(platform::currentDirectory(), start);
}

TEST(Clock, ReplaceableSourceAndSleeper) {
    std::int64_t fake = 31536000 + 3 * 86400 + 3600 + 2 * 60 + 5; // 1971-01-04 01:02:05 UTC
    platform::setClock([&] { return fake; });
    platform::setSleeper([&](int s) { fake += s; });
    EXPECT_EQ(platform::now(), fake);
    platform::TimeParts t = platform::utcTime(platform::now());
    EXPECT_EQ(t.year, 1971);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 4);
    EXPECT_EQ(t.hour, 1);
    EXPECT_EQ(t.minute, 2);
    EXPECT_EQ(t.second, 5);
    platform::sleepSeconds(1);
    EXPECT_EQ(platform::utcTime(platform::now()).second, 6);
    platform::setClock({});
    platform::setSleeper({});
    EXPECT_GT(platform::now(), 1600000000);
}

// A time whose year the host cannot hold breaks down to the start of 1970, not to a date with
// day 0 of year 1900 from a half-filled record.
TEST(Clock, TimeBeyondTheHostsYearsBreaksDownToTheEpoch) {
    for (std::int64_t seconds : {INT64_MAX, INT64_MIN}) {
        for (platform::TimeParts t : {platform::localTime(seconds), platform::utcTime(seconds)}) {
            EXPECT_EQ(t.year, 1970);
            EXPECT_EQ(t.month, 1);
            EXPECT_EQ(t.day, 1);
            EXPECT_EQ(t.hour * 3600 + t.minute * 60 + t.second, 0);
        }
    }
}

} // namespace
