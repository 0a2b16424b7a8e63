// tidepkt end to end: the built program lists hand-built packets (clean and damaged), posts
// messages from its real standard input, and reports usage and file errors with its exit codes.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>

using testsupport::hex;
using testsupport::readFile;
using testsupport::run;
using testsupport::toHex;
using testsupport::writeFile;

namespace {

// The tests run the program from a temporary directory and name packet files relative to it, so
// this path must still resolve from there.
const std::string kTidepkt = std::string(TOOLS_BIN_DIR) + "/tidepkt";

// 200/7 -> 200/1, 31 Jan 2001 23:59:58 (month stored 0), type 2, product 44.
const std::string kHeader =
    hex("07 00 01 00 d1 07 00 00 1f 00 17 00 3b 00 3a 00 00 00 02 00 c8 00 c8 00 2c"
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "00 00 00");

// Echomail 200/7 -> 200/1, KillSent Local, "31 Jan 01  23:59:58", All, Ann, Hello;
// text "AREA:ECHO" CR "Hi" CR "SEEN-BY: 200/1 7" CR.
const std::string kMessage = hex("02 00 07 00 01 00 c8 00 c8 00 80 01 00 00"
                                 "33 31 20 4a 61 6e 20 30 31 20 20 32 33 3a 35 39 3a 35 38 00"
                                 "41 6c 6c 00 41 6e 6e 00 48 65 6c 6c 6f 00"
                                 "41 52 45 41 3a 45 43 48 4f 0d 48 69 0d"
                                 "53 45 45 4e 2d 42 59 3a 20 32 30 30 2f 31 20 37 0d 00");

// Shared by the clean and the cut listing, since the damage comes after the subject. Offset 58 is
// the length of kHeader, and 0x0180 is the attribute bytes 80 01 read low byte first.
constexpr const char* kHeaderListing =
    "Header: orig 200/7  dest 200/1\n"
    "  date 2001-01-31 23:59:58 (month 1, stored as 0)\n"
    "  baud 0  packet type 2  product code 44 (0x2C)\n"
    "  bytes 25-57: all zero\n"
    "Message 1 at offset 58\n"
    "  orig 200/7  dest 200/1  attribute 0x0180 (KillSent Local)  cost 0\n"
    "  date-time \"31 Jan 01  23:59:58\"\n"
    "  to        \"All\"\n"
    "  from      \"Ann\"\n"
    "  subject   \"Hello\"\n";

// Both files hold the same header and the same first 65 message bytes. One goes on to its end
// marker and gives status 0, the other stops inside the text and gives status 3 after listing what
// was still there.
TEST(TidepktE2e, ListsCleanAndDamagedPackets) {
    testsupport::TempDir dir;
    // 58 header bytes, 79 message bytes and the two zero bytes that end a packet make 139, so the
    // end marker starts at 137.
    writeFile(dir.file("clean.pkt"), kHeader + kMessage + hex("00 00"));
    auto clean = run(kTidepkt, {"list", "clean.pkt"}, dir.path());
    EXPECT_EQ(clean.status, 0);
    // The leading std::string makes the + a concatenation; a literal plus the pointer
    // kHeaderListing would not compile. The 30 text bytes are 10 + 3 + 17, each line with its CR,
    // without the final NUL.
    EXPECT_EQ(clean.out, std::string("Packet clean.pkt: 139 bytes\n") + kHeaderListing +
                             "  text      3 lines, 30 bytes\n"
                             "    |AREA:ECHO\n"
                             "    |Hi\n"
                             "    |SEEN-BY: 200/1 7\n"
                             "End of packet at offset 137: 1 message\n");
    EXPECT_EQ(clean.err, "");

    // Cut in the SEEN-BY line: the text runs into the end of the file.
    writeFile(dir.file("cut.pkt"), kHeader + kMessage.substr(0, 65));
    auto cut = run(kTidepkt, {"list", "cut.pkt"}, dir.path());
    EXPECT_EQ(cut.status, 3);
    // The fields before the text take 48 of the 65 bytes, which leaves 17: 10 for the AREA line, 3
    // for Hi and 4 for SEEN. The damage offset is the start of the text, 58 + 48 = 106, not the
    // end of the file.
    EXPECT_EQ(cut.out, std::string("Packet cut.pkt: 123 bytes\n") + kHeaderListing +
                           "  text      3 lines, 17 bytes\n"
                           "    |AREA:ECHO\n"
                           "    |Hi\n"
                           "    |SEEN\n"
                           "damage at offset 106: message cut off in its text field\n"
                           "0 complete messages before the damage\n");
}

// The three posts build on one p.pkt: the first creates it and the others append, so their order
// fixes the expected bytes and offsets.
TEST(TidepktE2e, PostsFromStandardInput) {
    testsupport::TempDir dir;
    writeFile(dir.file("text.txt"), "Hi\n");
    // The shell does the redirection. The argument after the script of sh -c becomes $0, which
    // hands over the program path without putting it into the script. The 180 of --attr is
    // hexadecimal: it comes out as 80 01.
    auto first = run("/bin/sh",
                     {"-c",
                      "\"$0\" post p.pkt --from-node 200/7 --to-node 200/1 --from Ann "
                      "--subject Hello --date '31 Jan 01  23:59:58' --attr 180 --area ECHO "
                      "--seen-by '200/1 7' < text.txt",
                      kTidepkt},
                     dir.path());
    ASSERT_EQ(first.status, 0) << first.err;
    // 81 is the 79 bytes of kMessage plus two LFs; 58 + 81 + 2 gives 141.
    EXPECT_EQ(first.out,
              "Wrote a 81-byte message at offset 58 of p.pkt (new packet, now 141 bytes)\n");
    // The same message as the hand-built one, but with CR LF after the AREA and SEEN-BY lines.
    const std::string expected =
        kHeader + hex("02 00 07 00 01 00 c8 00 c8 00 80 01 00 00"
                      "33 31 20 4a 61 6e 20 30 31 20 20 32 33 3a 35 39 3a 35 38 00"
                      "41 6c 6c 00 41 6e 6e 00 48 65 6c 6c 6f 00"
                      "41 52 45 41 3a 45 43 48 4f 0d 0a 48 69 0d"
                      "53 45 45 4e 2d 42 59 3a 20 32 30 30 2f 31 20 37 0d 0a 00 00 00");
    // Expecting kHeader here means that --date must set the packet header's date as well as the
    // message's. The recipient All is a default, as no --to was given.
    EXPECT_EQ(toHex(readFile(dir.file("p.pkt"))), toHex(expected));

    // A pipe works as well, and the packet grows by exactly the new message.
    auto second = run("/bin/sh",
                      {"-c",
                       "printf 'x\\ny' | \"$0\" post p.pkt --to Bob "
                       "--date '01 Feb 01  00:00:00'",
                       kTidepkt},
                      dir.path());
    ASSERT_EQ(second.status, 0) << second.err;
    // Options left out are filled in: the same node addresses as in the packet header, the sender
    // Sysop, an empty subject and attribute 0. The LF between x and y becomes a CR, and nothing is
    // added after the y.
    const std::string message = hex("02 00 07 00 01 00 c8 00 c8 00 00 00 00 00"
                                    "30 31 20 46 65 62 20 30 31 20 20 30 30 3a 30 30 3a 30 30 00"
                                    "42 6f 62 00 53 79 73 6f 70 00 00 78 0d 79 00");
    // The new message starts on the old end marker, so the last two bytes of expected go and a
    // fresh marker follows the message.
    EXPECT_EQ(toHex(readFile(dir.file("p.pkt"))),
              toHex(expected.substr(0, expected.size() - 2) + message + hex("00 00")));

    // Without input (standard input is /dev/null here) the text is empty.
    auto empty = run(kTidepkt, {"post", "p.pkt", "--date", "01 Feb 01  00:00:00"}, dir.path());
    EXPECT_EQ(empty.status, 0) << empty.err;
    auto listed = run(kTidepkt, {"list", "p.pkt"}, dir.path());
    EXPECT_EQ(listed.status, 0);
    // The second message has 49 bytes and the empty one 46 (14 + 20 + 4 for All + 6 for Sysop +
    // two lone NULs): 139 + 49 + 46 = 234.
    EXPECT_NE(listed.out.find("\nEnd of packet at offset 234: 3 messages\n"), std::string::npos)
        << listed.out;
}

TEST(TidepktE2e, UsageAndErrors) {
    testsupport::TempDir dir;
    auto none = run(kTidepkt, {}, dir.path());
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    // 26 characters of complaint and 25 of the first usage line make 51; the rest of the usage
    // text is left open. Here the usage goes to standard error with status 2, while --help sends
    // it to standard output with status 0.
    EXPECT_EQ(none.err.substr(0, 51), "tidepkt: no command given\nusage: tidepkt list FILE\n");

    auto help = run(kTidepkt, {"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.substr(0, 25), "usage: tidepkt list FILE\n");

    auto bad = run(kTidepkt, {"post", "p.pkt", "--date", "yesterday"}, dir.path());
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err.substr(0, bad.err.find('\n')), "tidepkt: bad value for --date: yesterday");

    auto missing = run(kTidepkt, {"list", "nope.pkt"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "tidepkt: cannot open nope.pkt: errno=2 (No such file or directory)\n");
}

} // namespace
