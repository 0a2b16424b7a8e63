// tidepkt list: the exact listing of a hand-built packet, the display helpers, and the damage
// report of cut and broken packets.
#include "platform/console.h"
#include "platform/faults.h"
#include "tests/support/testsupport.h"
#include "tools/tidepkt/pktformat.h"
#include "tools/tidepkt/tidepkt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::hex;

namespace {

// Header from 104/1 to 104/9, 5 Dec 1990 14:03:07 (month stored 11), type 2, product 44.
const std::string kHeader =
    hex("01 00 09 00 c6 07 0b 00 05 00 0e 00 03 00 07 00 00 00 02 00 68 00 68 00 2c"
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "00 00 00");

// Echomail 104/1 -> 104/9, attribute Private Crash FileAttached, cost 5. Its text has a kludge,
// a soft CR, a CR LF pair, a lone LF, an ESC and a high byte, an empty line and the trailer.
const std::string kEchoHeader = hex("02 00 01 00 09 00 68 00 68 00 13 00 05 00");
// The four NUL-ended strings take 20, 6, 9 and 9 bytes, 44 together. In the first message they
// start at offset 72 (58 + 14), so the subject starts at 107 and the text at 116. The damage cases
// below rely on these offsets.
const std::string kEchoFields =
    hex("30 35 20 44 65 63 20 39 30 20 20 31 34 3a 30 33 3a 30 37 00" // "05 Dec 90  14:03:07"
        "53 79 73 6f 70 00"                                           // "Sysop"
        "4a 6f 68 6e 20 44 6f 65 00"                                  // "John Doe"
        "52 65 3a 20 74 65 73 74 00");                                // "Re: test"
// 103 bytes and the closing NUL. It lists as nine lines because the soft CR ends a line just as a
// CR does, CR LF counts once, and the final CR opens no tenth line.
const std::string kEchoText =
    hex("41 52 45 41 3a 54 45 53 54 0d"                   // AREA:TEST
        "01 4d 53 47 49 44 3a 20 31 30 34 2f 31 20 31 0d" // ^AMSGID: 104/1 1
        "53 6f 66 74 8d 62 72 65 61 6b 0d 0a"             // Soft<8D>break CR LF
        "63 61 66 82 20 1b 5b 32 4a 0a"                   // caf<82> ESC[2J LF
        "0d"                                              // empty line
        "20 2a 20 4f 72 69 67 69 6e 3a 20 48 6f 6d 65 20 28 31 30 34 2f 31 29 0d" // origin
        "53 45 45 4e 2d 42 59 3a 20 31 30 34 2f 31 20 39 0d" // SEEN-BY: 104/1 9
        "01 50 41 54 48 3a 20 31 30 34 2f 31 0d 00");        // ^APATH: 104/1
// Netmail 104/9 -> 200/3 with an empty to-name, bits 10 and 15, no text.
const std::string kNetmail =
    hex("02 00 09 00 03 00 68 00 c8 00 00 84 00 00"
        "30 31 20 4a 61 6e 20 39 31 20 20 30 30 3a 30 30 3a 30 30 00" // "01 Jan 91  00:00:00"
        "00"                                                          // ""
        "42 6f 62 00"                                                 // "Bob"
        "48 69 00"                                                    // "Hi"
        "00");                                                        // empty text
// A zero type word, where another message would have its 02 00, ends the packet.
const std::string kEnd = hex("00 00");

// 58 + 162 + 43 + 2 = 265 bytes, which puts message 2 at offset 220 and the end marker at 263. The
// parts have to be defined above this line, since the constants of one file are initialized in the
// order they are written.
const std::string kPacket = kHeader + kEchoHeader + kEchoFields + kEchoText + kNetmail + kEnd;

// Attribute 0x0013 has bits 0, 1 and 4 set, hence three names; 0x8400 has bits 10 and 15.
// DamageIsReportedWhereItIs cuts its expected first message out of this text, so a change here
// changes those cases too.
constexpr const char* kListing =
    "Packet p.pkt: 265 bytes\n"
    "Header: orig 104/1  dest 104/9\n"
    "  date 1990-12-05 14:03:07 (month 12, stored as 11)\n"
    "  baud 0  packet type 2  product code 44 (0x2C)\n"
    "  bytes 25-57: all zero\n"
    "Message 1 at offset 58\n"
    "  orig 104/1  dest 104/9  attribute 0x0013 (Private Crash FileAttached)  cost 5\n"
    "  date-time \"05 Dec 90  14:03:07\"\n"
    "  to        \"Sysop\"\n"
    "  from      \"John Doe\"\n"
    "  subject   \"Re: test\"\n"
    "  text      9 lines, 103 bytes\n"
    "    |AREA:TEST\n"
    "    |^AMSGID: 104/1 1\n"
    "    |Soft\n"
    "    |break\n"
    "    |caf\\x82 ^[[2J\n"
    "    |\n"
    "    | * Origin: Home (104/1)\n"
    "    |SEEN-BY: 104/1 9\n"
    "    |^APATH: 104/1\n"
    "Message 2 at offset 220\n"
    "  orig 104/9  dest 200/3  attribute 0x8400 (bit10 FileUpdateReq)  cost 0\n"
    "  date-time \"01 Jan 91  00:00:00\"\n"
    "  to        \"\"\n"
    "  from      \"Bob\"\n"
    "  subject   \"Hi\"\n"
    "  text      0 lines, 0 bytes\n"
    "End of packet at offset 263: 2 messages\n";

struct Listed {
    int status;
    std::string out;
    std::string err;
};

// Puts the bytes in p.pkt, a relative name, and runs the command on it in this process. The
// callers create a TempDir first. The name is also part of the expected output, so it cannot be
// changed here alone.
Listed list(const std::string& bytes) {
    testsupport::writeFile("p.pkt", bytes);
    platform::CapturingConsole console;
    int status = tidepkt::runTidepkt({"list", "p.pkt"}, console);
    return {status, console.out, console.err};
}

// The listing after the header lines (the first five).
std::string afterHeader(const std::string& listing) {
    std::size_t pos = 0;
    // find stops on a newline and the + 1 steps past it, so after five rounds pos is the start of
    // the sixth line. The five are the Packet line, the Header line and the three indented lines
    // below it; the listing passed in has to hold them.
    for (int i = 0; i < 5 && pos != std::string::npos; ++i)
        pos = listing.find('\n', pos) + 1;
    return listing.substr(pos);
}

TEST(TidepktList, HandBuiltPacketListsExactly) {
    testsupport::TempDir dir;
    // Stops the test at once: with a miscounted packet the offsets in the listing would differ as
    // well and hide the cause.
    ASSERT_EQ(kPacket.size(), 265u);
    Listed r = list(kPacket);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kListing);
    EXPECT_EQ(r.err, "");
}

TEST(TidepktList, HeaderShowsOtherHeaderBytesAndOutOfRangeMonth) {
    testsupport::TempDir dir;
    std::string header = kHeader;
    header[6] = 12;   // month 12 is outside 0-11
    header[26] = 'P'; // first password byte
    // The product code goes from 44 to 254. The cast is needed because 0xFE does not fit a signed
    // char, and the listing has to show the byte as unsigned.
    header[24] = static_cast<char>(0xFE);
    Listed r = list(header + kEnd);
    // An odd month is shown, not treated as damage: the stored 12 prints as 13, one higher, and
    // the status stays 0.
    EXPECT_EQ(r.status, 0);
    // Byte 26 is the second of the range 25-57, so its 'P' appears as 50 after one 00. One nonzero
    // byte is enough to replace "all zero" by the dump of the whole range.
    EXPECT_EQ(r.out,
              "Packet p.pkt: 60 bytes\n"
              "Header: orig 104/1  dest 104/9\n"
              "  date 1990-13-05 14:03:07 (month 13, stored as 12)\n"
              "  baud 0  packet type 2  product code 254 (0xFE)\n"
              "  bytes 25-57: 00 50 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
              "00 00 00 00 00 00 00 00 00 00\n"
              "End of packet at offset 58: 0 messages\n");
}

TEST(TidepktList, FieldsLongerThanReaderLimitsAreNoted) {
    testsupport::TempDir dir;
    std::string subject(72, 's');
    // One character over the 80 named in the remark, so this checks the limit at its edge.
    std::string to(81, 't');
    // The 00 before the to-name is an empty date-time; after the to-name come its NUL and an empty
    // from-name. Of the two zeros behind the subject, the first ends it and the second is the
    // empty text.
    Listed r = list(kHeader + kEchoHeader + hex("00") + to + hex("00") + hex("00") + subject +
                    hex("00 00") + kEnd);
    EXPECT_EQ(r.status, 0);
    // The field is printed whole; the limit appears in the remark and cuts nothing here.
    EXPECT_NE(r.out.find("  to        \"" + to + "\" (81 characters; readers keep the first 80)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("  subject   \"" + subject + "\" (72 characters; readers keep the first 60)\n"),
        std::string::npos)
        << r.out;
}

// Every way a packet can be damaged, with the line that reports it. The listing before the
// damage line is what could be read.
TEST(TidepktList, DamageIsReportedWhereItIs) {
    const std::string echo = kEchoHeader + kEchoFields + kEchoText;
    // substr needs a position counted without the header lines, so find searches the same
    // shortened listing and not kListing itself.
    const std::string firstMessage =
        afterHeader(kListing).substr(0, afterHeader(kListing).find("Message 2"));
    struct Case {
        const char* name;
        std::string bytes;
        std::string tail; // the listing after the five header lines
    };
    // The offset reported is where the broken part starts, not where the bytes run out. Cutting
    // the fields after 38 bytes leaves 20 + 6 + 9 bytes of whole strings and "Re:", so the report
    // names 58 + 14 + 35 = 107. A cut message is listed as far as it goes but not counted as
    // complete. Type words are stored low byte first, so 01 00 reads as 0x1.
    const std::vector<Case> cases = {
        {"no end marker", kHeader + echo,
         firstMessage + "damage at offset 220: end marker missing\n"
                        "1 complete message before the damage\n"},
        {"half a type word", kHeader + echo + hex("02"),
         firstMessage + "damage at offset 220: message type word cut off (1 of 2 bytes)\n"
                        "1 complete message before the damage\n"},
        {"type word 1", kHeader + hex("01 00") + echo,
         "damage at offset 58: bad message type word 0x1\n0 complete messages before the damage\n"},
        {"type word FFFF", kHeader + echo + hex("ff ff") + kEnd,
         firstMessage + "damage at offset 220: bad message type word 0xFFFF\n"
                        "1 complete message before the damage\n"},
        {"cut in the message header", kHeader + kEchoHeader.substr(0, 9),
         "Message 1 at offset 58\n"
         "damage at offset 58: message cut off in its header (9 of 14 bytes)\n"
         "0 complete messages before the damage\n"},
        {"cut in the subject", kHeader + kEchoHeader + kEchoFields.substr(0, 38),
         "Message 1 at offset 58\n"
         "  orig 104/1  dest 104/9  attribute 0x0013 (Private Crash FileAttached)  cost 5\n"
         "  date-time \"05 Dec 90  14:03:07\"\n"
         "  to        \"Sysop\"\n"
         "  from      \"John Doe\"\n"
         "  subject   \"Re:\"\n"
         "damage at offset 107: message cut off in its subject field\n"
         "0 complete messages before the damage\n"},
        {"date-time without NUL", kHeader + kEchoHeader + "05 Dec 90",
         "Message 1 at offset 58\n"
         "  orig 104/1  dest 104/9  attribute 0x0013 (Private Crash FileAttached)  cost 5\n"
         "  date-time \"05 Dec 90\"\n"
         "damage at offset 72: message cut off in its date-time field\n"
         "0 complete messages before the damage\n"},
        {"cut in the text", kHeader + kEchoHeader + kEchoFields + kEchoText.substr(0, 12),
         "Message 1 at offset 58\n"
         "  orig 104/1  dest 104/9  attribute 0x0013 (Private Crash FileAttached)  cost 5\n"
         "  date-time \"05 Dec 90  14:03:07\"\n"
         "  to        \"Sysop\"\n"
         "  from      \"John Doe\"\n"
         "  subject   \"Re: test\"\n"
         "  text      2 lines, 12 bytes\n"
         "    |AREA:TEST\n"
         "    |^AM\n"
         "damage at offset 116: message cut off in its text field\n"
         "0 complete messages before the damage\n"},
        {"bytes after the end marker", kHeader + echo + kEnd + "xyz",
         firstMessage + "End of packet at offset 220: 1 message\n"
                        "damage at offset 222: 3 bytes after the end marker\n"
                        "1 complete message before the damage\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        Listed r = list(c.bytes);
        // Status 3 means that the packet was read and found damaged, as against 0 for an undamaged
        // one and 1 for a file that could not be read.
        EXPECT_EQ(r.status, 3);
        // The size differs from case to case and afterHeader drops this line, so it is checked on
        // its own.
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
                  "Packet p.pkt: " + std::to_string(c.bytes.size()) + " bytes");
        EXPECT_EQ(afterHeader(r.out), c.tail);
        // Damage is part of the listing, so the error stream stays empty.
        EXPECT_EQ(r.err, "");
    }
}

TEST(TidepktList, CutHeaderAndEmptyFile) {
    testsupport::TempDir dir;
    // Below 58 bytes no header lines are printed, so the output is compared whole and not through
    // afterHeader.
    Listed cut = list(kHeader.substr(0, 20));
    EXPECT_EQ(cut.status, 3);
    EXPECT_EQ(cut.out, "Packet p.pkt: 20 bytes\n"
                       "damage at offset 0: packet header cut off (20 of 58 bytes)\n"
                       "0 complete messages before the damage\n");
    // For list an empty file is a cut header, while post starts a new packet in one.
    Listed empty = list("");
    EXPECT_EQ(empty.status, 3);
    EXPECT_EQ(empty.out, "Packet p.pkt: 0 bytes\n"
                         "damage at offset 0: packet header cut off (0 of 58 bytes)\n"
                         "0 complete messages before the damage\n");
}

TEST(TidepktList, MissingFileAndReadErrorAreErrors) {
    testsupport::TempDir dir;
    platform::CapturingConsole console;
    // Status 1 and not 3: nothing was read, so there is no damage to describe.
    EXPECT_EQ(tidepkt::runTidepkt({"list", "none.pkt"}, console), 1);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "tidepkt: cannot open none.pkt: errno=2 (No such file or directory)\n");

    testsupport::writeFile("p.pkt", kPacket);
    // The 5 is the error number of the failed read, and it comes back in the message checked
    // below.
    platform::injectFault({platform::FaultOp::Read, 1, 5, "p.pkt"});
    platform::CapturingConsole failing;
    EXPECT_EQ(tidepkt::runTidepkt({"list", "p.pkt"}, failing), 1);
    // Cleared right after the run, since no object of this test owns the fault and it could
    // otherwise reach a later read.
    platform::clearFaults();
    EXPECT_EQ(failing.err, "tidepkt: cannot read p.pkt: errno=5 (Input/output error)\n");
}

TEST(TidepktFormat, TextLinesSplitAtEveryLineEnd) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // A soft CR and a following LF make one line end, like CR LF, but LF CR makes two. In
    // "a\r\r\n\n" the first CR ends "a", the CR LF ends an empty line and the last LF another. A
    // line end at the very end adds no further line.
    const std::vector<Case> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\r", {"a"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\x8d\nb\x8d"
         "c",
         {"a", "b", "c"}},
        {"a\r\r\n\n", {"a", "", ""}},
        {"a\n\rb", {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        auto got = tidepkt::splitTextLines(c.text);
        // The result is copied into strings to compare it with c.lines as a whole. A failure
        // prints the text in hex, where its control bytes can be seen.
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.lines)
            << testsupport::toHex(c.text);
    }
}

TEST(TidepktFormat, BytesShowAsPrintableAscii) {
    // A control byte shows as a caret and the byte with bit 0x40 flipped: 01 gives ^A, 1B gives ^[
    // and 7F gives ^?. The literal is split after \x01 because A is a hex digit and would be drawn
    // into the escape.
    EXPECT_EQ(tidepkt::showBytes(std::string("\x01"
                                             "A\x1b[\x7f\x80\xff ~",
                                             9)),
              "^AA^[[^?\\x80\\xFF ~");
    // The length is passed because a string built from the bare literal would stop at the NUL and
    // be empty.
    EXPECT_EQ(tidepkt::showBytes(std::string("\0", 1)), "^@");
}

TEST(TidepktFormat, AttributeNames) {
    // With no bit set the parentheses are left out as well.
    EXPECT_EQ(tidepkt::describeAttribute(0), "0x0000");
    // The sixteen entries run from bit 0 up. Bit 10 has no name and shows as its number.
    EXPECT_EQ(tidepkt::describeAttribute(0xFFFF),
              "0xFFFF (Private Crash Recd Sent FileAttached InTransit Orphan KillSent Local "
              "HoldForPickup bit10 FileRequest ReturnReceiptRequest IsReturnReceipt AuditRequest "
              "FileUpdateReq)");
}

} // namespace
