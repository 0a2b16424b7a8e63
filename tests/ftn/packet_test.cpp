// Packet format: header and message bytes as written, reading with the field limits, cut and
// damaged packets, appending over the end marker and the test-mode dumps.
#include "ftn/packet.h"
#include "platform/console.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "tests/support/packets.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// 104/1 to 104/9, 25 Dec 1990 13:05:59 (month stored as 11).
const char* const kHeaderHex =
    "01 00 09 00 c6 07 0b 00 19 00 0d 00 05 00 3b 00 00 00 02 00 68 00 68 00 2c"
    " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    " 00 00 00";

// A message from 104/9 to 104/1, attribute 0x8011, cost 0x1234, to "", from "Bo", subject "Hi",
// text "Hello\r".
const char* const kMessageHex =
    "02 00 09 00 01 00 68 00 68 00 11 80 34 12"
    " 32 35 20 44 65 63 20 39 30 20 20 31 33 3a 30 35 3a 35 39 00" // "25 Dec 90  13:05:59"
    " 00"                                                          // to
    " 42 6f 00"                                                    // from "Bo"
    " 48 69 00"                                                    // subject "Hi"
    " 48 65 6c 6c 6f 0d 00";                                       // text

platform::TimeParts december() {
    return {1990, 12, 25, 13, 5, 59};
}

// One message built from raw fields (the reader tests need fields of any length).
std::string rawMessage(const std::string& dateTime, const std::string& to, const std::string& from,
                       const std::string& subject, const std::string& text) {
    testsupport::MessageFields m = testsupport::message({104, 9}, {104, 1}, text);
    m.dateTime = dateTime;
    m.to = to;
    m.from = from;
    m.subject = subject;
    return testsupport::buildMessage(m);
}

std::string header() {
    return hex(kHeaderHex);
}
std::string marker() {
    return std::string(2, '\0');
}

platform::File openPacket(const std::string& name) {
    int error = 0;
    platform::File f = platform::File::openReadWrite(name, error);
    EXPECT_TRUE(f.isOpen()) << name << " errno=" << error;
    return f;
}

TEST(PacketHeader, WrittenBytes) {
    auto h = ftn::makePacketHeader({104, 1}, {104, 9}, december());
    auto bytes = ftn::encodePacketHeader(h);
    EXPECT_EQ(toHex(std::string(bytes.begin(), bytes.end())), toHex(header()));

    // January is month 0; negative numbers are two's complement words.
    platform::TimeParts january{2024, 1, 1, 0, 0, 0};
    auto j = ftn::encodePacketHeader(ftn::makePacketHeader({-1, 300}, {-2, 0x7fff}, january));
    EXPECT_EQ(
        toHex(std::string(j.begin(), j.begin() + 26)),
        toHex(
            hex("2c 01 ff 7f e8 07 00 00 01 00 00 00 00 00 00 00 00 00 02 00 ff ff fe ff 2c 00")));
}

TEST(PacketHeader, DecodedWithoutValidationAndEncodedBack) {
    std::string bytes;
    for (int i = 0; i < 58; ++i)
        bytes.push_back(static_cast<char>(0x80 + i));
    auto h = ftn::decodePacketHeader(reinterpret_cast<const std::uint8_t*>(bytes.data()), 58);
    EXPECT_EQ(h.origNode, static_cast<std::int16_t>(0x8180));
    EXPECT_EQ(h.destNet, static_cast<std::int16_t>(0x9796));
    EXPECT_EQ(h.packetType, static_cast<std::int16_t>(0x9392));
    EXPECT_EQ(h.productCode, 0x98);
    EXPECT_EQ(h.rest[0], 0x99);
    EXPECT_EQ(h.rest[32], 0xb9);
    auto again = ftn::encodePacketHeader(h);
    EXPECT_EQ(toHex(std::string(again.begin(), again.end())), toHex(bytes));
}

TEST(PacketHeader, MissingBytesReadAsZero) {
    std::string bytes(58, '\x55');
    auto h = ftn::decodePacketHeader(reinterpret_cast<const std::uint8_t*>(bytes.data()), 9);
    EXPECT_EQ(h.origNode, 0x5555);
    EXPECT_EQ(h.month, 0x5555);
    EXPECT_EQ(h.day, 0x0055); // byte 9 is missing
    EXPECT_EQ(h.hour, 0);
    EXPECT_EQ(h.destNet, 0);
    EXPECT_EQ(h.productCode, 0);
    EXPECT_EQ(h.rest[32], 0);

    // The same through the packet reader on a file shorter than a header.
    TempDir dir;
    writeFile("short.pkt", header().substr(0, 10));
    platform::File f = openPacket("short.pkt");
    ftn::PacketReader reader(f);
    std::uint8_t buffer[ftn::PACKET_HEADER_SIZE];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    EXPECT_EQ(reader.read(buffer, sizeof buffer), 10u);
    auto d = ftn::decodePacketHeader(buffer, sizeof buffer);
    EXPECT_EQ(d.origNode, 1);
    EXPECT_EQ(d.year, 1990);
    EXPECT_EQ(d.day, 25);
    EXPECT_EQ(d.hour, 0);
    EXPECT_EQ(d.productCode, 0);
    EXPECT_EQ(ftn::readMessageType(reader), 0); // past the end: the packet is finished
}

TEST(PackedMessage, WrittenBytes) {
    ftn::PackedMessageHeader h;
    h.origNode = 9;
    h.destNode = 1;
    h.origNet = 104;
    h.destNet = 104;
    h.attribute = ftn::ATTR_FILE_UPDATE_REQ | ftn::ATTR_FILE_ATTACHED | ftn::ATTR_PRIVATE;
    h.cost = 0x1234;
    std::string out;
    ftn::appendMessageHeader(out, h);
    ftn::appendField(out, "25 Dec 90  13:05:59");
    ftn::appendField(out, "");
    ftn::appendField(out, "Bo");
    ftn::appendField(out, "Hi");
    ftn::appendField(out, "Hello\r");
    EXPECT_EQ(toHex(out), toHex(hex(kMessageHex)));
}

// Reads every message of an open packet the way the tossers do: type word, fields, text.
struct ReadResult {
    std::vector<ftn::PackedMessage> messages;
    std::vector<std::string> texts;
    std::uint16_t lastType = 0;
    bool endedEarly = false; // the reader's word on the packet after the loop
};

ReadResult readAll(const std::string& name, std::size_t textLimit = 32000) {
    ReadResult r;
    platform::File f = openPacket(name);
    ftn::PacketReader reader(f);
    std::uint8_t h[ftn::PACKET_HEADER_SIZE];
    reader.read(h, sizeof h);
    while ((r.lastType = ftn::readMessageType(reader)) == ftn::MESSAGE_TYPE) {
        ftn::PackedMessage m;
        ftn::readMessageFields(reader, m);
        std::string text;
        ftn::readText(reader, text, textLimit);
        r.messages.push_back(m);
        r.texts.push_back(text);
    }
    r.endedEarly = reader.endedEarly();
    return r;
}

TEST(PackedMessage, ReadFromHexBytes) {
    TempDir dir;
    writeFile("a.pkt", header() + hex(kMessageHex) + marker());
    ReadResult r = readAll("a.pkt");
    ASSERT_EQ(r.messages.size(), 1u);
    const ftn::PackedMessage& m = r.messages[0];
    EXPECT_EQ(m.header.messageType, 2);
    EXPECT_EQ(m.header.origNet, 104);
    EXPECT_EQ(m.header.origNode, 9);
    EXPECT_EQ(m.header.destNet, 104);
    EXPECT_EQ(m.header.destNode, 1);
    EXPECT_EQ(m.header.attribute, 0x8011);
    EXPECT_EQ(m.header.cost, 0x1234);
    EXPECT_EQ(m.dateTime, "25 Dec 90  13:05:59");
    EXPECT_EQ(m.toUserName, "");
    EXPECT_EQ(m.fromUserName, "Bo");
    EXPECT_EQ(m.subject, "Hi");
    EXPECT_EQ(r.texts[0], "Hello\r");
    EXPECT_EQ(r.lastType, 0);
}

TEST(PackedMessage, ReaderLimitsConsumeTheWholeField) {
    TempDir dir;
    const std::string date(25, 'D'), to(90, 'T'), from(85, 'F'), subject(72, 'S');
    std::string second = rawMessage("01 Jan 91  00:00:00", std::string(80, 't'),
                                    std::string(80, 'f'), std::string(60, 's'), "next");
    writeFile("limits.pkt",
              header() + rawMessage(date, to, from, subject, "body") + second + marker());
    ReadResult r = readAll("limits.pkt");
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0].dateTime, date.substr(0, 19));
    EXPECT_EQ(r.messages[0].toUserName, to.substr(0, 80));
    EXPECT_EQ(r.messages[0].fromUserName, from.substr(0, 80));
    EXPECT_EQ(r.messages[0].subject, subject.substr(0, 60));
    EXPECT_EQ(r.texts[0], "body");
    // Fields exactly at their limits are kept whole, and the message after is found.
    EXPECT_EQ(r.messages[1].dateTime, "01 Jan 91  00:00:00");
    EXPECT_EQ(r.messages[1].toUserName, std::string(80, 't'));
    EXPECT_EQ(r.messages[1].fromUserName, std::string(80, 'f'));
    EXPECT_EQ(r.messages[1].subject, std::string(60, 's'));
    EXPECT_EQ(r.texts[1], "next");
    EXPECT_EQ(r.lastType, 0);
}

TEST(PackedMessage, HugeFieldsAreCutAndSkipped) {
    TempDir dir;
    // A 100 KB subject crosses the reader's buffer; a 40000-character text is cut to the limit.
    std::string first = rawMessage("d", "to", "from", std::string(100000, 'S'), "T");
    std::string second = rawMessage("d2", "to2", "from2", "second", std::string(40000, 'x'));
    std::string third = rawMessage("d3", "", "", "third", "");
    writeFile("huge.pkt", header() + first + second + third + marker());
    ReadResult r = readAll("huge.pkt");
    ASSERT_EQ(r.messages.size(), 3u);
    EXPECT_EQ(r.messages[0].subject, std::string(60, 'S'));
    EXPECT_EQ(r.texts[0], "T");
    EXPECT_EQ(r.messages[1].subject, "second");
    EXPECT_EQ(r.texts[1], std::string(32000, 'x'));
    EXPECT_EQ(r.messages[2].subject, "third");
    EXPECT_EQ(r.messages[2].toUserName, "");
    EXPECT_EQ(r.texts[2], "");
    EXPECT_EQ(r.lastType, 0);
}

TEST(PackedMessage, CutPacketsEndCleanly) {
    TempDir dir;
    std::string whole = rawMessage("25 Dec 90  13:05:59", "To", "From", "Subject", "Text\r");
    // Every cut inside the message: the fields read so far hold what was there, nothing crashes,
    // and the next type word reads as the end of the packet.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        writeFile("cut.pkt", header() + whole.substr(0, cut));
        ReadResult r = readAll("cut.pkt");
        EXPECT_EQ(r.lastType, 0) << cut;
        // Half a type word is no message.
        EXPECT_EQ(r.messages.size(), cut >= 2 ? 1u : 0u) << cut;
        // Only a cut inside the message is one: a packet may stop after its last message,
        // without its end marker or with half of it.
        EXPECT_EQ(r.endedEarly, cut >= 2 && cut < whole.size()) << cut;
        if (!r.messages.empty()) {
            EXPECT_LE(r.messages[0].subject.size(), 7u);
            EXPECT_EQ(r.messages[0].subject,
                      std::string("Subject").substr(0, r.messages[0].subject.size()));
        }
    }
    // A string without its NUL at the end of the file.
    writeFile("nonul.pkt", header() + hex("02 00 09 00 01 00 68 00 68 00 00 00 00 00") + "25 Dec");
    ReadResult r = readAll("nonul.pkt");
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].dateTime, "25 Dec");
    EXPECT_EQ(r.messages[0].toUserName, "");
    EXPECT_EQ(r.texts[0], "");
    EXPECT_TRUE(r.endedEarly);
}

TEST(PackedMessage, TypeWordsOtherThanTwo) {
    TempDir dir;
    for (const char* type : {"01 00", "ff ff", "03 00", "00 02"}) {
        writeFile("t.pkt", header() + hex(kMessageHex) + hex(type) + hex(kMessageHex));
        ReadResult r = readAll("t.pkt");
        EXPECT_EQ(r.messages.size(), 1u) << type;
        std::string bytes = hex(type);
        EXPECT_EQ(r.lastType, static_cast<unsigned char>(bytes[0]) |
                                  (static_cast<unsigned char>(bytes[1]) << 8));
    }
}

TEST(PacketReader, ReadErrorIsReported) {
    TempDir dir;
    writeFile("e.pkt", header() + hex(kMessageHex) + marker());
    platform::injectFault({platform::FaultOp::Read, 1, EIO, "e.pkt", -1});
    platform::File f = openPacket("e.pkt");
    ftn::PacketReader reader(f);
    EXPECT_EQ(ftn::readMessageType(reader), 0);
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(reader.error(), EIO);
    EXPECT_EQ(reader.get(), -1);
    platform::clearFaults();
}

TEST(LocateAppendPoint, FindsWhereTheNextMessageGoes) {
    TempDir dir;
    const std::string m1 = hex(kMessageHex);
    const std::string m2 = rawMessage("25 Dec 90  13:05:59", "Sysop", "Bo", "Re: Hi", "Text\r");
    const long afterM1 = 58 + static_cast<long>(m1.size());
    const long afterM2 = afterM1 + static_cast<long>(m2.size());
    const struct {
        const char* name;
        std::string bytes;
        long expected;
    } cases[] = {
        {"header and end marker", header() + marker(), 58},
        {"header only", header(), 58},
        {"one message", header() + m1 + marker(), afterM1},
        {"two messages", header() + m1 + m2 + marker(), afterM2},
        {"end marker missing", header() + m1 + m2, afterM2},
        {"junk after the end marker", header() + m1 + marker() + m2, afterM1},
        {"one byte after the last message", header() + m1 + std::string(1, '\0'), afterM1},
        {"bad type word after a message", header() + m1 + hex("03 00") + m2, afterM1},
        {"shorter than a header", header().substr(0, 57), -1},
        {"empty file", "", -1},
    };
    for (const auto& c : cases) {
        writeFile("p.pkt", c.bytes);
        platform::File f = openPacket("p.pkt");
        EXPECT_EQ(ftn::locateAppendPoint(f), c.expected) << c.name;
    }
    // Cut anywhere in the second message (a run that was killed): continue after the first.
    for (std::size_t cut = 1; cut < m2.size(); ++cut) {
        writeFile("p.pkt", header() + m1 + m2.substr(0, cut));
        platform::File f = openPacket("p.pkt");
        EXPECT_EQ(ftn::locateAppendPoint(f), afterM1) << "cut at " << cut;
    }
}

TEST(LocateAppendPoint, LargePacketsAndReadErrors) {
    TempDir dir;
    // Messages across the reader's 64 KB buffer, one of them longer than the buffer.
    std::string body = header();
    for (int i = 0; i < 40; ++i)
        body += rawMessage("d", "to", "from", "s", std::string(3000, 't'));
    body += rawMessage("d", "to", "from", "s", std::string(70000, 'u'));
    const long expected = static_cast<long>(body.size());
    writeFile("big.pkt", body + marker() + "junk");
    {
        platform::File f = openPacket("big.pkt");
        EXPECT_EQ(ftn::locateAppendPoint(f), expected);
    }
    // A read error is never taken for the end of the packet, in the first buffer or a later one.
    for (int nth : {1, 2, 3}) {
        platform::injectFault({platform::FaultOp::Read, nth, EIO, "big.pkt", -1});
        platform::File f = openPacket("big.pkt");
        EXPECT_EQ(ftn::locateAppendPoint(f), ftn::APPEND_POINT_READ_ERROR) << nth;
        EXPECT_EQ(f.error(), EIO);
        platform::clearFaults();
    }
}

TEST(LocateAppendPoint, AppendingOverTheMarkerGrowsByTheMessageLength) {
    TempDir dir;
    const std::string m1 = hex(kMessageHex);
    const std::string m2 = rawMessage("25 Dec 90  13:05:59", "Sysop", "Bo", "Re: Hi", "Text\r");
    writeFile("00680009.HUT", header() + m1 + marker());
    {
        platform::File f = openPacket("00680009.HUT");
        long before = f.length();
        long at = ftn::locateAppendPoint(f);
        ASSERT_EQ(at, before - 2);
        ASSERT_TRUE(f.seek(at));
        ASSERT_TRUE(f.write(m2 + marker()));
        EXPECT_EQ(f.length(), before + static_cast<long>(m2.size()));
    }
    EXPECT_EQ(toHex(readFile("00680009.HUT")), toHex(header() + m1 + m2 + marker()));
    ReadResult r = readAll("00680009.HUT");
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[1].subject, "Re: Hi");
}

// The appender against every state a packet file can be found in: each ends as the packet with
// the new message after its last complete one and the end marker, and nothing after.
TEST(PacketAppender, AppendsAfterTheLastCompleteMessage) {
    TempDir dir;
    const std::string m1 = hex(kMessageHex);
    const std::string m2 = rawMessage("25 Dec 90  13:05:59", "Sysop", "Bo", "Re: Hi", "Text\r");
    const struct {
        const char* name;
        bool exists;
        std::string before;
        std::string after;
    } cases[] = {
        {"missing file", false, "", header() + m2 + marker()},
        {"empty file", true, "", header() + m2 + marker()},
        {"stub shorter than a header", true, header().substr(0, 20), header() + m2 + marker()},
        {"header only", true, header(), header() + m2 + marker()},
        {"header and marker", true, header() + marker(), header() + m2 + marker()},
        {"clean packet", true, header() + m1 + marker(), header() + m1 + m2 + marker()},
        {"no end marker", true, header() + m1, header() + m1 + m2 + marker()},
        {"one byte of marker", true, header() + m1 + hex("00"), header() + m1 + m2 + marker()},
        // Not after the last two bytes: a cut message and bytes after the marker are replaced.
        {"cut message", true, header() + m1 + m1.substr(0, 30), header() + m1 + m2 + marker()},
        {"bytes after the marker", true, header() + m1 + marker() + "junk",
         header() + m1 + m2 + marker()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::deleteFile("P.PKT");
        if (c.exists) writeFile("P.PKT", c.before);
        ftn::PacketAppender packet;
        ASSERT_EQ(packet.open("P.PKT", header()), 0);
        ASSERT_EQ(packet.write(m2, true), 0);
        EXPECT_EQ(packet.appendPoint(), static_cast<long>(c.after.size() - 2));
        ASSERT_EQ(packet.close(), 0);
        EXPECT_EQ(toHex(readFile("P.PKT")), toHex(c.after));
        testsupport::ParsedPacket p = testsupport::parsePacket(readFile("P.PKT"));
        EXPECT_TRUE(p.whole()) << p.problem;
        ASSERT_FALSE(p.messages.empty());
        EXPECT_EQ(p.messages.back().subject, "Re: Hi");
    }
}

TEST(PacketAppender, WritesWithoutMarkerThenWithIt) {
    TempDir dir;
    const std::string m1 = hex(kMessageHex);
    writeFile("P.PKT", header() + marker() + std::string(200, 'x'));
    ftn::PacketAppender packet;
    ASSERT_EQ(packet.openExisting("P.PKT"), 0);
    EXPECT_TRUE(packet.holdsHeader());
    EXPECT_EQ(packet.openedLength(), 260);
    EXPECT_EQ(packet.appendPoint(), 58);
    // The file is not changed until the first write; then what followed the append point goes.
    EXPECT_EQ(readFile("P.PKT").size(), 260u);
    ASSERT_EQ(packet.write(m1.substr(0, 10), false), 0);
    EXPECT_EQ(toHex(readFile("P.PKT")), toHex(header() + m1.substr(0, 10)));
    ASSERT_EQ(packet.write(m1.substr(10), false), 0);
    ASSERT_EQ(packet.write("", true), 0);
    ASSERT_EQ(packet.write("", true), 0); // the marker is there already: nothing to write
    ASSERT_EQ(packet.close(), 0);
    EXPECT_EQ(toHex(readFile("P.PKT")), toHex(header() + m1 + marker()));

    // A file whose end the caller knows is taken at its word when the length agrees...
    ASSERT_EQ(packet.openExisting("P.PKT", static_cast<long>(header().size() + m1.size())), 0);
    EXPECT_EQ(packet.appendPoint(), static_cast<long>(header().size() + m1.size()));
    packet.close();
    // ... and searched when it does not.
    ASSERT_EQ(packet.openExisting("P.PKT", 58), 0);
    EXPECT_EQ(packet.appendPoint(), static_cast<long>(header().size() + m1.size()));
    packet.close();

    EXPECT_EQ(packet.openExisting("MISSING.PKT"), ENOENT);
    EXPECT_FALSE(packet.readFailed());
    EXPECT_FALSE(packet.isOpen());
}

// After a write that failed part of the way (a full disk leaves some of its bytes behind), the
// packet is cut back to its last whole message and ends with its marker; a packet whose header
// never got written becomes a header and a marker.
TEST(PacketAppender, CutBackAfterAFailedWrite) {
    TempDir dir;
    const std::string m1 = hex(kMessageHex);
    for (bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "existing packet" : "new packet");
        platform::deleteFile("P.PKT");
        if (existing) writeFile("P.PKT", header() + m1 + marker());
        ftn::PacketAppender packet;
        ASSERT_EQ(packet.open("P.PKT", header()), 0);
        platform::injectFault({platform::FaultOp::Write, 1, ENOSPC, "P.PKT"});
        EXPECT_EQ(packet.write(m1 + m1, false), ENOSPC);
        platform::clearFaults();
        {
            // What the failed write left on the disk.
            int error = 0;
            platform::File raw = platform::File::openAppend("P.PKT", error);
            ASSERT_TRUE(raw.write(m1.substr(0, 17)));
        }
        ASSERT_EQ(packet.cutBack(), 0);
        ASSERT_EQ(packet.close(), 0);
        std::string expected = existing ? header() + m1 + marker() : header() + marker();
        EXPECT_EQ(toHex(readFile("P.PKT")), toHex(expected));
    }
}

TEST(PacketAppender, ReadErrorsLeaveTheFileAlone) {
    TempDir dir;
    const std::string bytes = header() + hex(kMessageHex) + marker();
    writeFile("P.PKT", bytes);
    platform::injectFault({platform::FaultOp::Read, 1, EIO, "P.PKT"});
    ftn::PacketAppender packet;
    EXPECT_EQ(packet.open("P.PKT", header()), EIO);
    platform::clearFaults();
    EXPECT_TRUE(packet.readFailed());
    EXPECT_FALSE(packet.isOpen());
    EXPECT_EQ(toHex(readFile("P.PKT")), toHex(bytes));

    platform::injectFault({platform::FaultOp::Open, 1, EACCES, "P.PKT"});
    EXPECT_EQ(packet.open("P.PKT", header()), EACCES);
    platform::clearFaults();
    EXPECT_FALSE(packet.readFailed());
    EXPECT_EQ(toHex(readFile("P.PKT")), toHex(bytes));
}

TEST(Dumps, TestModeLines) {
    platform::CapturingConsole out;
    auto h = ftn::makePacketHeader({104, 9}, {104, 1}, december());
    ftn::printPacketHeader(out, h);
    EXPECT_EQ(out.out, "orig_node=104/9\n"
                       "dest_node=104/1\n"
                       "packet date=1990/11/25\n"
                       "packet time=13:05:59\n"
                       "baud=0\n"
                       "packet_type=2\n"
                       "product_code=44\n");

    out.out.clear();
    ftn::PackedMessage m;
    m.header.origNet = 104;
    m.header.origNode = 9;
    m.header.destNet = -1;
    m.header.destNode = 1;
    m.header.attribute = 0x8011;
    m.header.cost = 7;
    m.dateTime = "25 Dec 90  13:05:59";
    ftn::printMessageHeaderLine(out, m);
    EXPECT_EQ(out.out,
              "ID=2\norig =(104/9)  dest =(-1/1)Attr=8011Cost=7datetime=25 Dec 90  13:05:59\n");
}

} // namespace

namespace {

// The tests' own packet builder and reader agree with the format as these tests spell it in hex,
// and with ftn's encoder: two independent layouts of the same bytes.
TEST(TestPackets, BuilderMatchesTheHexAndTheEncoder) {
    EXPECT_EQ(toHex(testsupport::buildPacketHeader(testsupport::header({104, 1}, {104, 9}))),
              toHex(header()));
    auto encoded = ftn::encodePacketHeader(ftn::makePacketHeader({104, 1}, {104, 9}, december()));
    EXPECT_EQ(toHex(std::string(encoded.begin(), encoded.end())), toHex(header()));

    testsupport::MessageFields m = testsupport::message({104, 9}, {104, 1}, "Hello\r");
    m.attribute = 0x8011;
    m.cost = 0x1234;
    m.to = "";
    m.from = "Bo";
    EXPECT_EQ(toHex(testsupport::buildMessage(m)), toHex(hex(kMessageHex)));
}

TEST(TestPackets, ReaderTakesPacketsApart) {
    testsupport::MessageFields m1 = testsupport::message({104, 9}, {104, 1}, "One\r");
    testsupport::MessageFields m2 = testsupport::message({-1, 2}, {3, -4}, "Two\r");
    m2.attribute = 0xffff;
    const std::string whole =
        testsupport::buildPacket(testsupport::header({104, 9}, {104, 1}), {m1, m2});
    testsupport::ParsedPacket p = testsupport::parsePacket(whole);
    EXPECT_TRUE(p.whole()) << p.problem;
    EXPECT_EQ(p.header.orig, (testsupport::Node{104, 9}));
    EXPECT_EQ(p.header.month, 11);
    EXPECT_EQ(p.header.productCode, 44);
    EXPECT_EQ(p.messages, (std::vector<testsupport::MessageFields>{m1, m2}));

    const struct {
        std::string bytes;
        std::string problem;
        std::size_t messages;
    } damaged[] = {
        {whole.substr(0, 57), "short header (57 bytes)", 0},
        {whole.substr(0, whole.size() - 2), "end marker missing at offset 162", 2},
        {whole.substr(0, whole.size() - 3), "cut message at offset 110", 1},
        {whole + "x", "1 bytes after the end marker", 2},
        {header() + hex("03 00"), "bad message type 3 at offset 58", 0},
    };
    for (const auto& d : damaged) {
        testsupport::ParsedPacket q = testsupport::parsePacket(d.bytes);
        EXPECT_EQ(q.problem, d.problem);
        EXPECT_EQ(q.messages.size(), d.messages) << d.problem;
    }
}

// The zones go into both pairs of zone words (offsets 34 and 46); every other byte stays.
TEST(PacketHeader, ZonesGoIntoBothPairsOfZoneWords) {
    auto plain = ftn::encodePacketHeader(ftn::makePacketHeader({250, 10}, {250, 1}, december()));
    ftn::PacketHeader h = ftn::makePacketHeader({250, 10}, {250, 1}, december());
    ftn::setPacketZones(h, 2, 0x0103);
    auto zoned = ftn::encodePacketHeader(h);
    for (std::size_t i = 0; i < zoned.size(); ++i) {
        bool zoneByte = (i >= 34 && i < 38) || (i >= 46 && i < 50);
        if (!zoneByte) {
            EXPECT_EQ(zoned[i], plain[i]) << i;
        }
    }
    const std::uint8_t words[] = {0x02, 0x00, 0x03, 0x01};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(zoned[34 + i], words[i]);
        EXPECT_EQ(zoned[46 + i], words[i]);
    }
    // And they read back as they were written.
    EXPECT_EQ(ftn::decodePacketHeader(zoned.data(), zoned.size()).rest, h.rest);
}

// The password is the 8 bytes at offset 26, NUL-padded; a longer one is cut to 8 and a shorter
// one clears what a longer one left. No other byte of the header changes.
TEST(PacketHeader, PasswordField) {
    const auto plain =
        ftn::encodePacketHeader(ftn::makePacketHeader({250, 10}, {250, 1}, december()));
    ftn::PacketHeader h = ftn::makePacketHeader({250, 10}, {250, 1}, december());
    ftn::setPacketZones(h, 2, 2);
    const auto zoned = ftn::encodePacketHeader(h);
    const struct {
        const char* password;
        const char* field; // the 8 bytes at offset 26, NULs as "."
        const char* read;
    } cases[] = {
        {"SECRET", "SECRET..", "SECRET"},
        {"TOOLONGPASS", "TOOLONGP", "TOOLONGP"},
        {"AB", "AB......", "AB"},
        {"", "........", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        ftn::setPacketPassword(h, c.password);
        auto bytes = ftn::encodePacketHeader(h);
        std::string field;
        for (std::size_t i = 0; i < ftn::PACKET_PASSWORD_SIZE; ++i) {
            char b = static_cast<char>(bytes[ftn::PACKET_PASSWORD_OFFSET + i]);
            field.push_back(b == 0 ? '.' : b);
        }
        EXPECT_EQ(field, c.field);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i < 26 || i >= 34) {
                EXPECT_EQ(bytes[i], zoned[i]) << i;
            }
        }
        EXPECT_EQ(ftn::packetPassword(ftn::decodePacketHeader(bytes.data(), bytes.size())), c.read);
    }
    // A header as written carries no password.
    EXPECT_EQ(ftn::packetPassword(ftn::decodePacketHeader(plain.data(), plain.size())), "");
}

// A read error is not the end of the file: the reader says failed(), never endedEarly(), while
// the same read past the end of the file without the error is a cut packet.
TEST(PacketReader, AReadErrorIsNoCutPacket) {
    TempDir dir;
    writeFile("e.pkt", header() + hex(kMessageHex) + marker());
    for (bool fault : {false, true}) {
        SCOPED_TRACE(fault ? "read error" : "end of file");
        platform::File f = openPacket("e.pkt");
        ftn::PacketReader reader(f);
        std::vector<std::uint8_t> bytes(4096);
        ASSERT_EQ(reader.read(bytes.data(), 20), 20u); // the whole file is buffered now
        if (fault) platform::injectFault({platform::FaultOp::Read, 0, EIO, "e.pkt", -1});
        EXPECT_LT(reader.read(bytes.data(), bytes.size()), bytes.size());
        platform::clearFaults();
        EXPECT_EQ(reader.failed(), fault);
        EXPECT_EQ(reader.endedEarly(), !fault);
    }
}

} // namespace
