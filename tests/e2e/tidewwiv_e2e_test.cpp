// tidewwiv end to end: the built WWIV tool makes an installation from a description (checked
// byte by byte against records written out here in hex), lists it, and reports bad
// descriptions and bad command lines with its exit statuses.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>

using testsupport::exists;
using testsupport::hex;
using testsupport::readFile;
using testsupport::run;
using testsupport::toHex;
using testsupport::writeFile;

namespace {

const std::string kTidewwiv = TIDEWWIV_BIN;

// The serial has four different bytes, so a wrong byte order would show. User 2 leaves users 0 and
// 1 undescribed and FIDO has no name, so the tests also pin what create fills in by itself.
const char* const kDescription =
    "system messages=M\\ data=D\\ temp=T\\ number=12\n"
    "level 20 posts=5\n"
    "status localposts=2 serial=0x01020304\n"
    "sub GENERAL name=\"General chat\" readsl=10 postsl=20 age=18 access=0x3 maxmsgs=50 "
    "storage=2\n"
    "sub FIDO key=A nettype=0x0C00\n"
    "user 2 name=BO sl=50 age=30 access=0x1 restrict=0x20 scan=0x3 lastread=1:9\n"
    "netsystem 7 phone=555-1212 name=\"Other BBS\"\n"
    "dirs 2\n";

// Offsets and sizes are written out as numbers instead of being taken from the tool's own record
// types; a shifted field therefore fails here even if create and list agree with each other.
TEST(TidewwivE2e, CreatesTheFilesByteByByte) {
    testsupport::TempDir dir;
    writeFile(dir.file("bbs.txt"), kDescription);
    auto r = run(kTidewwiv, {"create", "BBS", "bbs.txt"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(exists(dir.file("BBS/M")));
    EXPECT_TRUE(exists(dir.file("BBS/T")));

    std::string config = readFile(dir.file("BBS/CONFIG.DAT"));
    ASSERT_EQ(config.size(), 5660u);
    // The explicit length 3 keeps the NUL in the string, so the comparison also proves that the
    // directory name ends there.
    EXPECT_EQ(config.substr(42, 3), std::string("M\\\0", 3));
    EXPECT_EQ(config.substr(204, 3), std::string("D\\\0", 3));
    EXPECT_EQ(config.substr(367, 3), std::string("T\\\0", 3));
    EXPECT_EQ(toHex(config.substr(954, 2)), toHex(hex("0c 00")));
    // The level records start at 996 and take 14 bytes each, with the daily posts 8 bytes in:
    // level 20 is at 996 + 280 + 8 = 1284.
    EXPECT_EQ(toHex(config.substr(996 + 20 * 14 + 8, 2)), toHex(hex("05 00")));
    // The user record length, low byte first: 0xBC + 2 * 256 = 188 + 512.
    EXPECT_EQ(toHex(config.substr(5313, 2)), toHex(hex("bc 02"))); // 700

    std::string status = readFile(dir.file("BBS/D/STATUS.DAT"));
    // Starting from 151 zero bytes means that anything create writes outside the two described
    // fields makes the comparison fail.
    std::string expectedStatus(151, '\0');
    expectedStatus.replace(77, 2, hex("02 00"));
    expectedStatus.replace(87, 4, hex("04 03 02 01"));
    EXPECT_EQ(toHex(status), toHex(expectedStatus));

    // A sub record has 63 bytes: the name padded to 41, the file name padded to 9, then 13 bytes
    // of settings. Those are five single bytes (key, read 10, post 20, anony, age 18) and four
    // words, low byte first (max 50, access 3, storage 2, net type).
    std::string general = "General chat" + std::string(29, '\0') + "GENERAL" +
                          std::string(2, '\0') + hex("00 0a 14 00 12 32 00 03 00 02 00 00 00");
    // Without name= the file name serves as the name too. The key A is 0x41, and 0x0C00 ends the
    // record as 00 0c.
    std::string fido = "FIDO" + std::string(37, '\0') + "FIDO" + std::string(5, '\0') +
                       hex("41 00 00 00 00 00 00 00 00 00 00 00 0c");
    EXPECT_EQ(toHex(readFile(dir.file("BBS/D/SUBS.DAT"))), toHex(general + fido));

    std::string users = readFile(dir.file("BBS/D/USER.LST"));
    // User numbers are positions in the file: describing only user 2 still takes three records of
    // 700 bytes.
    ASSERT_EQ(users.size(), 2100u);
    EXPECT_EQ(users[385], 1); // users 0 and 1 are not described: deleted records
    EXPECT_EQ(users[700 + 385], 1);
    std::string bo = users.substr(1400);
    EXPECT_EQ(bo.substr(0, 3), std::string("BO\0", 3));
    // Byte 384 is the age (0x1e = 30) and byte 391 the security level (0x32 = 50). Byte 385, which
    // is 1 in the deleted records, is 0 here.
    EXPECT_EQ(toHex(bo.substr(384, 8)), toHex(hex("1e 00 00 00 00 00 00 32")));
    EXPECT_EQ(toHex(bo.substr(444, 6)), toHex(hex("01 00 00 00 20 00")));
    // The scan bits 0x3 come first, then four bytes for each sub. lastread=1:9 leaves sub 0 at
    // zero and puts 9 into the second of these, at 472 + 4 + 4 = 480.
    EXPECT_EQ(toHex(bo.substr(472, 12)), toHex(hex("03 00 00 00 00 00 00 00 09 00 00 00")));

    std::string net = readFile(dir.file("BBS/D/BBSDATA.NET"));
    ASSERT_EQ(net.size(), 68u);
    EXPECT_EQ(toHex(net.substr(0, 2)), toHex(hex("07 00")));
    EXPECT_EQ(net.substr(2, 9), std::string("555-1212\0", 9));
    EXPECT_EQ(net.substr(15, 10), std::string("Other BBS\0", 10));
    // Two directory records of 141 bytes, all zero, because "dirs" gives only their number.
    EXPECT_EQ(readFile(dir.file("BBS/D/DIRS.DAT")), std::string(282, '\0'));
}

TEST(TidewwivE2e, ListsAnInstallation) {
    testsupport::TempDir dir;
    writeFile(dir.file("bbs.txt"), kDescription);
    ASSERT_EQ(run(kTidewwiv, {"create", "BBS", "bbs.txt"}, dir.path()).status, 0);
    auto r = run(kTidewwiv, {"list", "BBS"}, dir.path());
    EXPECT_EQ(r.status, 0);
    // The listing shows some values in another base than the description: serial 0x01020304 is
    // 16909060 and net type 0x0C00 is 3072. The two undescribed users are listed as well, marked
    // deleted.
    EXPECT_EQ(
        r.out,
        "CONFIG.DAT\n"
        "  message directory   M\\\n"
        "  data directory      D\\\n"
        "  temporary directory T\\\n"
        "  WWIVnet system      12\n"
        "  user record length  700\n"
        "  level  20           5 posts a day\n"
        "STATUS.DAT: local posts 2, next message serial 16909060\n"
        "SUBS.DAT: 2 subs\n"
        "   0 GENERAL  key - read  10 post  20 age  18 access 0x0003 max 50 storage 2 net 0 "
        "anony 0 \"General chat\"\n"
        "   1 FIDO     key A read   0 post   0 age   0 access 0x0000 max 0 storage 0 net 3072 "
        "anony 0 \"FIDO\"\n"
        "USER.LST: 3 records\n"
        "    0 -            sl   0 age   0 access 0x0000 restrict 0x0000 scan 0x00000000 "
        "posts 0 today 0 read 0 net 0 deleted\n"
        "    1 -            sl   0 age   0 access 0x0000 restrict 0x0000 scan 0x00000000 "
        "posts 0 today 0 read 0 net 0 deleted\n"
        "    2 BO           sl  50 age  30 access 0x0001 restrict 0x0020 scan 0x00000003 "
        "posts 0 today 0 read 0 net 0\n"
        "      last read 1:9\n"
        "BBSDATA.NET: 1 systems\n"
        "      7 555-1212     \"Other BBS\"\n"
        "DIRS.DAT: 2 records\n");
    EXPECT_EQ(r.err, "");

    std::remove(dir.file("BBS/D/SUBS.DAT").c_str());
    auto missing = run(kTidewwiv, {"list", "BBS"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(
        missing.out.find("BBS/D\\SUBS.DAT: cannot be read. errno=2 (No such file or directory)\n"),
        std::string::npos)
        << missing.out;
}

// create never replaces a file of an installation: pointed at a BBS in use it would wipe the
// users and counters. It names the first file found and writes nothing at all.
TEST(TidewwivE2e, CreateNeverReplacesAnInstallation) {
    testsupport::TempDir dir;
    writeFile(dir.file("bbs.txt"), kDescription);
    ASSERT_EQ(run(kTidewwiv, {"create", "BBS", "bbs.txt"}, dir.path()).status, 0);
    // Content that create could not produce, so that any rewriting of the user file is noticed at
    // the end.
    writeFile(dir.file("BBS/D/USER.LST"), "the BBS's users");

    auto again = run(kTidewwiv, {"create", "BBS", "bbs.txt"}, dir.path());
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "tidewwiv: BBS/CONFIG.DAT exists; create never replaces the files of an "
                         "installation, and wrote nothing\n");

    std::remove(dir.file("BBS/CONFIG.DAT").c_str());
    auto partly = run(kTidewwiv, {"create", "BBS", "bbs.txt"}, dir.path());
    EXPECT_EQ(partly.status, 1);
    EXPECT_EQ(partly.err, "tidewwiv: BBS/D\\STATUS.DAT exists; create never replaces the files "
                          "of an installation, and wrote nothing\n");
    // The name CONFIG.DAT was free, yet it must not appear: all the files have to be checked
    // before the first is written.
    EXPECT_FALSE(exists(dir.file("BBS/CONFIG.DAT")));
    EXPECT_EQ(readFile(dir.file("BBS/D/USER.LST")), "the BBS's users");
}

TEST(TidewwivE2e, BadDescriptionAndCommandLine) {
    testsupport::TempDir dir;
    writeFile(dir.file("bad.txt"), "sub GENERAL\nsub X readsl=300\n");
    auto bad = run(kTidewwiv, {"create", "BBS", "bad.txt"}, dir.path());
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "tidewwiv: bad.txt: line 2: bad value for readsl: 300\n");
    // The valid first line leaves no trace: the whole description must be read before a directory
    // is made.
    EXPECT_FALSE(exists(dir.file("BBS")));

    auto noFile = run(kTidewwiv, {"create", "BBS", "none.txt"}, dir.path());
    EXPECT_EQ(noFile.status, 1);
    EXPECT_EQ(noFile.err, "tidewwiv: cannot read none.txt. errno=2 (No such file or directory)\n");

    // No command, a missing description file, a missing directory and an unknown command. The
    // first element spells out its type because the range's element type is deduced from it; bare
    // braces give nothing to deduce.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"create", "BBS"}, {"list"}, {"frob", "x"}}) {
        auto usage = run(kTidewwiv, args, dir.path());
        EXPECT_EQ(usage.status, 2);
        EXPECT_NE(usage.err.find("usage:\n  tidewwiv create DIR DESCRIPTION-FILE\n"),
                  std::string::npos)
            << usage.err;
    }
    auto help = run(kTidewwiv, {"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("tidewwiv list DIR"), std::string::npos);
}

// Without CONFIG.DAT the data directory is unknown, so the listing ends after this one message
// instead of reporting each data file as missing.
TEST(TidewwivE2e, ListOfNoInstallation) {
    testsupport::TempDir dir;
    auto r = run(kTidewwiv, {"list", "."}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "./CONFIG.DAT: cannot be read. errno=2 (No such file or directory)\n");
}

} // namespace
