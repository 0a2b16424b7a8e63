// The run lock: an flock on a directory, exclusive between open descriptions (so two locks in
// one process conflict like two programs), waited for a bounded time, and leaving no file.
#include "platform/faults.h"
#include "platform/runlock.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace testsupport;

namespace {

TEST(RunLock, OneHolderAtATimeAndNoFileLeft) {
    TempDir dir;
    makeDir(dir.file("Out"));
    platform::RunLock first = platform::acquireRunLock("out\\", 0);
    ASSERT_TRUE(first.held());
    EXPECT_EQ(first.directory(), "Out/"); // found without regard to case

    int waits = 0;
    auto start = std::chrono::steady_clock::now();
    platform::RunLock second = platform::acquireRunLock("OUT/", 1, [&] { ++waits; });
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(second.state(), platform::RunLock::State::Busy);
    EXPECT_EQ(waits, 1);
    EXPECT_GE(waited, std::chrono::milliseconds(900));

    first.release();
    platform::RunLock third = platform::acquireRunLock("out/", 0);
    EXPECT_TRUE(third.held());
    EXPECT_TRUE(listDir(dir.file("Out")).empty());
}

TEST(RunLock, TheCurrentDirectoryAndAMovedLock) {
    TempDir dir;
    platform::RunLock lock = platform::acquireRunLock("", 0);
    ASSERT_TRUE(lock.held());
    platform::RunLock moved = std::move(lock);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(platform::acquireRunLock(dir.path() + "/", 0).state(),
              platform::RunLock::State::Busy);
}

// A holder can tell whether another name is the directory it holds, so that it does not lock
// that directory again and wait for itself.
TEST(RunLock, HoldsTheSameDirectoryByAnyName) {
    TempDir dir;
    makeDir(dir.file("Out"));
    platform::RunLock lock = platform::acquireRunLock("", 0);
    ASSERT_TRUE(lock.held());
    EXPECT_TRUE(lock.holds(""));
    EXPECT_TRUE(lock.holds(".\\"));
    EXPECT_TRUE(lock.holds(dir.path() + "/"));
    EXPECT_TRUE(lock.holds("out\\..\\"));
    EXPECT_FALSE(lock.holds("Out/"));
    EXPECT_FALSE(lock.holds("nowhere/"));
    lock.release();
    EXPECT_FALSE(lock.holds(""));
}

TEST(RunLock, FailuresAreReported) {
    TempDir dir;
    platform::RunLock missing = platform::acquireRunLock("nowhere/", 5);
    EXPECT_EQ(missing.state(), platform::RunLock::State::Failed);
    EXPECT_EQ(missing.error(), ENOENT);

    platform::injectFault({platform::FaultOp::Lock, 1, 13, "", -1});
    platform::RunLock faulted = platform::acquireRunLock("", 0);
    platform::clearFaults();
    EXPECT_EQ(faulted.state(), platform::RunLock::State::Failed);
    EXPECT_EQ(faulted.error(), 13);
}

} // namespace
