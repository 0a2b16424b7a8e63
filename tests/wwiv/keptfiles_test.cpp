// A storage state that keeps its sub's files open across operations: the same bytes as one that
// opens and closes them each time, the files open until closeStorageFiles, another sub's file
// taking the place, and failures of the kept files reported.
#include "tests/wwiv/msgbase_fixture.h"

#include "platform/faults.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using msgbasetest::MessageBaseTest;
using wwiv::StorageResult;
using wwiv::WwivPostHeader;

// A stored text ends at its Ctrl-Z.
std::string z(const std::string& text) {
    return text + "\x1A";
}

class KeptFiles : public MessageBaseTest {
  protected:
    // Posts `count` texts to GENERAL, each removing the oldest post once three are there.
    void postSome(int count) {
        ASSERT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::Ok);
        for (int i = 0; i < count; ++i) {
            if (base.sub.postCount == 3) {
                ASSERT_EQ(wwiv::deletePost(base, 1), StorageResult::Ok);
            }
            WwivPostHeader post;
            post.setTitle("post " + std::to_string(i));
            post.setText(
                pointer(wwiv::STORAGE_BLOCKS, saveBlocks(z(std::string(700 + 300 * i, 'a' + i)))));
            ASSERT_EQ(wwiv::appendPost(base, post), StorageResult::Ok);
            ASSERT_EQ(wwiv::flushSub(base), StorageResult::Ok);
        }
    }
};

TEST_F(KeptFiles, WriteTheSameBytesAndStayOpenUntilClosed) {
    postSome(6);
    EXPECT_FALSE(base.datFile.isOpen());
    EXPECT_FALSE(base.subFile.isOpen());
    const std::string dat = testsupport::readFile(datPath());
    const std::string sub = testsupport::readFile(subPath());
    std::remove(datPath().c_str());
    std::remove(subPath().c_str());

    base = wwiv::MessageBase();
    SetUp();
    base.keepFilesOpen = true;
    postSome(6);
    EXPECT_TRUE(base.datFile.isOpen());
    EXPECT_TRUE(base.subFile.isOpen());
    EXPECT_EQ(testsupport::readFile(datPath()), dat);
    EXPECT_EQ(testsupport::readFile(subPath()), sub);
    EXPECT_EQ(wwiv::closeStorageFiles(base), StorageResult::Ok);
    EXPECT_FALSE(base.datFile.isOpen());
    EXPECT_FALSE(base.subFile.isOpen());
    // Reopened as needed: the newest post's text.
    EXPECT_EQ(readBlocks(base.sub.posts[3].text().location()), std::string(2200, 'f'));
}

TEST_F(KeptFiles, AnotherSubsFileTakesThePlace) {
    base.keepFilesOpen = true;
    std::uint32_t general = saveBlocks(z("general"));
    std::uint32_t other = saveBlocks(z("other"), "OTHER");
    EXPECT_EQ(base.datFileSub, "OTHER");
    EXPECT_EQ(readBlocks(general), "general");
    EXPECT_EQ(readBlocks(other, "OTHER"), "other");
    // Closing the file of the sub left is checked like any close.
    platform::injectFault({platform::FaultOp::Close, 1, EIO, "OTHER.DAT", -1});
    std::string text;
    EXPECT_EQ(wwiv::readMessageText(base, pointer(wwiv::STORAGE_BLOCKS, general), "GENERAL", text),
              StorageResult::IoError);
    EXPECT_EQ(base.lastFailure.path, "MSGS/OTHER.DAT");
    EXPECT_EQ(readBlocks(general), "general");
}

// A failed close of a kept file is reported when the files are closed; the first failure is
// the one reported, and every file is closed.
TEST_F(KeptFiles, FailedClosesAreReported) {
    base.keepFilesOpen = true;
    postSome(1);
    platform::injectFault({platform::FaultOp::Close, 0, ENOSPC, ".DAT", -1});
    platform::injectFault({platform::FaultOp::Close, 0, EIO, ".SUB", -1});
    EXPECT_EQ(wwiv::closeStorageFiles(base), StorageResult::IoError);
    EXPECT_EQ(base.lastFailure.error, ENOSPC);
    EXPECT_EQ(base.lastFailure.path, "MSGS/GENERAL.DAT");
    EXPECT_FALSE(base.datFile.isOpen());
    EXPECT_FALSE(base.subFile.isOpen());
    platform::clearFaults();
    EXPECT_EQ(wwiv::closeStorageFiles(base), StorageResult::Ok);
}

// A write that fails closes the kept file, as it closed the file of its own operation.
TEST_F(KeptFiles, AFailedWriteDropsTheFile) {
    base.keepFilesOpen = true;
    saveBlocks(z("first"));
    platform::injectFault({platform::FaultOp::Write, 1, ENOSPC, ".DAT", -1});
    wwiv::MessagePointer p = pointer(wwiv::STORAGE_BLOCKS);
    EXPECT_EQ(wwiv::saveMessageText(base, "second", p, "GENERAL"), StorageResult::IoError);
    EXPECT_FALSE(base.datFile.isOpen());
    platform::clearFaults();
    EXPECT_EQ(saveBlocks(z("third")), 2u);
    EXPECT_EQ(readBlocks(2), "third");
}

} // namespace
