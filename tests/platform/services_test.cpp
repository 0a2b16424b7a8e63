// Platform services the gateway's fixed records and numbered files need: the exact positional
// read, the exclusive create, free space, and a directory listing that reports its failure.
#include "platform/bytes.h"
#include "platform/directories.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

TEST(ReadAt, ExactRecordsAndTheShortLastOne) {
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 1500; ++i)
        bytes.push_back(static_cast<char>('a' + i % 26));
    writeFile("USER.LST", bytes);
    int error = 0;
    platform::File file = platform::File::openRead("user.lst", error);
    ASSERT_TRUE(file.isOpen());

    std::vector<char> record(700, 'x');
    EXPECT_EQ(file.readAt(700, record.data(), 700), 700u);
    EXPECT_EQ(std::string(record.data(), 700), bytes.substr(700, 700));
    EXPECT_EQ(file.error(), 0);

    // 100 bytes remain from 1400: the rest of the record is zero-filled, without an error.
    EXPECT_EQ(file.readAt(1400, record.data(), 700), 100u);
    EXPECT_EQ(std::string(record.data(), 100), bytes.substr(1400));
    EXPECT_EQ(std::string(record.data() + 100, 600), std::string(600, '\0'));
    EXPECT_EQ(file.error(), 0);

    EXPECT_EQ(file.readAt(5000, record.data(), 700), 0u);
    EXPECT_EQ(record[0], '\0');
}

TEST(CreateExclusive, RefusesAnExistingNameInAnyCase) {
    TempDir dir;
    writeFile("7.MSG", "mailer's");
    int error = 0;
    EXPECT_FALSE(platform::File::createExclusive("7.msg", error).isOpen());
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(readFile("7.MSG"), "mailer's");

    platform::File fresh = platform::File::createExclusive("8.MSG", error);
    ASSERT_TRUE(fresh.isOpen());
    EXPECT_TRUE(fresh.write("new"));
    EXPECT_TRUE(fresh.close());
    EXPECT_EQ(readFile("8.MSG"), "new");
}

TEST(FreeSpace, AskedOfTheFileSystemHoldingThePath) {
    TempDir dir;
    makeDir("MSGS");
    std::uint64_t bytes = 0;
    int error = 0;
    EXPECT_TRUE(platform::freeSpace("MSGS\\", bytes, error));
    EXPECT_GT(bytes, 0u);
    EXPECT_TRUE(platform::freeSpace("msgs\\GENERAL.DAT", bytes, error)); // file not there yet
    EXPECT_TRUE(platform::freeSpace("", bytes, error));
    // The path's own file system is asked, also for a file not there yet: /proc has no free
    // blocks at all, unlike the test's directory.
    EXPECT_TRUE(platform::freeSpace("C:\\PROC\\", bytes, error));
    EXPECT_EQ(bytes, 0u);
    bytes = 1;
    EXPECT_TRUE(platform::freeSpace("/proc/no-such-file", bytes, error));
    EXPECT_EQ(bytes, 0u);
    platform::injectFault({platform::FaultOp::Stat, 1, EIO, "MSGS"});
    EXPECT_FALSE(platform::freeSpace("MSGS\\", bytes, error));
    EXPECT_EQ(error, EIO);
    platform::clearFaults();
}

TEST(ListFiles, AMissingDirectoryIsAnErrorNotAnEmptyList) {
    TempDir dir;
    std::vector<std::string> names;
    int error = 0;
    EXPECT_FALSE(platform::listFiles("NOWHERE\\*.PKT", names, error));
    EXPECT_EQ(error, ENOENT);
    makeDir("IN");
    writeFile("IN/1.PKT", "");
    EXPECT_TRUE(platform::listFiles("in\\*.pkt", names, error));
    EXPECT_EQ(names, std::vector<std::string>{"1.PKT"});
}

TEST(Bytes, LittleEndianFields) {
    std::uint8_t b[4];
    platform::put32(b, 0x12345678u);
    EXPECT_EQ(b[0], 0x78);
    EXPECT_EQ(b[3], 0x12);
    EXPECT_EQ(platform::get32(b), 0x12345678u);
    std::string out;
    platform::append32(out, 0xA1B2C3D4u);
    platform::append16(out, 0x0102);
    EXPECT_EQ(out, std::string("\xD4\xC3\xB2\xA1\x02\x01", 6));
}

} // namespace

namespace {

// The exact-name rename never replaces a file of exactly that name, and leaves names in other
// cases to the caller; the exact existence test sees only the exact name.
TEST(ExactNames, RenameAndExistence) {
    TempDir dir;
    writeFile("a.tmp", "a");
    writeFile("b.tmp", "b");
    writeFile("X.BSY", "other case");
    EXPECT_EQ(platform::renameFileExactName({"a.tmp"}, {"x.bsy"}), 0);
    EXPECT_EQ(platform::renameFileExactName({"b.tmp"}, {"x.bsy"}), EEXIST);
    EXPECT_EQ(readFile("x.bsy"), "a");
    EXPECT_EQ(readFile("X.BSY"), "other case");
    EXPECT_TRUE(platform::hostEntryExists("x.bsy"));
    EXPECT_FALSE(platform::hostEntryExists("X.bsy"));
}

} // namespace

namespace {

// A directory made from a DOS-style path gets its missing parents; an existing one is fine, a
// file in the way is not. Only an empty directory is removed.
TEST(Directories, MadeWithTheirParentsAndRemovedWhenEmpty) {
    TempDir dir;
    EXPECT_EQ(platform::makeDirectory("a\\b/c\\"), 0);
    EXPECT_TRUE(platform::isDirectory("a/b/c"));
    EXPECT_EQ(platform::makeDirectory("A/B"), 0); // already there, in another case
    EXPECT_EQ(platform::makeDirectory("A\\B\\UNPACK.TMP\\"), 0);
    // Reached in the case it has: no second tree beside the first.
    EXPECT_EQ(listDir("."), (std::vector<std::string>{"a"}));
    EXPECT_EQ(listDir("a/b"), (std::vector<std::string>{"UNPACK.TMP", "c"}));
    EXPECT_EQ(platform::removeDirectory("a/b/UNPACK.TMP"), 0);
    EXPECT_EQ(platform::makeDirectory(""), 0);
    writeFile("a/file", "x");
    EXPECT_EQ(platform::makeDirectory("a/file/d"), ENOTDIR);
    EXPECT_EQ(platform::makeDirectory("a/file"), ENOTDIR);
    platform::injectFault({platform::FaultOp::Create, 1, EACCES, "new"});
    EXPECT_EQ(platform::makeDirectory("new"), EACCES);
    platform::clearFaults();
    EXPECT_FALSE(platform::isDirectory("new"));

    EXPECT_EQ(platform::removeDirectory("a/b"), ENOTEMPTY);
    EXPECT_EQ(platform::removeDirectory("A\\B\\C"), 0);
    EXPECT_FALSE(platform::isDirectory("a/b/c"));
    EXPECT_EQ(platform::removeDirectory("a/b/c"), ENOENT);
    platform::injectFault({platform::FaultOp::Delete, 1, EBUSY, "a/b"});
    EXPECT_EQ(platform::removeDirectory("a/b"), EBUSY);
    platform::clearFaults();
    EXPECT_TRUE(platform::isDirectory("a/b"));
}

} // namespace
