// Durability: the barrier syncs every file written since the last one (open, closed, renamed),
// skips deleted ones, reports a failed sync, and a whole-file replacement lands in one step.
#include "platform/durable.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

using namespace testsupport;

namespace {

class DurableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string ignored;
        platform::syncWrittenFiles(ignored); // start from an empty registry
    }
    void TearDown() override { platform::clearFaults(); }
    platform::File created(const char* name, const char* bytes) {
        int error = 0;
        platform::File f = platform::File::create(name, error);
        EXPECT_TRUE(f.write(bytes));
        return f;
    }
    TempDir dir;
};

TEST_F(DurableTest, BarrierCoversOpenClosedAndRenamedFilesOnce) {
    makeDir("out");
    platform::File open = created("out/a.hut", "aa");
    EXPECT_TRUE(open.write("more")); // a second write is not a second entry
    created("out/b.hut", "b").close();
    created("out/c.tmp", "c").close();
    ASSERT_EQ(platform::renameFile("out/c.tmp", "out/c.hut"), 0);
    created("out/gone.hut", "g").close();
    ASSERT_EQ(platform::deleteFile("out/gone.hut"), 0);
    EXPECT_EQ(platform::writtenFileCount(), 3u);
    EXPECT_EQ(platform::bytesWrittenSinceBarrier(), 9u);

    std::string failed;
    EXPECT_EQ(platform::syncWrittenFiles(failed), 0);
    EXPECT_EQ(platform::writtenFileCount(), 0u);
    EXPECT_EQ(platform::bytesWrittenSinceBarrier(), 0u);
    // The open file takes part again with its next write, a positional one as well.
    EXPECT_TRUE(open.writeAt(0, "x", 1));
    EXPECT_EQ(platform::writtenFileCount(), 1u);
    EXPECT_EQ(platform::bytesWrittenSinceBarrier(), 1u);
}

// A File that moves (into a cache, out of a function) stays in the registry under its new
// owner; after it is closed the barrier syncs it by name.
TEST_F(DurableTest, MovedAndClosedFilesAreSyncedByName) {
    platform::File moved = created("m.pkt", "m");
    platform::File owner = std::move(moved);
    owner = created("n.pkt", "n"); // closes m.pkt
    platform::injectFault({platform::FaultOp::Sync, 0, EIO, "m.pkt"});
    std::string failed;
    EXPECT_EQ(platform::syncWrittenFiles(failed), EIO);
    EXPECT_EQ(failed, "m.pkt");
    // The barrier is over: its files are not synced again.
    EXPECT_EQ(platform::writtenFileCount(), 0u);
    EXPECT_EQ(platform::syncWrittenFiles(failed), 0);
}

// Two handles on one file (a name looked up without case): whichever writes after a barrier
// is remembered again, even when the other one was closed in between.
TEST_F(DurableTest, TwoHandlesOnOneFileEachRegisterAfterABarrier) {
    platform::File first = created("x.hut", "1");
    int error = 0;
    platform::File second = platform::File::openAppend("X.HUT", error);
    ASSERT_TRUE(second.write("2"));
    EXPECT_EQ(platform::writtenFileCount(), 1u);
    second.close();
    std::string failed;
    EXPECT_EQ(platform::syncWrittenFiles(failed), 0);
    EXPECT_TRUE(first.write("3"));
    EXPECT_EQ(platform::writtenFileCount(), 1u);
}

TEST_F(DurableTest, FailedSyncOfAnOpenFileOrTheDirectoryIsReported) {
    makeDir("out");
    platform::File f = created("out/a.hut", "a");
    platform::injectFault({platform::FaultOp::Sync, 1, ENOSPC, ".hut"});
    std::string failed;
    EXPECT_EQ(platform::syncWrittenFiles(failed), ENOSPC);
    EXPECT_EQ(failed, "out/a.hut");
    platform::clearFaults();

    EXPECT_TRUE(f.write("b"));
    // The file's sync is the first call under "out", the directory's the second.
    platform::injectFault({platform::FaultOp::Sync, 2, EIO, "out"});
    EXPECT_EQ(platform::syncWrittenFiles(failed), EIO);
    EXPECT_EQ(failed, "out");
}

TEST_F(DurableTest, ReplaceFileDurablyPutsTheNewContentInPlace) {
    writeFile("AREAFIX.CFG", "old");
    writeFile("AREAFIX.$$$", "new");
    EXPECT_EQ(platform::replaceFileDurably("areafix.$$$", "AREAFIX.CFG"), 0);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"AREAFIX.CFG"});
    EXPECT_EQ(readFile("AREAFIX.CFG"), "new");

    writeFile("AREAFIX.$$$", "newer");
    platform::injectFault({platform::FaultOp::Rename, 1, EXDEV, ""});
    EXPECT_EQ(platform::replaceFileDurably("AREAFIX.$$$", "AREAFIX.CFG"), EXDEV);
    EXPECT_EQ(readFile("AREAFIX.CFG"), "new");
    platform::clearFaults();

    // A directory that cannot be synced is reported: the caller must not rely on the file.
    platform::injectFault({platform::FaultOp::Sync, 1, EIO, ""});
    EXPECT_EQ(platform::replaceFileDurably("AREAFIX.$$$", "AREAFIX.CFG"), EIO);
    EXPECT_EQ(platform::syncDirectory(""), 0);
    EXPECT_EQ(platform::syncDirectory("nowhere"), ENOENT);
}

} // namespace

namespace {

// A file taken out of the barrier (a busy flag) is not synced, also after a rename; the others
// still are.
TEST_F(DurableTest, AForgottenFileCostsNoSync) {
    platform::File flag = created("a.bs$", "tidemesh\r\n");
    platform::forgetWrittenFile(flag);
    flag.close();
    ASSERT_EQ(platform::renameFile("a.bs$", "a.bsy"), 0);
    created("a.hut", "p").close();
    EXPECT_EQ(platform::writtenFileCount(), 1u);
}

} // namespace

namespace {

// A file the sysop made private stays private when it is replaced: the new content takes the
// old file's permission bits, whatever the temporary file was created with.
TEST_F(DurableTest, ReplaceFileDurablyKeepsThePermissionsOfTheOldFile) {
    for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}}) {
        SCOPED_TRACE(mode);
        writeFile("AREAFIX.CFG", "old");
        ASSERT_EQ(::chmod("AREAFIX.CFG", mode), 0);
        writeFile("AREAFIX.$$$", "new");
        ASSERT_EQ(::chmod("AREAFIX.$$$", 0666), 0);
        ASSERT_EQ(platform::replaceFileDurably("AREAFIX.$$$", "areafix.cfg"), 0);
        struct stat st {};
        ASSERT_EQ(::stat("AREAFIX.CFG", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(readFile("AREAFIX.CFG"), "new");
    }
    // Nothing to take them from: the new file keeps its own.
    writeFile("NEW.$$$", "first");
    ASSERT_EQ(::chmod("NEW.$$$", 0644), 0);
    ASSERT_EQ(platform::replaceFileDurably("NEW.$$$", "NEW.CFG"), 0);
    struct stat st {};
    ASSERT_EQ(::stat("NEW.CFG", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

} // namespace
