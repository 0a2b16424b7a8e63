// tidepkt post: the exact bytes of a new packet, appending over the end marker (also of damaged
// packets), the text conversion, the round trip through list, and the refusals.
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/faults.h"
#include "tests/support/testsupport.h"
#include "tools/tidepkt/tidepkt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using testsupport::hex;
using testsupport::readFile;
using testsupport::toHex;
using testsupport::writeFile;

namespace {

// Result of one run, used for post and for list; the two streams are kept apart because notes and
// errors go to err while the report goes to out.
struct Posted {
    int status;
    std::string out;
    std::string err;
};

// Runs "tidepkt post FILE args..." with `text` as its standard input.
Posted post(const std::string& file, const std::vector<std::string>& args,
            const std::string& text) {
    // The text passes through a real file, whose name runTidepkt takes as its third argument in
    // place of the standard input. It is written anew for each run.
    writeFile("input.txt", text);
    std::vector<std::string> all = {"post", file};
    // The file name stays directly behind the command, so the tests pass only options here.
    all.insert(all.end(), args.begin(), args.end());
    platform::CapturingConsole console;
    int status = tidepkt::runTidepkt(all, console, "input.txt");
    return {status, console.out, console.err};
}

Posted list(const std::string& file) {
    platform::CapturingConsole console;
    int status = tidepkt::runTidepkt({"list", file}, console);
    return {status, console.out, console.err};
}

// The date is fixed so that the bytes written are the same on every run. Sender, receiver name and
// subject are left out on purpose: kNetmailBytes shows the defaults Sysop, All and an empty
// subject.
const std::vector<std::string> kNetmailArgs = {"--from-node", "104/1",  "--to-node",
                                               "104/9",       "--date", "05 Dec 90  14:03:07"};

// Header from 104/1 to 104/2 dated 5 Dec 1990 14:03:07 (month stored 11).
const std::string kHeaderTo2 =
    hex("01 00 02 00 c6 07 0b 00 05 00 0e 00 03 00 07 00 00 00 02 00 68 00 68 00 2c"
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "00 00 00");

// A netmail 104/1 -> 104/9 "05 Dec 90  14:03:07", to All, from Sysop, no subject, text "Hi\r".
const std::string kNetmailBytes = hex("02 00 01 00 09 00 68 00 68 00 00 00 00 00"
                                      "30 35 20 44 65 63 20 39 30 20 20 31 34 3a 30 33 3a 30 37 00"
                                      "41 6c 6c 00 53 79 73 6f 70 00 00"
                                      "48 69 0d 00");

TEST(TidepktPost, EchomailIntoNewPacketHasExactBytes) {
    testsupport::TempDir dir;
    // The packet goes to 104/2 while the message goes to 104/9, so a mix-up of the two
    // destinations would show in the bytes. --cost=3 tries the form with an equals sign beside the
    // form with a separate value, and --seen-by is given twice to get two lines.
    Posted r = post("new.pkt", {"--from-node",  "104/1",
                                "--to-node",    "104/9",
                                "--packet-to",  "104/2",
                                "--from",       "John Doe",
                                "--to",         "All",
                                "--subject",    "Test",
                                "--date",       "05 Dec 90  14:03:07",
                                "--area",       "TEST",
                                "--kludge",     "MSGID: 104/1 1",
                                "--attr",       "0x0100",
                                "--cost=3",     "--origin",
                                "Home (104/1)", "--seen-by",
                                "104/1 9",      "--seen-by",
                                "200/3",        "--path",
                                "104/1"},
                    "Hello\nWorld");
    ASSERT_EQ(r.status, 0) << r.err;
    // The attribute 0x0100 is stored low byte first as 00 01. The area, kludge, origin, SEEN-BY
    // and PATH lines end in CR LF, but the LF inside the user's text becomes a bare CR, and a CR
    // is added after World so that the origin line starts on a line of its own. The last three
    // zeros are the NUL of the text and the end marker.
    const std::string expected =
        kHeaderTo2 +
        hex("02 00 01 00 09 00 68 00 68 00 00 01 03 00"
            "30 35 20 44 65 63 20 39 30 20 20 31 34 3a 30 33 3a 30 37 00" // date-time
            "41 6c 6c 00"                                                 // All
            "4a 6f 68 6e 20 44 6f 65 00"                                  // John Doe
            "54 65 73 74 00"                                              // Test
            "41 52 45 41 3a 54 45 53 54 0d 0a"                            // AREA:TEST
            "01 4d 53 47 49 44 3a 20 31 30 34 2f 31 20 31 0d 0a"          // ^AMSGID: 104/1 1
            "48 65 6c 6c 6f 0d 57 6f 72 6c 64 0d"                         // Hello, World + CR
            "20 2a 20 4f 72 69 67 69 6e 3a 20 48 6f 6d 65 20 28 31 30 34 2f 31 29 0d 0a"
            "53 45 45 4e 2d 42 59 3a 20 31 30 34 2f 31 20 39 0d 0a" // SEEN-BY: 104/1 9
            "53 45 45 4e 2d 42 59 3a 20 32 30 30 2f 33 0d 0a"       // SEEN-BY: 200/3
            "01 50 41 54 48 3a 20 31 30 34 2f 31 0d 0a"             // ^APATH: 104/1
            "00 00 00");
    // Both sides are turned into hex so that a mismatch can be read; the raw bytes hold NULs and
    // control characters.
    EXPECT_EQ(toHex(readFile("new.pkt")), toHex(expected));
    // The message has 14 bytes of header, 38 of fields and 114 of text with its NUL, 166 in all.
    // With the 58-byte packet header and the 2-byte end marker the file has 226.
    EXPECT_EQ(r.out,
              "Wrote a 166-byte message at offset 58 of new.pkt (new packet, now 226 bytes)\n");
    EXPECT_EQ(r.err, "");
}

TEST(TidepktPost, AppendingReplacesTheEndMarker) {
    testsupport::TempDir dir;
    // 58 + 49 + 2 = 109 bytes, with the end marker at offset 107. That is where the new message
    // has to start.
    const std::string original = kHeaderTo2 + kNetmailBytes + hex("00 00");
    writeFile("p.pkt", original);
    // Message addresses default to the packet header's: 104/1 -> 104/2.
    Posted r = post("p.pkt", {"--to", "Bob", "--date", "06 Dec 90  01:02:03"}, "x");
    ASSERT_EQ(r.status, 0) << r.err;
    // 47 bytes: 14 of header, 20 of date-time, 4 + 6 + 1 for Bob, Sysop and the empty subject, and
    // 2 for the text. The x gets no CR, as no trailer follows it.
    const std::string message = hex("02 00 01 00 02 00 68 00 68 00 00 00 00 00"
                                    "30 36 20 44 65 63 20 39 30 20 20 30 31 3a 30 32 3a 30 33 00"
                                    "42 6f 62 00 53 79 73 6f 70 00 00 78 00");
    std::string after = readFile("p.pkt");
    // The old marker is overwritten and a new one written, so the file grows by the message alone:
    // 109 + 47 = 156.
    EXPECT_EQ(after.size(), original.size() + message.size());
    EXPECT_EQ(toHex(after), toHex(kHeaderTo2 + kNetmailBytes + message + hex("00 00")));
    EXPECT_EQ(r.out,
              "Wrote a 47-byte message at offset 107 of p.pkt (existing packet, now 156 bytes)\n");
    EXPECT_EQ(r.err, "");

    // A second append grows it by exactly that message's length again.
    Posted again = post("p.pkt", {"--to", "Bob", "--date", "06 Dec 90  01:02:03"}, "x");
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(readFile("p.pkt").size(), after.size() + message.size());
    // Had an old marker stayed between the messages, list would stop at it and return 3 for the
    // bytes behind it.
    EXPECT_EQ(list("p.pkt").status, 0);
}

TEST(TidepktPost, DamagedPacketIsContinuedAfterItsLastCompleteMessage) {
    // Ends at offset 107 (58 + 49) without an end marker. This is the part that has to survive in
    // the four cases.
    const std::string good = kHeaderTo2 + kNetmailBytes;
    struct Case {
        const char* name;
        std::string bytes;
        std::string note;
    };
    // The damaged bytes are counted from the end of the last complete message. With 00 00 41 42
    // the count is therefore 4, since the marker itself is replaced along with the two bytes
    // behind it.
    const std::vector<Case> cases = {
        {"no end marker", good,
         "tidepkt: note: p.pkt has no end marker; the message follows its last complete message\n"},
        {"cut in the next message", good + kNetmailBytes.substr(0, 30),
         "tidepkt: note: p.pkt has 30 damaged bytes from offset 107; the message replaces them\n"},
        {"bytes after the end marker", good + hex("00 00 41 42"),
         "tidepkt: note: p.pkt has 4 damaged bytes from offset 107; the message replaces them\n"},
        {"bad type word", good + hex("01 00"),
         "tidepkt: note: p.pkt has 2 damaged bytes from offset 107; the message replaces them\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        writeFile("p.pkt", c.bytes);
        Posted r = post("p.pkt", kNetmailArgs, "Hi\n");
        EXPECT_EQ(r.status, 0);
        // The damage is told in a note on the error stream, but the post still succeeds with
        // status 0.
        EXPECT_EQ(r.err, c.note);
        // The outcome is the same for the four kinds of damage: the first message unchanged, the
        // new one directly behind it, then one end marker. "Hi\n" is stored as "Hi\r", so the new
        // message equals kNetmailBytes too.
        EXPECT_EQ(toHex(readFile("p.pkt")), toHex(good + kNetmailBytes + hex("00 00")));
    }
}

TEST(TidepktPost, PostThenListRoundTrip) {
    testsupport::TempDir dir;
    std::vector<std::string> args = kNetmailArgs;
    // The attribute is read as hex even without 0x: 11 becomes 0x0011, bits 0 and 4. --packet-from
    // changes the header's origin to 104/0 and leaves the message's at 104/1.
    args.insert(args.end(), {"--from", "Ann", "--to", "Bob", "--subject", "Plans", "--attr", "11",
                             "--kludge", "FMPT 3", "--packet-from", "104/0"});
    ASSERT_EQ(post("p.pkt", args, "Line one\n\nLine three\r\n").status, 0);
    Posted r = list("p.pkt");
    EXPECT_EQ(r.status, 0);
    // The 31 bytes of text are 9 for the kludge with its CR LF, 9 for "Line one" and CR, 1 for the
    // empty line and 12 for "Line three" with the CR LF it came with. The message has 80 bytes, so
    // the end marker stands at 58 + 80 = 138.
    EXPECT_EQ(r.out, "Packet p.pkt: 140 bytes\n"
                     "Header: orig 104/0  dest 104/9\n"
                     "  date 1990-12-05 14:03:07 (month 12, stored as 11)\n"
                     "  baud 0  packet type 2  product code 44 (0x2C)\n"
                     "  bytes 25-57: all zero\n"
                     "Message 1 at offset 58\n"
                     "  orig 104/1  dest 104/9  attribute 0x0011 (Private FileAttached)  cost 0\n"
                     "  date-time \"05 Dec 90  14:03:07\"\n"
                     "  to        \"Bob\"\n"
                     "  from      \"Ann\"\n"
                     "  subject   \"Plans\"\n"
                     "  text      4 lines, 31 bytes\n"
                     "    |^AFMPT 3\n"
                     "    |Line one\n"
                     "    |\n"
                     "    |Line three\n"
                     "End of packet at offset 138: 1 message\n");
}

TEST(TidepktPost, TextLineEnds) {
    testsupport::TempDir dir;
    // A lone LF becomes CR; CR and CR LF stay; soft CR stays. No CR is added without a trailer.
    ASSERT_EQ(post("p.pkt", kNetmailArgs,
                   "a\nb\r\nc\rd\x8d"
                   "e")
                  .status,
              0);
    std::string bytes = readFile("p.pkt");
    // Ten bytes of text, its NUL and the end marker make the 13 compared. The literal is split
    // before the e, which would otherwise be read as part of the \x8d escape.
    EXPECT_EQ(toHex(bytes.substr(bytes.size() - 13)), toHex("a\rb\r\nc\rd\x8d"
                                                            "e" +
                                                            hex("00 00 00")));
    // A text ending in a line end gets no extra CR before the trailer.
    testsupport::TempDir other;
    // No date is given, so the date-time comes from the clock; the check below looks at the tail
    // of the file, which does not depend on it.
    ASSERT_EQ(
        post("p.pkt", {"--from-node", "1/1", "--to-node", "1/2", "--origin", "O"}, "a\n").status,
        0);
    bytes = readFile("p.pkt");
    // 2 bytes for the text, 14 for the origin line with CR LF and 3 zeros make 19. A second CR
    // after the a would shift the tail and fail the comparison.
    EXPECT_EQ(bytes.substr(bytes.size() - 19), "a\r * Origin: O\r\n" + hex("00 00 00"));
}

TEST(TidepktPost, DateDefaultsToNowAndDatesTheNewPacket) {
    testsupport::TempDir dir;
    const std::int64_t when = 1700000000;
    // With the clock fixed, the date written does not depend on when the test runs.
    platform::setClock([when] { return when; });
    Posted r = post("p.pkt", {"--from-node", "1/1", "--to-node", "1/2"}, "");
    // The test's clock is taken out before the first assertion, because a failing ASSERT leaves
    // the function and would skip it.
    platform::setClock({});
    ASSERT_EQ(r.status, 0);
    // The expected date goes through the local time as well, so the test holds in whatever time
    // zone it runs.
    platform::TimeParts t = platform::localTime(when);
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char date[32];
    // t.month counts from 1 and the table from 0, hence the - 1. The format has two spaces between
    // date and time, and with two-digit numbers it gives 19 characters.
    std::snprintf(date, sizeof date, "%02d %s %02d  %02d:%02d:%02d", t.day, months[t.month - 1],
                  t.year % 100, t.hour, t.minute, t.second);
    std::string bytes = readFile("p.pkt");
    // The date-time follows the 58-byte packet header and the 14-byte message header, so it starts
    // at 72. Its 19 characters and the NUL fill 20 bytes.
    EXPECT_EQ(bytes.substr(72, 20), std::string(date) + '\0');
    // The year is stored low byte first. The casts matter because char may be signed: 2023 is
    // 0x07E7, and E7 taken as a negative number would spoil the sum.
    EXPECT_EQ(static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8,
              t.year);
    // The header counts months from 0, so November is stored as 10.
    EXPECT_EQ(bytes[6], t.month - 1);
    EXPECT_EQ(bytes[8], t.day);
}

TEST(TidepktPost, LongFieldsAreWrittenWholeWithANote) {
    testsupport::TempDir dir;
    std::vector<std::string> args = kNetmailArgs;
    args.insert(args.end(), {"--subject", std::string(72, 's')});
    Posted r = post("p.pkt", args, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "tidepkt: note: the subject has 72 characters; readers keep the first 60\n");
    // The search includes the NUL, which shows that the field ends after the 72 characters and
    // that none was dropped.
    EXPECT_NE(readFile("p.pkt").find(std::string(72, 's') + '\0'), std::string::npos);
}

TEST(TidepktPost, BadArgumentsPrintUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    };
    // The values sit at the edge of what is accepted: hour 24, attribute 10000 (one more than
    // FFFF) and cost 65536 (one more than 16 bits hold). "5 Dec 90 14:03:07" lacks the leading
    // zero and the second space. The last two cases are well formed, but file a does not exist and
    // a new packet needs both addresses for its header.
    const std::vector<Case> cases = {
        {{}, "no command given"},
        {{"show", "x"}, "unknown command show"},
        {{"list"}, "list takes exactly one FILE"},
        {{"list", "a", "b"}, "list takes exactly one FILE"},
        {{"list", "--all"}, "unknown option --all"},
        {{"post"}, "post needs a FILE"},
        {{"post", "a", "b"}, "post takes one FILE, got another argument: b"},
        {{"post", "a", "--bogus", "1"}, "unknown option --bogus"},
        {{"post", "a", "--subject"}, "option --subject needs a value"},
        {{"post", "a", "--from-node", "104"}, "bad value for --from-node: 104"},
        {{"post", "a", "--to-node", "1/40000"}, "bad value for --to-node: 1/40000"},
        {{"post", "a", "--to-node", "0:104/9"}, "bad value for --to-node: 0:104/9"},
        {{"post", "a", "--to-node", "1:104/9x"}, "bad value for --to-node: 1:104/9x"},
        {{"post", "a", "--to-node", "1:104/9.x"}, "bad value for --to-node: 1:104/9.x"},
        {{"post", "a", "--to-node", "1:104/9@"}, "bad value for --to-node: 1:104/9@"},
        {{"post", "a", "--date", "5 Dec 90 14:03:07"}, "bad value for --date: 5 Dec 90 14:03:07"},
        {{"post", "a", "--date", "05 Dex 90  14:03:07"},
         "bad value for --date: 05 Dex 90  14:03:07"},
        {{"post", "a", "--date", "05 Dec 90  24:03:07"},
         "bad value for --date: 05 Dec 90  24:03:07"},
        {{"post", "a", "--attr", "10000"}, "bad value for --attr: 10000"},
        {{"post", "a", "--attr", "0xg"}, "bad value for --attr: 0xg"},
        {{"post", "a", "--cost", "65536"}, "bad value for --cost: 65536"},
        {{"post", "a", "--to-node", "1/2"}, "a new packet needs --from-node (or --packet-from)"},
        {{"post", "a", "--from-node", "1/2"}, "a new packet needs --to-node (or --packet-to)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        testsupport::TempDir dir;
        platform::CapturingConsole console;
        // /dev/null stands in for the standard input, so a case that got as far as reading the
        // text would find it empty and not wait for a terminal.
        EXPECT_EQ(tidepkt::runTidepkt(c.args, console, "/dev/null"), 2);
        EXPECT_EQ(console.out, "");
        // The 7 covers the newline and the six characters of "usage:". The rest of the usage text
        // is left out of the comparison, so it can be reworded without breaking this test.
        EXPECT_EQ(console.err.substr(0, console.err.find('\n') + 7),
                  "tidepkt: " + c.problem + "\nusage:");
        // A refused command must not have created the packet.
        EXPECT_FALSE(testsupport::exists("a"));
    }
    platform::CapturingConsole help;
    // Help that was asked for goes to the output with status 0; the same text after a bad argument
    // goes to the error stream with status 2.
    EXPECT_EQ(tidepkt::runTidepkt({"--help"}, help), 0);
    EXPECT_EQ(help.out.substr(0, 6), "usage:");
    EXPECT_EQ(help.err, "");
}

TEST(TidepktPost, RefusesWhatWouldBreakThePacket) {
    testsupport::TempDir dir;
    // A NUL in the text would end the text early and turn the rest into garbage messages.
    Posted nul = post("p.pkt", kNetmailArgs, std::string("ab\0cd", 5));
    EXPECT_EQ(nul.status, 1);
    // The byte position counts from 0: in "ab\0cd" the NUL is byte 2. The length 5 given above
    // keeps the string from ending there.
    EXPECT_EQ(nul.err, "tidepkt: the message text holds a NUL byte (byte 2); a packed message "
                       "cannot carry it\n");
    EXPECT_FALSE(testsupport::exists("p.pkt"));

    // A file too short to be a packet is left alone.
    writeFile("short.pkt", "hello");
    Posted shortFile = post("short.pkt", kNetmailArgs, "x");
    // Five bytes cannot hold a header, and writing over them would destroy a file that may be
    // something else. The tool stops with status 1, unlike its handling of damage behind a whole
    // header.
    EXPECT_EQ(shortFile.status, 1);
    EXPECT_EQ(shortFile.err,
              "tidepkt: short.pkt is not a packet: shorter than a 58-byte packet header\n");
    EXPECT_EQ(readFile("short.pkt"), "hello");

    // An empty file is taken as a new packet.
    writeFile("empty.pkt", "");
    EXPECT_EQ(post("empty.pkt", kNetmailArgs, "Hi\n").status, 0);
    // Skips the 58-byte header and compares the rest, so the file holds one message and its
    // marker.
    EXPECT_EQ(readFile("empty.pkt").substr(58), kNetmailBytes + hex("00 00"));

    // Called directly because the post helper always supplies its own input file, while this case
    // takes the text from --text-file.
    platform::CapturingConsole console;
    EXPECT_EQ(tidepkt::runTidepkt({"post", "q.pkt", "--from-node", "1/1", "--to-node", "1/2",
                                   "--text-file", "missing.txt"},
                                  console),
              1);
    EXPECT_EQ(console.err, "tidepkt: cannot read the message text from missing.txt: errno=2 (No "
                           "such file or directory)\n");
    // The text is read before the packet is created, so a missing text file leaves no empty packet
    // behind.
    EXPECT_FALSE(testsupport::exists("q.pkt"));
}

TEST(TidepktPost, FileErrorsAreReported) {
    testsupport::TempDir dir;
    // The 13 is the error number handed to the tool; the message below has to carry it. p.pkt does
    // not exist yet, so the tool takes the path that creates it.
    platform::injectFault({platform::FaultOp::Create, 1, 13, "p.pkt"});
    Posted create = post("p.pkt", kNetmailArgs, "x");
    platform::clearFaults();
    EXPECT_EQ(create.status, 1);
    EXPECT_EQ(create.err, "tidepkt: cannot create p.pkt: errno=13 (Permission denied)\n");

    // A new packet that cannot be written whole is not left behind.
    platform::injectFault({platform::FaultOp::Write, 1, 28, "p.pkt"});
    Posted half = post("p.pkt", kNetmailArgs, "x");
    platform::clearFaults();
    EXPECT_EQ(half.status, 1);
    EXPECT_EQ(half.err, "tidepkt: cannot write p.pkt: errno=28 (No space left on device)\n");
    // The file was created before the write failed, so its absence shows that the tool removed it
    // again.
    EXPECT_FALSE(testsupport::exists("p.pkt"));

    // An existing packet gets its old tail and length back when the message and its end marker
    // (one write) could not be written: clean, continued after a cut message, and with bytes
    // after the marker (cut away before the write).
    for (const std::string& original :
         {kHeaderTo2 + hex("00 00"), kHeaderTo2 + kNetmailBytes + kNetmailBytes.substr(0, 9),
          kHeaderTo2 + kNetmailBytes + hex("00 00 de ad be ef")}) {
        // Rewritten for each original, so that a round does not depend on what the previous one
        // left.
        writeFile("p.pkt", original);
        platform::injectFault({platform::FaultOp::Write, 1, 28, "p.pkt"});
        Posted write = post("p.pkt", kNetmailArgs, "x");
        // Cleared before the file is read back and before the next round writes its original.
        platform::clearFaults();
        EXPECT_EQ(write.status, 1);
        // Searched for and not compared whole, because a damaged original may bring a note on the
        // same stream.
        EXPECT_NE(
            write.err.find("tidepkt: cannot write p.pkt: errno=28 (No space left on device)\n"),
            std::string::npos);
        // Comparing all bytes catches a lost tail as well as a wrong length. In the third original
        // the message would start at 107, over the marker, so the marker and the four bytes behind
        // it have to be put back.
        EXPECT_EQ(toHex(readFile("p.pkt")), toHex(original));
    }

    // A packet that cannot be read is reported as such, not as something that is no packet,
    // and is left as it was.
    const std::string packet = kHeaderTo2 + kNetmailBytes + hex("00 00");
    writeFile("p.pkt", packet);
    // The file is a valid packet here, so the failed read alone can be the reason for the refusal.
    platform::injectFault({platform::FaultOp::Read, 1, 5, "p.pkt"});
    Posted read = post("p.pkt", kNetmailArgs, "x");
    platform::clearFaults();
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(read.err, "tidepkt: cannot read p.pkt: errno=5 (Input/output error)\n");
    EXPECT_EQ(toHex(readFile("p.pkt")), toHex(packet));

    // p.pkt exists at this point, so the tool opens it, and the message says open where the first
    // case of this test says create.
    platform::injectFault({platform::FaultOp::Open, 1, 13, "p.pkt"});
    Posted open = post("p.pkt", kNetmailArgs, "x");
    platform::clearFaults();
    EXPECT_EQ(open.status, 1);
    EXPECT_EQ(open.err, "tidepkt: cannot open p.pkt: errno=13 (Permission denied)\n");
}

// Addresses copied with zone, point and domain: the message is from net/node, and the zones go
// into both pairs of zone words of the new packet's header (a side without one takes the
// other's).
TEST(TidepktPost, ZoneAddressesFillTheZoneWords) {
    testsupport::TempDir dir;
    const struct {
        // Pairs of option and value, with the two node addresses first: the trace below reads
        // entries 1 and 3, so a case needs at least four entries.
        std::vector<std::string> addresses;
        const char* zones; // the four bytes at 34 and again at 46
    } cases[] = {
        {{"--from-node", "2:104/1.3@fidonet", "--to-node", "104/9"}, "02 00 02 00"},
        {{"--from-node", "104/1", "--to-node", "2:104/9"}, "02 00 02 00"},
        {{"--from-node", "2:104/1", "--to-node", "3:104/9@othernet"}, "02 00 03 00"},
        {{"--from-node", "104/1", "--to-node", "104/9", "--packet-from", "21:104/1"},
         "15 00 15 00"},
        {{"--from-node", "104/1", "--to-node", "104/9.1"}, "00 00 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.addresses[1] + " " + c.addresses[3]);
        std::vector<std::string> args = c.addresses;
        args.insert(args.end(), {"--date", "05 Dec 90  14:03:07"});
        // The cases share one directory. Without this the second post would append to the first
        // packet and its header would keep the zones of the case before.
        std::remove("z.pkt");
        Posted p = post("z.pkt", args, "Hi\n");
        ASSERT_EQ(p.status, 0) << p.err;
        std::string bytes = readFile("z.pkt");
        std::string header = kHeaderTo2;
        // Byte 2 is the low byte of the destination node, which kHeaderTo2 has as 2.
        header[2] = 9; // to 104/9
        // Four bytes replace four, so the header keeps its 58 bytes and the second pair stays at
        // 46. Zones are stored low byte first: 21 is 15 00.
        header.replace(34, 4, hex(c.zones));
        header.replace(46, 4, hex(c.zones));
        EXPECT_EQ(toHex(bytes.substr(0, 58)), toHex(header));
        // The message bytes are the same in every case: zone, point and domain leave no trace in
        // them, and 2:104/1.3@fidonet is stored as plain 104/1.
        EXPECT_EQ(toHex(bytes.substr(58, kNetmailBytes.size())), toHex(kNetmailBytes));
    }
}

} // namespace
