// tidewwiv's message base commands end to end: the built tool posts into an installation it made
// (the .SUB and .DAT bytes checked against records written out here in hex), lists the posts,
// and checks the message base, sound and damaged.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

using testsupport::hex;
using testsupport::readFile;
using testsupport::run;
using testsupport::toHex;
using testsupport::writeFile;

namespace {

const std::string kTidewwiv = TIDEWWIV_BIN;

// The four bytes of the serial all differ, so a wrong byte order shows up. It prints as 16909060
// in decimal and is stored as 04 03 02 01.
const char* const kDescription = "status serial=0x01020304\n"
                                 "sub GENERAL maxmsgs=50 storage=2\n"
                                 "user 2 name=BO sl=50\n";

// Reads four bytes, lowest first: 04 03 02 01 gives 0x01020304. The step through unsigned char
// keeps bytes from 0x80 up from being sign-extended into the higher ones. The caller must make
// sure that at + 4 lies within the string, as the index is not checked.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
    auto b = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
    };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// Each test gets a new installation with one empty sub and one user. The tool runs inside the
// temporary directory, which is why the commands use relative names.
class WwivPostsE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(dir.file("bbs.txt"), kDescription);
        ASSERT_EQ(run(kTidewwiv, {"create", "BBS", "bbs.txt"}, dir.path()).status, 0);
        writeFile(dir.file("reply.txt"), "Thanks!\nBye\n");
    }
    testsupport::TempDir dir;
};

TEST_F(WwivPostsE2e, PostWritesTheSubAndBlockFiles) {
    // The tool runs on the real clock, so the post time can only be checked against a window that
    // opens here and closes 60 seconds later.
    std::uint32_t before = static_cast<std::uint32_t>(std::time(nullptr));
    auto r =
        run(kTidewwiv, {"post", "BBS", "GENERAL", "2", "Hello", "reply.txt", "Joe @250/12 *CUT"},
            dir.path(), {{"TZ", "UTC"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Posted \"Hello\" to GENERAL as post 1, serial 16909060\n");

    std::string sub = readFile(dir.file("BBS/DATA/GENERAL.SUB"));
    // A 100-byte header and one 100-byte post record. The time sits 91 bytes into the record,
    // hence offset 191.
    ASSERT_EQ(sub.size(), 200u);
    std::uint32_t posted = le32(sub, 191);
    EXPECT_GE(posted, before);
    EXPECT_LE(posted, before + 60);
    std::string header = std::string(85, '\0') + hex("01 00") + std::string(13, '\0');
    // The time bytes are copied from the file itself, having been range-checked above. Around them
    // stand user 2, the serial, storage type 2 and block number 1.
    std::string post = "Hello" + std::string(76, '\0') +
                       hex("00 00 | 00 00 | 02 00 | 04 03 02 01") + sub.substr(191, 4) +
                       hex("02 | 01 00 00 00");
    EXPECT_EQ(toHex(sub), toHex(header + post));

    std::string dat = readFile(dir.file("BBS/MSGS/GENERAL.DAT"));
    // 4096 bytes of two-byte block entries, then 150 blocks of 512 bytes. Entry 1 holds ff ff, the
    // end of a chain, because the post fits in one block; the other entries are zero.
    ASSERT_EQ(dat.size(), 80896u);
    EXPECT_EQ(toHex(dat.substr(0, 6)), toHex(hex("00 00 ff ff 00 00")));
    EXPECT_EQ(dat.substr(6, 4090), std::string(4090, '\0'));
    std::time_t t = posted;
    char date[32];
    std::strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", std::gmtime(&t));
    // The stored text gets an author line, a date line and the addressee, turns LF into CR LF and
    // closes with 0x1A.
    std::string text =
        std::string("BO #2\r\n") + date + "\r\nTo: Joe @250/12 *CUT\r\nThanks!\r\nBye\r\n\x1A";
    // Block 1 starts at 4096 + 512 = 4608. The text is 70 bytes, so 442 zeros fill the block; a
    // text over 512 bytes would make the subtraction wrap.
    EXPECT_EQ(toHex(dat.substr(4608, 512)), toHex(text + std::string(512 - text.size(), '\0')));

    std::string status = readFile(dir.file("BBS/DATA/STATUS.DAT"));
    EXPECT_EQ(toHex(status.substr(77, 2)), toHex(hex("01 00")));
    // The post used serial 0x01020304, so the stored value has moved on to 0x01020305.
    EXPECT_EQ(toHex(status.substr(87, 4)), toHex(hex("05 03 02 01")));
}

TEST_F(WwivPostsE2e, PostsListsAndCheckPasses) {
    ASSERT_EQ(run(kTidewwiv, {"post", "BBS", "GENERAL", "2", "Hello", "reply.txt"}, dir.path(),
                  {{"TZ", "UTC"}})
                  .status,
              0);
    // The sub is found although its name is given in lower case.
    auto list = run(kTidewwiv, {"posts", "BBS", "general"}, dir.path());
    ASSERT_EQ(list.status, 0) << list.err;
    // The post's time is the clock's when it was posted, as the .SUB record holds it.
    const std::time_t posted = le32(readFile(dir.file("BBS/DATA/GENERAL.SUB")), 191);
    char when[32], date[32];
    // The same moment in two forms: one for the line made from the record, the other for the date
    // line inside the text, which is why the post was made under TZ=UTC.
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::gmtime(&posted));
    std::strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", std::gmtime(&posted));
    EXPECT_EQ(list.out, "Sub 0 GENERAL \"GENERAL\", storage type 2, at most 50 posts\n"
                        "1 posts\n"
                        "Post 1 \"Hello\"\n"
                        "  status 0x00  anonymous 0  from user 2 on system 0  serial 16909060\n"
                        "  posted " +
                            std::to_string(posted) + " (" + when +
                            " UTC)\n"
                            "  text type 2, blocks 1\n"
                            "  | BO #2\n"
                            "  | " +
                            date +
                            "\n"
                            "  | Thanks!\n"
                            "  | Bye\n");

    auto check = run(kTidewwiv, {"check", "BBS"}, dir.path());
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, "GENERAL: 1 posts, 1 blocks in use: ok\n");
}

TEST_F(WwivPostsE2e, CheckFailsOnADamagedBase) {
    ASSERT_EQ(
        run(kTidewwiv, {"post", "BBS", "GENERAL", "2", "Hello", "reply.txt"}, dir.path()).status,
        0);
    std::string dat = readFile(dir.file("BBS/MSGS/GENERAL.DAT"));
    // Entry 1 lies at offset 2 * 1. Pointing it at its own block makes an endless chain, which the
    // check must report rather than follow. The file length stays the same, so this is the only
    // damage.
    dat.replace(2, 2, hex("01 00")); // block 1 -> block 1
    writeFile(dir.file("BBS/MSGS/GENERAL.DAT"), dat);
    auto check = run(kTidewwiv, {"check", "BBS", "GENERAL"}, dir.path());
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, "GENERAL: post 1: its chain returns to block 1\nGENERAL: 1 problem(s)\n");
    EXPECT_EQ(check.err, "tidewwiv: the message base has 1 problem(s)\n");
}

} // namespace
