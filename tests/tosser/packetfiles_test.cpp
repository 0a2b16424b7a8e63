// The packet file cache: buffered bytes and end markers on disk, eviction, reopening known and
// unknown files, and failures of open, read and write.
#include "tosser/packetfiles.h"

#include "platform/faults.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using platform::FaultOp;
using testsupport::readFile;
using testsupport::writeFile;
using tosser::PacketFileCache;

const std::string HEADER(58, 'H');
const std::string END(2, '\0');

// One packed message whose text is `text` (header, four empty fields, text, NUL).
std::string msg(const std::string& text) {
    return std::string("\x02\0", 2) + std::string(12, 'm') + std::string(4, '\0') + text +
           std::string(1, '\0');
}

class PacketFilesTest : public ::testing::Test {
  protected:
    ~PacketFilesTest() override { platform::clearFaults(); }
    testsupport::TempDir dir;
};

TEST_F(PacketFilesTest, FlushLeavesAMarkerThatTheNextBytesOverwrite) {
    PacketFileCache cache;
    ASSERT_EQ(cache.open("a.pkt", HEADER), 0);
    ASSERT_EQ(cache.append(msg("one")), 0);
    EXPECT_EQ(readFile("a.pkt"), ""); // still buffered
    ASSERT_EQ(cache.flushAll(), 0);
    EXPECT_EQ(readFile("a.pkt"), HEADER + msg("one") + END);
    ASSERT_EQ(cache.append(msg("two")), 0);
    cache.closeCurrent();
    EXPECT_TRUE(cache.resume("a.pkt"));
    ASSERT_EQ(cache.append(msg("three")), 0);
    ASSERT_EQ(cache.flushAll(), 0);
    ASSERT_EQ(cache.flushAll(), 0);
    EXPECT_EQ(readFile("a.pkt"), HEADER + msg("one") + msg("two") + msg("three") + END);
    EXPECT_FALSE(cache.resume("b.pkt"));
}

TEST_F(PacketFilesTest, FullBuffersGoOutWithoutAMarkerAndTheLastFlushAddsOne) {
    PacketFileCache cache;
    ASSERT_EQ(cache.open("a.pkt", HEADER), 0);
    std::string expected = HEADER;
    const int messages = static_cast<int>(PacketFileCache::BUFFER_LIMIT / 1000) + 20;
    for (int i = 0; i < messages; ++i) {
        std::string m = msg(std::string(1000 + i % 50, static_cast<char>('a' + i % 26)));
        ASSERT_EQ(cache.append(m), 0);
        expected += m;
    }
    std::string partial = readFile("a.pkt");
    EXPECT_GE(partial.size(), PacketFileCache::BUFFER_LIMIT);
    EXPECT_EQ(partial, expected.substr(0, partial.size()));
    ASSERT_EQ(cache.closeAll(), 0);
    EXPECT_EQ(readFile("a.pkt"), expected + END);
}

TEST_F(PacketFilesTest, EvictedFilesAreReopenedWhereTheyEnded) {
    PacketFileCache cache(1);
    std::string a = HEADER, b = HEADER;
    for (char i = '0'; i < '5'; ++i) {
        const std::string ma = msg({'a', i}), mb = msg({'b', i});
        ASSERT_EQ(cache.open("a.pkt", HEADER), 0);
        ASSERT_EQ(cache.append(ma), 0);
        a += ma;
        // An evicted file is on disk whole, with its marker.
        if (i > '0') {
            EXPECT_EQ(readFile("b.pkt"), b + END);
        }
        ASSERT_EQ(cache.open("b.pkt", HEADER), 0);
        ASSERT_EQ(cache.append(mb), 0);
        b += mb;
        EXPECT_EQ(readFile("a.pkt"), a + END);
        // A file we closed ourselves is not read again to find its end.
        platform::injectFault({FaultOp::Read, 0, EIO, "a.pkt", -1});
    }
    ASSERT_EQ(cache.closeAll(), 0);
    EXPECT_EQ(readFile("b.pkt"), b + END);
}

TEST_F(PacketFilesTest, RunningOutOfHandlesGivesOneBack) {
    PacketFileCache cache;
    ASSERT_EQ(cache.open("a.pkt", HEADER), 0);
    ASSERT_EQ(cache.append(msg("a")), 0);
    platform::injectFault({FaultOp::Open, 1, EMFILE, "b.pkt", -1});
    ASSERT_EQ(cache.open("b.pkt", HEADER), 0);
    EXPECT_EQ(readFile("a.pkt"), HEADER + msg("a") + END);
    ASSERT_EQ(cache.append(msg("b")), 0);
    ASSERT_EQ(cache.closeAll(), 0);
    EXPECT_EQ(readFile("b.pkt"), HEADER + msg("b") + END);
}

TEST_F(PacketFilesTest, AnExistingPacketThatCannotBeReadIsNotTouched) {
    const std::string before = HEADER + msg("x") + std::string(5, 'j');
    writeFile("a.pkt", before);
    platform::injectFault({FaultOp::Read, 1, EIO, "a.pkt", -1});
    PacketFileCache cache;
    EXPECT_EQ(cache.open("a.pkt", HEADER), EIO);
    EXPECT_EQ(cache.append("y"), EBADF);
    ASSERT_EQ(cache.closeAll(), 0);
    EXPECT_EQ(readFile("a.pkt"), before);

    // Readable again: the cut tail goes and the packet continues after its last message.
    ASSERT_EQ(cache.open("a.pkt", HEADER), 0);
    ASSERT_EQ(cache.append(msg("y")), 0);
    ASSERT_EQ(cache.closeAll(), 0);
    EXPECT_EQ(readFile("a.pkt"), HEADER + msg("x") + msg("y") + END);
}

TEST_F(PacketFilesTest, WriteFailuresAreReportedOnceAndStopTheFile) {
    PacketFileCache cache(1);
    platform::injectFault({FaultOp::Write, 0, ENOSPC, "a.pkt", 0});
    ASSERT_EQ(cache.open("a.pkt", HEADER), 0);
    ASSERT_EQ(cache.append(msg("a")), 0);
    // Opening b evicts a, whose write fails; b itself opens fine.
    ASSERT_EQ(cache.open("b.pkt", HEADER), 0);
    ASSERT_TRUE(cache.hasFailures());
    auto failures = cache.takeFailures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].name, "a.pkt");
    EXPECT_EQ(failures[0].error, ENOSPC);
    EXPECT_FALSE(cache.hasFailures());

    // A failure of the current file: further bytes for it are refused, not written after a gap.
    ASSERT_EQ(cache.open("a.pkt", HEADER), 0);
    EXPECT_EQ(cache.append(std::string(PacketFileCache::BUFFER_LIMIT, 'z')), ENOSPC);
    EXPECT_EQ(cache.append(msg("more")), ENOSPC);
    EXPECT_EQ(cache.takeFailures().size(), 1u);
    EXPECT_EQ(cache.closeAll(), 0);
    EXPECT_EQ(readFile("a.pkt"), "");
    EXPECT_EQ(readFile("b.pkt"), HEADER + END);
}

// A close that fails after the bytes were written: the failure is reported, and the file is
// located afresh when reopened, so nothing is lost or written twice.
TEST_F(PacketFilesTest, CloseFailureIsReportedAndTheFileIsLocatedAfresh) {
    PacketFileCache cache(1);
    platform::injectFault({FaultOp::Close, 1, EIO, "a.pkt", -1});
    ASSERT_EQ(cache.open("a.pkt", HEADER), 0);
    ASSERT_EQ(cache.append(msg("x")), 0);
    ASSERT_EQ(cache.open("b.pkt", HEADER), 0); // evicts a; its close fails
    auto failures = cache.takeFailures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].name, "a.pkt");
    EXPECT_EQ(failures[0].error, EIO);
    ASSERT_EQ(cache.open("a.pkt", HEADER), 0);
    ASSERT_EQ(cache.append(msg("y")), 0);
    EXPECT_EQ(cache.closeAll(), 0);
    EXPECT_EQ(readFile("a.pkt"), HEADER + msg("x") + msg("y") + END);
}

TEST_F(PacketFilesTest, ACreateFailureLeavesNoCurrentPacket) {
    platform::injectFault({FaultOp::Create, 1, EACCES, "a.pkt", -1});
    PacketFileCache cache;
    EXPECT_EQ(cache.open("a.pkt", HEADER), EACCES);
    EXPECT_FALSE(testsupport::exists("a.pkt"));
    EXPECT_EQ(cache.open("a.pkt", HEADER), 0);
    EXPECT_EQ(cache.closeAll(), 0);
    EXPECT_EQ(readFile("a.pkt"), HEADER + END);
}

TEST_F(PacketFilesTest, NamesThatDifferOnlyInCaseAreOneFile) {
    PacketFileCache cache;
    ASSERT_EQ(cache.open("x.LMA", HEADER), 0);
    ASSERT_EQ(cache.append(msg("upper")), 0);
    cache.closeCurrent();
    ASSERT_EQ(cache.open("x.LMa", HEADER), 0);
    ASSERT_EQ(cache.append(msg("lower")), 0);
    cache.closeCurrent();
    ASSERT_EQ(cache.open("x.LMA", HEADER), 0);
    ASSERT_EQ(cache.append(msg("again")), 0);
    ASSERT_EQ(cache.closeAll(), 0);
    EXPECT_EQ(testsupport::listDir(dir.path()), std::vector<std::string>{"x.LMA"});
    EXPECT_EQ(readFile("x.LMA"), HEADER + msg("upper") + msg("lower") + msg("again") + END);
}

} // namespace
