// The body conversion of imported messages: line ends, breaks, kludges, filters, the size limit.
#include "gateway/importtext.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace gateway {
namespace {

using namespace std::string_literals;

using testsupport::TempDir;

// Converts `body` (the bytes behind it in the file follow as the next message) with `rules`.
struct Conversion {
    std::string text;
    bool ok = false;
    std::string console;
    int nextByte = -1; // what the packet gives after the conversion
};

// Runs one conversion end to end: the body goes into a real file, a packet reader opens it, and a
// BodySource wraps that reader. The optional settings are applied to the source before the
// conversion starts. An empty `replay` means that nothing is replayed.
Conversion convert(const std::string& body, const ImportTextRules& rules,
                   const std::string& replay = "", bool ended = false) {
    // Declared first so that it is destroyed last, after the file that is open inside the
    // directory.
    TempDir dir;
    testsupport::writeFile(dir.file("body"), body);
    int error = 0;
    platform::File file = platform::File::openRead(dir.file("body"), error);
    ftn::PacketReader reader(file);
    BodySource source(reader);
    if (!replay.empty()) source.replay(replay);
    if (ended) source.markEnded();
    platform::CapturingConsole out;
    Conversion result;
    result.ok = convertImportText(source, rules, out, result.text);
    result.console = out.out;
    // The source reads through this same reader, so the next byte shows exactly where the
    // conversion stopped. A test puts a recognisable byte behind the NUL and expects it here.
    result.nextByte = reader.get();
    return result;
}

// Rules for a configured area: `deadLetter` and `attribute` keep their defaults. With an empty
// recipient no "To:" line is written.
ImportTextRules area(std::int16_t flags = 0, std::string recipient = "") {
    ImportTextRules rules;
    rules.areaFlags = flags;
    rules.recipient = std::move(recipient);
    return rules;
}

ImportTextRules deadLetter(std::uint16_t attribute, std::string recipient) {
    ImportTextRules rules;
    rules.deadLetter = true;
    rules.attribute = attribute;
    rules.recipient = std::move(recipient);
    // Both filter bits are set on purpose. DeadLetterKeepsAll depends on this: it shows that a
    // dead letter keeps even the lines these bits drop in a configured area.
    rules.areaFlags = 3;
    return rules;
}

TEST(ImportText, RecipientLineThenBodyThenCtrlZ) {
    // The `s` suffix keeps the NUL and the X in the string. As a plain literal the body would end
    // at the NUL when converted to std::string.
    auto r = convert("Hello\rWorld\r\0X"s, area(0, "Sysop"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "To: Sysop\r\nHello\r\nWorld\r\n\x1A");
    EXPECT_EQ(r.nextByte, 'X'); // stops right behind the NUL
}

// `body` is given without its closing NUL, which the test adds. `expected` includes the final
// Ctrl-Z.
struct LineCase {
    const char* name;
    std::string body;
    std::string expected;
};

class ImportLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ImportLines, Converts) {
    auto r = convert(GetParam().body + std::string(1, '\0'), area());
    EXPECT_TRUE(r.ok);
    // Compared as hex so that a failure shows the control bytes, which would be invisible or
    // garbled as text.
    EXPECT_EQ(testsupport::toHex(r.text), testsupport::toHex(GetParam().expected));
}

std::string repeat(char c, std::size_t n) {
    return std::string(n, c);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportLines,
    ::testing::Values(
        LineCase{"BareLfIsSoftEnd", "a\nb\r", "a\x01\r\nb\r\n\x1A"},
        LineCase{"CrLfIsOneEnd", "a\r\nb", "a\r\nb\x1A"},
        LineCase{"SoftCrBreaks", "a\x8D\nb\r", "a\x01\r\nb\r\n\x1A"},
        LineCase{"SecondBareLfDropped", "a\n\nb\r", "a\x01\r\nb\r\n\x1A"},
        LineCase{"LastLineWithoutEnd", "x\ry", "x\r\ny\x1A"}, LineCase{"EmptyBody", "", "\x1A"},
        LineCase{"BodyEndingInCtrlZ", "x\x1A", "x\x1A"},
        LineCase{"KludgeMadeVisible", "\x01MSGID: 1/2 3\r", "^aMSGID: 1/2 3\r\n\x1A"},
        LineCase{"KludgeInBrokenLineStays",
                 "\x01"
                 "a\x8D",
                 "\x01"
                 "a\x01\r\n\x1A"},
        // 200 characters without blanks: 162, broken, then the other 38.
        LineCase{"LongLineWithoutBlanks", repeat('x', 200) + "\r",
                 repeat('x', 162) + "\x01\r\n" + repeat('x', 38) + "\r\n\x1A"},
        // Blanks at 50 and 90: the wrap happens at the first blank at position 81 or later.
        LineCase{"WordWrapAtFirstBlankBeyond80",
                 repeat('a', 49) + " " + repeat('b', 39) + " " + repeat('c', 10) + "\r",
                 repeat('a', 49) + " " + repeat('b', 39) + " \x01\r\n" + repeat('c', 10) +
                     "\r\n\x1A"},
        // A blank exactly at position 80 does not wrap; the one at 81 does.
        LineCase{"BlankAt80NoWrap", repeat('a', 79) + " b \r",
                 repeat('a', 79) + " b \x01\r\n\r\n\x1A"},
        // A blank as the 162nd character is kept as the last of the broken line.
        LineCase{"BlankAt162EndsTheBrokenLine", repeat('a', 161) + " b\r",
                 repeat('a', 161) + " \x01\r\nb\r\n\x1A"},
        // A line end right at the limit: the 162-character line is broken, then ends empty.
        LineCase{"LineEndAfter162", repeat('a', 162) + "\rb\r",
                 repeat('a', 162) + "\x01\r\n\r\nb\r\n\x1A"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FilterCase {
    const char* name;
    ImportTextRules rules;
    std::string expected;
};

class ImportFilters : public ::testing::TestWithParam<FilterCase> {};

// Two lines are near misses that must survive every filter: " * Origin:NoBlank" lacks the blank
// after the colon, and "seen-by" is in lower case. The literal is split before "EID" because E is
// a hex digit and would become part of the \x01 escape; the P of "PATH" is not one.
const std::string CONTROL_LINES = "Hi\rSEEN-BY: 1/2\r\x01PATH: 1/2\r\x01"
                                  "EID: x\r * Origin: Here (1/2)\r"
                                  " * Origin:NoBlank\rseen-by: 3\r\0"s;

TEST_P(ImportFilters, DropsConfiguredLines) {
    auto r = convert(CONTROL_LINES, GetParam().rules);
    EXPECT_EQ(r.text, GetParam().expected);
}

// Bit 1 drops the SEEN-BY, PATH and EID lines, bit 2 drops the Origin line, and 3 drops all four.
// Lines that stay are also converted, so a kept kludge shows as "^a".
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportFilters,
    ::testing::Values(
        FilterCase{"None", area(0),
                   "Hi\r\nSEEN-BY: 1/2\r\n^aPATH: 1/2\r\n^aEID: x\r\n * Origin: Here (1/2)\r\n"
                   " * Origin:NoBlank\r\nseen-by: 3\r\n\x1A"},
        FilterCase{"PathLines", area(1),
                   "Hi\r\n * Origin: Here (1/2)\r\n * Origin:NoBlank\r\nseen-by: 3\r\n\x1A"},
        FilterCase{"Origin", area(2),
                   "Hi\r\nSEEN-BY: 1/2\r\n^aPATH: 1/2\r\n^aEID: x\r\n * Origin:NoBlank\r\n"
                   "seen-by: 3\r\n\x1A"},
        FilterCase{"Both", area(3), "Hi\r\n * Origin:NoBlank\r\nseen-by: 3\r\n\x1A"},
        FilterCase{"DeadLetterKeepsAll", deadLetter(0, ""),
                   "Hi\r\nSEEN-BY: 1/2\r\n^aPATH: 1/2\r\n^aEID: x\r\n * Origin: Here (1/2)\r\n"
                   " * Origin:NoBlank\r\nseen-by: 3\r\n\x1A"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImportText, DroppedLineIsTracedWithItsLineEnd) {
    ImportTextRules rules = area(1);
    rules.trace = true;
    auto r = convert("SEEN-BY: 1/2\rok\r\0"s, rules);
    // The dropped line is shown behind "deleted " with the CR LF it would have had in the text.
    // The kept line is echoed too, without a prefix.
    EXPECT_EQ(r.console, "deleted SEEN-BY: 1/2\r\nok\r\n");
}

// With a recipient, a dead letter gets a second line naming the set attribute bits, lowest first:
// 0x0003 gives " *P *CUT". With no bits set the line is still written, but empty. 0xB812 has six
// bits set (0x0002, 0x0010, 0x0800, 0x1000, 0x2000, 0x8000) and gives six words.
TEST(ImportText, DeadLetterMarkerLine) {
    EXPECT_EQ(convert(std::string(1, '\0'), deadLetter(0x0003, "Sysop @170/1")).text,
              "To: Sysop @170/1\r\n *P *CUT\r\n\x1A");
    EXPECT_EQ(convert(std::string(1, '\0'), deadLetter(0, "Sysop")).text, "To: Sysop\r\n\r\n\x1A");
    EXPECT_EQ(convert(std::string(1, '\0'), deadLetter(0xB812, "S")).text,
              "To: S\r\n *CUT *ATT *REQ *Return Receipt Requested *IS Return Receipt"
              " *File Update Request\r\n\x1A");
    // No recipient: neither line.
    EXPECT_EQ(convert("x\r\0"s, deadLetter(0x0003, "")).text, "x\r\n\x1A");
}

TEST(ImportText, ConfiguredAreaHasNoMarkerLine) {
    ImportTextRules rules = area(0, "All");
    // The same attribute that gives " *P *CUT" in a dead letter must leave no trace here, because
    // `deadLetter` is not set.
    rules.attribute = 0x0003;
    EXPECT_EQ(convert(std::string(1, '\0'), rules).text, "To: All\r\n\x1A");
}

// "To: " + 3 + CR LF = 9 bytes, then lines of 100 + CR LF.
std::string bodyOfSize(std::size_t total) {
    std::string body;
    std::size_t size = 9;
    // Each full line is 101 bytes in the body but 102 in the text, since CR becomes CR LF. Its
    // only blank is at position 61, too early to cause a wrap that would add bytes.
    while (size + 102 <= total) {
        body += repeat('x', 60) + " " + repeat('y', 39) + "\r";
        size += 102;
    }
    // A last line needs at least one character besides its CR LF. With one or two bytes left over
    // nothing is added, so `total` must leave either none or at least three.
    if (total > size + 2) body += repeat('z', total - size - 2) + "\r";
    return body;
}

TEST(ImportText, ExactlyTheLimitIsAccepted) {
    auto r = convert(bodyOfSize(IMPORT_TEXT_LIMIT) + std::string(1, '\0') + "N", area(0, "Bob"));
    EXPECT_TRUE(r.ok);
    // The limit covers the text alone; the closing Ctrl-Z comes on top of it.
    EXPECT_EQ(r.text.size(), IMPORT_TEXT_LIMIT + 1);
    EXPECT_EQ(r.text.back(), '\x1A');
    EXPECT_EQ(r.console, "");
    EXPECT_EQ(r.nextByte, 'N');
}

TEST(ImportText, OneByteBeyondTheLimitIsTooBig) {
    auto r = convert(bodyOfSize(IMPORT_TEXT_LIMIT + 1) + "more\r" + std::string(1, '\0'),
                     area(0, "Bob"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.console, "Message too big\n");
    // What was gathered, with its Ctrl-Z; the refused line is not in it.
    EXPECT_LT(r.text.size(), IMPORT_TEXT_LIMIT + 1);
    EXPECT_EQ(r.text.back(), '\x1A');
    // The rest of the message is not read: the byte after the refused line is still there.
    EXPECT_EQ(r.nextByte, 'm');
}

TEST(ImportText, BrokenLinesCountTowardsTheLimit) {
    // Lines of 162 characters broken without CR: 165 bytes each.
    std::string body = repeat('q', 165 * 200);
    // The body is 33000 bytes without a blank or CR, so each 162 characters cost three more for
    // the break. The 203 full pieces alone would give 203 x 165 = 33495 bytes.
    auto r = convert(body + std::string(1, '\0'), area());
    EXPECT_FALSE(r.ok);
    EXPECT_LE(r.text.size(), IMPORT_TEXT_LIMIT + 1);
}

TEST(ImportText, ReplayedFirstLineComesFirst) {
    // A dead letter: the first line already read is given again, then the packet's bytes.
    auto r = convert("rest\r\0"s, deadLetter(0, ""), "first\r");
    EXPECT_EQ(r.text, "first\r\nrest\r\n\x1A");
    // A first line that ended at the NUL: nothing after it is read.
    auto e = convert("next message", deadLetter(0, ""), "only\0"s);
    // There is no CR LF before the Ctrl-Z because the replayed line had no CR before its NUL.
    EXPECT_EQ(e.text, "only\x1A");
    EXPECT_EQ(e.nextByte, 'n');
}

TEST(ImportText, LfOfTheAreaLinesCrLfIsNoLineEnd) {
    TempDir dir;
    testsupport::writeFile(dir.file("body"), "\nText\r\0"s);
    int error = 0;
    platform::File file = platform::File::openRead(dir.file("body"), error);
    ftn::PacketReader reader(file);
    BodySource source(reader);
    // Tells the source that the byte before the body was a CR, so the leading LF is the second
    // half of a CR LF. Without it this would be a bare LF, which counts as a soft line end.
    // `convert` has no parameter for this, hence the setup by hand.
    source.setPreceding('\r');
    platform::CapturingConsole out;
    std::string text;
    EXPECT_TRUE(convertImportText(source, area(), out, text));
    EXPECT_EQ(text, "Text\r\n\x1A");
}

// An ended source still gets its recipient line and Ctrl-Z, but not one byte is taken from the
// packet.
TEST(ImportText, EndedBodyReadsNothing) {
    auto r = convert("next message", area(0, "X"), "", true);
    EXPECT_EQ(r.text, "To: X\r\n\x1A");
    EXPECT_EQ(r.nextByte, 'n');
}

TEST(ImportText, BodyLongerThanTheReadBufferIsConvertedWhole) {
    // 100 KB of dropped SEEN-BY lines between two kept ones: the reader refills its 64 KB
    // buffer in the middle of the body, and the conversion stops right behind the NUL.
    std::string seenBy;
    while (seenBy.size() < 100000)
        seenBy += "SEEN-BY: 104/1 100 200 300 400 500 600 700 800 900\r";
    auto r = convert("first\r" + seenBy + "last\r" + std::string(1, '\0') + "N",
                     area(AREA_DROP_PATH_LINES));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "first\r\nlast\r\n\x1A");
    EXPECT_EQ(r.nextByte, 'N');
}

// A file that stops without a NUL is not an error: the text so far is kept and closed like a
// complete message.
TEST(ImportText, EndOfFileEndsTheBody) {
    auto r = convert("cut off", area());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "cut off\x1A");
}

TEST(ImportText, AppendTextLineAdvancesPosition) {
    std::string buffer;
    std::size_t position = 0;
    appendTextLine(buffer, "Joe", position);
    appendTextLine(buffer, "01 Jan 90  10:00:00", position);
    EXPECT_EQ(buffer, "Joe\r\n01 Jan 90  10:00:00\r\n");
    EXPECT_EQ(position, 26u);
}

} // namespace
} // namespace gateway
