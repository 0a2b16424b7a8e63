// File services: directory search, DOS text files, rename that never replaces, replace, delete,
// and every injected failure reaching the caller with its errno.
#include "platform/directories.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

using namespace testsupport;
using Names = std::vector<std::string>;

namespace {

// Exercises the file services on real files in a temporary directory, which is also the current
// directory, so the tests can use bare relative names. The first tests check plain behaviour:
// names matched without regard to case, either path separator, DOS line ends, and renames that
// refuse or replace. The FaultTest cases then install faults that make chosen calls fail, and
// check that the errno reaches the caller and that the files on disk are as they should be.
// Helpers such as writeFile, readFile and listDir set up and inspect the disk apart from the
// services under test. The last test completes directory prefixes from a table.
TEST(FindFiles, WildcardsCaseAndOrder) {
    TempDir dir;
    for (const char* name : {"b.pkt", "A.PKT", "c.PKT", "x.BAD", "PKT", "a.pktx", "00680009.HUT",
                             "00680009.cut", "00680009.HLO", "0068000a.OUT", "00680009.UT"})
        writeFile(name, "");
    makeDir("d.pkt"); // a directory is never found

    EXPECT_EQ(platform::findFiles("*.PKT"), (Names{"A.PKT", "b.pkt", "c.PKT"}));
    EXPECT_EQ(platform::findFiles("*.pkt"), (Names{"A.PKT", "b.pkt", "c.PKT"}));
    // A question mark stands for exactly one character, so 00680009.UT is not found. HUT comes
    // before cut because 'H' (72) is a smaller byte than 'c' (99); an order that ignored case
    // would turn them round.
    EXPECT_EQ(platform::findFiles("00680009.?UT"), (Names{"00680009.HUT", "00680009.cut"}));
    EXPECT_EQ(platform::findFiles("*.?UT"),
              (Names{"00680009.HUT", "00680009.cut", "0068000a.OUT"}));
    EXPECT_EQ(platform::findFiles("00680009.HLO"), (Names{"00680009.HLO"}));
    EXPECT_EQ(platform::findFiles("*.MO?"), Names{});
}

TEST(FindFiles, DirectoryPrefixResolvedWithoutCase) {
    TempDir dir;
    makeDir("Inbound");
    writeFile("Inbound/2.PKT", "");
    writeFile("Inbound/1.pkt", "");
    writeFile("top.PKT", "");
    // The result holds bare file names without the directory, so a caller has to put the prefix
    // back before opening one.
    EXPECT_EQ(platform::findFiles("INBOUND\\*.PKT"), (Names{"1.pkt", "2.PKT"}));
    EXPECT_EQ(platform::findFiles("inbound/*.PKT"), (Names{"1.pkt", "2.PKT"}));
    // A drive letter in front of an absolute host path is accepted and does not take part in the
    // lookup, and both separators may appear in one pattern.
    EXPECT_EQ(platform::findFiles("C:" + dir.path() + "/INBOUND\\*.PKT"),
              (Names{"1.pkt", "2.PKT"}));
    // A directory that does not exist gives an empty list, the same answer as one without a match.
    EXPECT_EQ(platform::findFiles("missing\\*.PKT"), Names{});
}

TEST(TextFile, DosLineEndsAndAppending) {
    TempDir dir;
    int error = -1;
    {
        platform::TextFile log = platform::TextFile::openAppend("Tidewell.log", error);
        ASSERT_TRUE(log.isOpen());
        EXPECT_TRUE(log.write("a\nb\n"));
        // The name is padded to 20 columns and the number right-aligned in 12, so 13 + 1 + 9 = 23
        // spaces stand between FIDONET and 101 in the file.
        EXPECT_TRUE(log.print("ECHO: %-20s %12ld\n", "FIDONET", 101L));
        EXPECT_TRUE(log.close());
    }
    {
        // The other spelling must find the same log and add to its end. This block has no close
        // call, so the text has to be on disk once the object goes out of scope.
        platform::TextFile log = platform::TextFile::openAppend("TIDEWELL.LOG", error);
        ASSERT_TRUE(log.isOpen());
        // Longer than any fixed formatting buffer.
        EXPECT_TRUE(log.print("%s\n", std::string(3000, 'x').c_str()));
    }
    EXPECT_EQ(readFile("Tidewell.log"), "a\r\nb\r\nECHO: FIDONET                       101\r\n" +
                                            std::string(3000, 'x') + "\r\n");
}

TEST(RenameFile, NeverReplacesAnExistingFile) {
    TempDir dir;
    writeFile("X.PKT", "first");
    ASSERT_EQ(platform::renameFile("X.PKT", "X.BAD"), 0);
    writeFile("X.PKT", "second");
    // The same name in another case is the same DOS file.
    EXPECT_EQ(platform::renameFile("X.PKT", "x.bad"), EEXIST);
    // The source is found without regard to case too, so the refusal comes from the existing
    // target and not from a failed lookup.
    EXPECT_EQ(platform::renameFile("x.pkt", "X.BAD"), EEXIST);
    EXPECT_EQ(readFile("X.BAD"), "first");
    EXPECT_EQ(readFile("X.PKT"), "second");
    // A refused rename leaves both files under their own names.
    EXPECT_EQ(listDir("."), (Names{"X.BAD", "X.PKT"}));

    EXPECT_EQ(platform::renameFile("missing.pkt", "missing.BAD"), ENOENT);
    // Source looked up without case, target created under its exact name.
    EXPECT_EQ(platform::renameFile("x.pkt", "Y.Bad"), 0);
    EXPECT_EQ(listDir("."), (Names{"X.BAD", "Y.Bad"}));
}

TEST(ReplaceFile, OverwritesTheExistingFileInOneStep) {
    TempDir dir;
    writeFile("areafix.cfg", "old");
    writeFile("AREAFIX.TMP", "new");
    // The target keeps the spelling it had on disk: the new content appears under areafix.cfg, not
    // under the upper-case name passed in.
    EXPECT_EQ(platform::replaceFile("AREAFIX.TMP", "AREAFIX.CFG"), 0);
    EXPECT_EQ(listDir("."), Names{"areafix.cfg"});
    EXPECT_EQ(readFile("areafix.cfg"), "new");
    // Without a target it is a plain rename.
    writeFile("a.tmp", "a");
    EXPECT_EQ(platform::replaceFile("A.TMP", "B.CFG"), 0);
    EXPECT_EQ(listDir("."), (Names{"B.CFG", "areafix.cfg"}));
    // With no source the call fails before the target is touched, so B.CFG still holds its
    // content.
    EXPECT_EQ(platform::replaceFile("missing", "B.CFG"), ENOENT);
    EXPECT_EQ(readFile("B.CFG"), "a");
}

TEST(DeleteFile, WithoutCaseAndMissing) {
    TempDir dir;
    writeFile("a.pkt", "");
    EXPECT_TRUE(platform::fileExists("A.PKT"));
    EXPECT_EQ(platform::deleteFile("A.PKT"), 0);
    EXPECT_FALSE(platform::fileExists("a.pkt"));
    EXPECT_EQ(platform::deleteFile("A.PKT"), ENOENT);
}

TEST(Files, ReadWriteSeekLengthSetSize) {
    TempDir dir;
    int error = -1;
    platform::File f = platform::File::create("p.pkt", error);
    ASSERT_TRUE(f.isOpen());
    ASSERT_TRUE(f.write("0123456789"));
    EXPECT_EQ(f.length(), 10);
    ASSERT_TRUE(f.seek(8));
    // The length is passed because the data holds zero bytes. Written at offset 8 of a 10-byte
    // file, the four bytes make it 12 long; cutting it to 9 then leaves 01234567 and the A.
    ASSERT_TRUE(f.write("AB\0\0", 4));
    EXPECT_EQ(f.length(), 12);
    ASSERT_TRUE(f.setSize(9));
    ASSERT_TRUE(f.close());
    EXPECT_EQ(readFile("p.pkt"), "01234567A");
    EXPECT_EQ(platform::fileLength("P.PKT", error), 9);
    // The length is -1 on failure, so an empty file with length 0 stays distinct from a missing
    // one.
    EXPECT_EQ(platform::fileLength("none", error), -1);
    EXPECT_EQ(error, ENOENT);

    std::string content;
    ASSERT_TRUE(platform::readWholeFile("P.pkt", content, error));
    EXPECT_EQ(content, "01234567A");
    EXPECT_FALSE(platform::readWholeFile("none", content, error));
    EXPECT_EQ(error, ENOENT);
}

// A positional write lands at its offset (extending the file) and leaves the position alone.
TEST(Files, WriteAtOffsets) {
    TempDir dir;
    int error = -1;
    platform::File f = platform::File::create("w.dat", error);
    ASSERT_TRUE(f.isOpen());
    ASSERT_TRUE(f.write("0123456789"));
    ASSERT_TRUE(f.writeAt(2, "ab", 2));
    // This write starts past the end and leaves a gap at offsets 10 and 11. The sequential
    // position is still 10, so the following "!" fills the first gap byte and the second stays
    // zero.
    ASSERT_TRUE(f.writeAt(12, "XY", 2));
    ASSERT_TRUE(f.write("!"));
    ASSERT_TRUE(f.writeAt(0, "", 0));
    ASSERT_TRUE(f.close());
    // The count of 14 is needed because the expected text has a zero byte inside, where a plain
    // literal would end.
    EXPECT_EQ(readFile("w.dat"), std::string("01ab456789!\0XY", 14));
}

class FaultTest : public ::testing::Test {
  protected:
    // Installed faults outlive the test body, even one left early by a failed ASSERT, so they are
    // removed here before they can reach the next test.
    void TearDown() override { platform::clearFaults(); }
    TempDir dir;
};

// Fills in a Fault with the widest match by default: nth 0 hits every matching call, an empty
// pathPart matches every path, and afterBytes -1 sets no byte allowance.
platform::Fault fault(platform::FaultOp op, int nth, int error, std::string pathPart = {},
                      long afterBytes = -1) {
    platform::Fault f;
    f.op = op;
    f.nth = nth;
    f.error = error;
    f.pathPart = std::move(pathPart);
    f.afterBytes = afterBytes;
    return f;
}

TEST_F(FaultTest, EachOperationReportsTheInjectedErrno) {
    using platform::FaultOp;
    writeFile("in.pkt", "data");
    int error = 0;

    platform::injectFault(fault(FaultOp::Open, 0, EACCES, ".PKT"));
    EXPECT_FALSE(platform::File::openReadWrite("in.pkt", error).isOpen());
    EXPECT_EQ(error, EACCES);
    EXPECT_FALSE(platform::File::openRead("IN.PKT", error).isOpen());
    EXPECT_EQ(error, EACCES);
    // Opening for append counts as an Open, not a Create, even when the file does not exist yet.
    EXPECT_FALSE(platform::File::openAppend("new.pkt", error).isOpen());
    EXPECT_EQ(error, EACCES);
    std::string content;
    EXPECT_FALSE(platform::readWholeFile("in.pkt", content, error));
    EXPECT_EQ(error, EACCES);
    // Other paths are not affected.
    writeFile("other.txt", "");
    EXPECT_TRUE(platform::File::openRead("other.txt", error).isOpen());
    platform::clearFaults();

    platform::injectFault(fault(FaultOp::Create, 0, ENOSPC));
    EXPECT_FALSE(platform::File::create("x.hut", error).isOpen());
    EXPECT_EQ(error, ENOSPC);
    // The failed create must not leave an empty file behind.
    EXPECT_FALSE(exists("x.hut"));
    platform::clearFaults();

    platform::injectFault(fault(FaultOp::Read, 0, EIO, "in.pkt"));
    {
        platform::File f = platform::File::openRead("in.pkt", error);
        ASSERT_TRUE(f.isOpen());
        char b[4];
        // The open succeeds and only the read fails, so the errno comes from the File itself;
        // readWholeFile below hands the same errno out through its argument.
        EXPECT_EQ(f.read(b, sizeof b), -1);
        EXPECT_EQ(f.error(), EIO);
    }
    EXPECT_FALSE(platform::readWholeFile("in.pkt", content, error));
    EXPECT_EQ(error, EIO);
    platform::clearFaults();

    platform::injectFault(fault(FaultOp::Write, 0, ENOSPC));
    {
        platform::File f = platform::File::create("w.out", error);
        ASSERT_TRUE(f.isOpen());
        EXPECT_FALSE(f.write("abc"));
        EXPECT_EQ(f.error(), ENOSPC);
        platform::TextFile t = platform::TextFile::openAppend("t.log", error);
        ASSERT_TRUE(t.isOpen());
        EXPECT_FALSE(t.write("line\n"));
        EXPECT_EQ(t.error(), ENOSPC);
    }
    platform::clearFaults();

    // A positional write fails where the seek or the write it stands for would.
    for (FaultOp op : {FaultOp::Seek, FaultOp::Write}) {
        platform::injectFault(fault(op, 0, ENOSPC, "wa.out"));
        platform::File f = platform::File::create("wa.out", error);
        ASSERT_TRUE(f.isOpen());
        EXPECT_FALSE(f.writeAt(3, "abc", 3));
        EXPECT_EQ(f.error(), ENOSPC);
        platform::clearFaults();
        EXPECT_TRUE(f.close());
        EXPECT_EQ(readFile("wa.out"), "");
    }

    platform::injectFault(fault(FaultOp::Rename, 0, EACCES));
    EXPECT_EQ(platform::renameFile("in.pkt", "in.BAD"), EACCES);
    // Both kinds of rename answer to the one Rename fault, and the source survives either failure.
    EXPECT_EQ(platform::replaceFile("in.pkt", "other.txt"), EACCES);
    EXPECT_TRUE(exists("in.pkt"));
    platform::clearFaults();

    platform::injectFault(fault(FaultOp::Delete, 0, EPERM));
    EXPECT_EQ(platform::deleteFile("in.pkt"), EPERM);
    EXPECT_TRUE(exists("in.pkt"));
}

TEST_F(FaultTest, NthMatchingCallOnly) {
    using platform::FaultOp;
    writeFile("a.pkt", "");
    writeFile("b.txt", "");
    // The count runs over matching paths only: A.PKT is the first, a.pkt the second and fails, and
    // the third opens again because the fault hits one call.
    platform::injectFault(fault(FaultOp::Open, 2, EACCES, ".pkt"));
    int error = 0;
    EXPECT_TRUE(platform::File::openRead("b.txt", error).isOpen()); // does not count
    EXPECT_TRUE(platform::File::openRead("A.PKT", error).isOpen());
    EXPECT_TRUE(platform::File::openRead("b.txt", error).isOpen());
    EXPECT_FALSE(platform::File::openRead("a.pkt", error).isOpen());
    EXPECT_EQ(error, EACCES);
    EXPECT_TRUE(platform::File::openRead("a.pkt", error).isOpen());
}

TEST_F(FaultTest, WriteFailsOnceMoreThanTheAllowedBytesWent) {
    using platform::FaultOp;
    // The allowance is 10 bytes for paths containing .HUT. 6 + 4 bytes fill it exactly and still
    // succeed; the next byte fails, and so does each later write, because nth is 0.
    platform::injectFault(fault(FaultOp::Write, 0, ENOSPC, ".HUT", 10));
    int error = 0;
    platform::File other = platform::File::create("other.dat", error);
    ASSERT_TRUE(other.write(std::string(100, 'o'))); // another path does not count
    platform::File f = platform::File::create("00680009.hut", error);
    ASSERT_TRUE(f.isOpen());
    EXPECT_TRUE(f.write("123456"));
    EXPECT_TRUE(f.write("7890"));
    EXPECT_FALSE(f.write("X"));
    EXPECT_EQ(f.error(), ENOSPC);
    EXPECT_FALSE(f.write("Y"));
    f.close();
    EXPECT_EQ(readFile("00680009.hut"), "1234567890");
}

TEST_F(FaultTest, FaultsFromText) {
    // An entry reads operation, call number, errno, then optionally a path part and a byte
    // allowance, with a semicolon between entries. Here the first .PKT open fails with 13, and
    // .HUT writes fail with 28 once 1000 bytes have gone through.
    EXPECT_TRUE(platform::installFaultsFromText("open:1:13:.PKT;write:0:28:.HUT:1000"));
    writeFile("a.pkt", "");
    int error = 0;
    EXPECT_FALSE(platform::File::openRead("a.pkt", error).isOpen());
    EXPECT_EQ(error, 13);
    EXPECT_TRUE(platform::File::openRead("a.pkt", error).isOpen());
    platform::File f = platform::File::create("x.HUT", error);
    EXPECT_TRUE(f.write(std::string(1000, 'x')));
    EXPECT_FALSE(f.write("y"));
    EXPECT_EQ(f.error(), 28);

    platform::clearFaults();
    // An unknown operation is refused, and so, below, is an entry without its errno.
    EXPECT_FALSE(platform::installFaultsFromText("bogus:1:2"));
    platform::clearFaults();
    EXPECT_FALSE(platform::installFaultsFromText("open:1"));
}

TEST_F(FaultTest, PathPartMatchesEitherSeparator) {
    using platform::FaultOp;
    makeDir("in");
    writeFile("in/a.pkt", "data");
    // The open sees the path as written, the read the file's host path: one fault text fits both.
    platform::injectFault(fault(FaultOp::Open, 1, EACCES, "IN\\A.PKT"));
    // Both faults are active together. The first open uses up the Open fault, so the second
    // succeeds and reaches the Read fault.
    platform::injectFault(fault(FaultOp::Read, 0, EIO, "IN\\A.PKT"));
    int error = 0;
    EXPECT_FALSE(platform::File::openRead("in/a.pkt", error).isOpen());
    EXPECT_EQ(error, EACCES);
    platform::File f = platform::File::openRead("IN\\A.PKT", error);
    ASSERT_TRUE(f.isOpen());
    char b[4];
    EXPECT_EQ(f.read(b, sizeof b), -1);
    EXPECT_EQ(f.error(), EIO);
}

} // namespace

namespace {

// One row of the table: the prefix as written, the longest length it may grow to, and what the two
// calls under test should make of it.
struct PrefixCase {
    const char* written;
    std::size_t limit;
    const char* completed;
    int searchError; // unsearchablePrefixError of the completed prefix
};

TEST(DirectoryPrefix, AnExistingDirectoryGetsItsSeparator) {
    TempDir dir;
    makeDir(dir.file("outb"));
    writeFile(dir.file("afile"), "x");
    const PrefixCase cases[] = {
        {"outb", 63, "outb/", 0},
        {"OUTB", 63, "OUTB/", 0}, // looked up without regard to case
        {"outb/", 63, "outb/", 0},
        {".\\outb", 63, ".\\outb\\", 0},   // written with backslashes: a backslash
        {"outb", 4, "outb", ENAMETOOLONG}, // no room left for the separator
        {"missing", 63, "missing", ENOENT},
        {"afile", 63, "afile", ENOTDIR},
        {"", 63, "", 0}, // the current directory
    };
    for (const PrefixCase& c : cases) {
        SCOPED_TRACE(c.written);
        std::string path = c.written;
        // Completes the path in place, and the check below sees only that result, not the limit.
        // For "outb" with limit 4 the separator would make 5 characters, so it is left off, and an
        // existing directory without its separator is what gets reported as ENAMETOOLONG.
        platform::completeDirectoryPrefix(path, c.limit);
        EXPECT_EQ(path, c.completed);
        EXPECT_EQ(platform::unsearchablePrefixError(path), c.searchError);
    }
}

} // namespace
