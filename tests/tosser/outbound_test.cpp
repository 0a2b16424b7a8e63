// The outbound packet writer: packet bytes, routing and flavours, LIMIT slices, reopening,
// regenerated kludges, origin, SEEN-BY and PATH lines, and open and write failures.
#include "tosser/outbound.h"

#include "platform/clock.h"
#include "platform/faults.h"
#include "tests/support/packets.h"
#include "tests/support/testsupport.h"
#include "tosser/tosser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <random>

namespace {

using testsupport::hex;
using testsupport::readFile;
using testsupport::toHex;
using testsupport::writeFile;
using tosser::Tosser;

// The outbound tests freeze the clock here so that the date in every packet header can be
// predicted.
constexpr std::int64_t FIXED_TIME = 1700000000; // 2023-11-14 22:13:20 UTC

// A packet header from 200/1 written at FIXED_TIME (month stored as 10).
std::string packetHeader(int destNet, int destNode) {
    // Months count from zero in the header, so November is 10.
    return testsupport::buildPacketHeader(
        testsupport::header({200, 1}, {destNet, destNode}, 2023, 10, 14, 22, 13, 20));
}

// A packed message from 200/1 as the fixture prepares it, with the given text lines.
std::string message(int destNet, int destNode, std::string_view text) {
    testsupport::MessageFields m =
        testsupport::message({200, 1}, {destNet, destNode}, std::string(text));
    // These values have to equal those that fresh() puts into the run state. Changing one side
    // alone breaks the byte comparisons throughout.
    m.attribute = 0x0101;
    m.cost = 7;
    m.dateTime = "14 Nov 23  22:13:20";
    m.from = "Sysop";
    m.subject = "Hello";
    return testsupport::buildMessage(m);
}

// Two zero bytes, which stand where the next message would begin. The writer overwrites them when
// it continues a packet.
const std::string END = testsupport::END_MARKER_BYTES;

// Runs the packet writer in a temporary working directory. No outbound path is set, so packets
// appear there under bare names such as 00c90005.HUT for 201/5 (201 is 0xc9).
class OutboundTest : public ::testing::Test {
  protected:
    OutboundTest() {
        setenv("TZ", "UTC", 1);
        tzset();
        platform::setClock([] { return FIXED_TIME; });
        fresh();
    }
    // The run state goes first, while the fixed clock and the directory with its open packets
    // still exist.
    ~OutboundTest() override {
        t.reset();
        platform::setClock({});
        platform::clearFaults();
    }
    // A new run state: own address 200/1, point net 999, one echo area.
    void fresh() {
        // The console is shared by successive run states, so a test that calls this again must
        // clear the old text itself.
        t = std::make_unique<Tosser>(console);
        t->config.myAddress = {200, 1};
        t->config.pointNet = 999;
        tosser::EchoArea area;
        area.tag = "ECHO1";
        // This becomes area 0, the index the echomail tests put into currentArea.
        t->areas.echoAreaTable.push_back(area);
        // Only the origin side is prepared; the destination is filled in by writePackedMessage()
        // for each copy.
        ftn::PackedMessage& m = t->message.packed;
        m.header.origNet = 200;
        m.header.origNode = 1;
        m.header.attribute = 0x0101;
        m.header.cost = 7;
        m.dateTime = "14 Nov 23  22:13:20";
        m.toUserName = "All";
        m.fromUserName = "Sysop";
        m.subject = "Hello";
    }
    // One new message sent to net/node.
    void send(std::int16_t net, std::int16_t node, const std::string& text) {
        // A blank flavour leaves the choice to the disposition table.
        tosser::writePackedMessage(*t, text, net, node, ' ');
    }

    testsupport::TempDir dir;
    platform::CapturingConsole console;
    std::unique_ptr<Tosser> t;
};

// The header and the first message are spelled out here instead of using the helpers, which checks
// the helpers too. Words are stored low byte first: e7 07 is 2023, 0a 00 the zero-based month, 0e
// 00 the day 14, c8 00 net 200 and c9 00 net 201. The header is 24+1+33, or 58 bytes.
TEST_F(OutboundTest, TwoNetmailsInARowShareOnePacketAndOneHeader) {
    t->testMode = true;
    send(201, 5, "First\r");
    send(201, 5, "Second\r");
    tosser::closeOutboundPacket(*t);
    const std::string expected =
        hex("01 00 05 00 e7 07 0a 00 0e 00 16 00 0d 00 14 00 00 00 02 00 c8 00 c9 00 2c") +
        std::string(33, '\0') + hex("02 00 01 00 05 00 c8 00 c9 00 01 01 07 00") +
        "14 Nov 23  22:13:20" + hex("00") + "All" + hex("00") + "Sysop" + hex("00") + "Hello" +
        hex("00") + "First\r" + hex("00") + message(201, 5, "Second\r") + hex("00 00");
    EXPECT_EQ(toHex(readFile("00c90005.HUT")), toHex(expected));
    // The second message finds its packet still current, so there is one "Opening" line and no
    // second header.
    EXPECT_EQ(console.out, "Sending message to 201/5\nOpening outbound file: 00c90005.HUT\n"
                           "Sending message to 201/5\n");
    EXPECT_EQ(t->exitStatus, 0);
}

// The lines are rebuilt from the scan around the body: AREA and the control lines before it,
// origin, SEEN-BY and PATH after it. Both copies carry the same text and differ only in their
// addresses.
TEST_F(OutboundTest, EchomailCopiesCarryTheRegeneratedLines) {
    tosser::MessageScan& scan = t->scan;
    scan.areaTag = "ECHO1";
    scan.currentArea = 0;
    scan.eidText = "1a2b3c";
    scan.topt = 3;
    scan.fmpt = 4;
    scan.originText = "Harbour BBS (200/1)";
    scan.seenByList = {{201, 5}, {201, 7}, {202, 1}, {202, 3}};
    scan.pathList = {{104, 1}, {200, 1}};
    tosser::writePackedMessage(*t, "Body\r\n", 201, 7, ' ');
    tosser::writePackedMessage(*t, "Body\r\n", 202, 3, ' ');
    tosser::closeOutboundPacket(*t);
    // The literals are split after \x01 because E and F are hex digits and would otherwise be read
    // as part of the escape. In the node lists a net is written only when it changes, so 201/7
    // follows 201/5 as plain 7.
    const std::string text = "AREA:ECHO1\r\n\x01"
                             "EID: 1a2b3c\r\n\x01TOPT 3\r\n\x01"
                             "FMPT 4\r\n"
                             "Body\r\n * Origin: Harbour BBS (200/1)\r\n"
                             "SEEN-BY: 201/5 7 202/1 3\r\n\x01PATH: 104/1 200/1\r\n";
    EXPECT_EQ(toHex(readFile("00c90007.HUT")),
              toHex(packetHeader(201, 7) + message(201, 7, text) + END));
    EXPECT_EQ(toHex(readFile("00ca0003.HUT")),
              toHex(packetHeader(202, 3) + message(202, 3, text) + END));
}

// The trailer of one message with the given SEEN-BY list (and no PATH), as written.
class TrailerTest : public OutboundTest {
  protected:
    // Writes one message with an empty body and returns just the lines built after it. The area
    // tag stays empty, so no AREA line comes first.
    std::string trailer(std::vector<ftn::NodeAddress> seenBy, int area = 0) {
        t->scan.currentArea = area;
        t->scan.seenByList = std::move(seenBy);
        send(201, 5, "");
        tosser::closeOutboundPacket(*t);
        std::string bytes = readFile("00c90005.HUT");
        // The cached file must be closed before it is deleted. Otherwise the next call could go on
        // writing to the old packet instead of starting a new one.
        t->outbound.files.closeAll();
        platform::deleteFile("00c90005.HUT");
        // Skips the packet header, the 14 bytes of message words and 36 bytes of text fields: 20
        // for the date, 4 for All, 6 for Sysop and 6 for Hello, each with its terminator. The 3
        // bytes cut at the end are the body's terminator and the end marker.
        std::size_t start = ftn::PACKET_HEADER_SIZE + 14 + 36;
        return bytes.substr(start, bytes.size() - start - 3);
    }
};

TEST_F(TrailerTest, SeenByLinesBreakOnceLongerThanSeventyCharacters) {
    // 70 characters do not end the line; the entry that makes it 75 does.
    std::vector<ftn::NodeAddress> list{{1, 1000}};
    for (int node = 2000; node <= 2011; ++node)
        list.push_back({1, static_cast<std::int16_t>(node)});
    list.push_back({1, 3000});
    list.push_back({2, 5});
    // "SEEN-BY: 1/1000" has 15 characters and each further node adds 5, so the line has 70 after
    // 2010 and 75 after 2011. A new line repeats the net even when it has not changed.
    EXPECT_EQ(trailer(list), "SEEN-BY: 1/1000 2000 2001 2002 2003 2004 2005 2006 2007 2008 2009 "
                             "2010 2011\r\nSEEN-BY: 1/3000 2/5\r\n");
    EXPECT_EQ(trailer({}), "");
}

TEST_F(TrailerTest, PointNetEntriesAreLeftOutUnlessTheAreaKeepsThem) {
    // The left-out entry's net still counts as the previous one: 5/2 is written in full.
    EXPECT_EQ(trailer({{5, 1}, {999, 3}, {5, 2}}), "SEEN-BY: 5/1 5/2\r\n");
    EXPECT_EQ(trailer({{5, 1}, {999, 3}, {5, 2}}, tosser::NO_AREA), "SEEN-BY: 5/1 5/2\r\n");
    // Leaving out the only entry still leaves the line's heading, whereas an empty list writes no
    // line at all.
    EXPECT_EQ(trailer({{999, 3}}), "SEEN-BY:\r\n");
    // This flag makes the area keep its point-net entries; with NO_AREA there are no flags to look
    // at, so they are left out.
    t->areas.echoAreaTable[0].flags = tosser::AREA_POINT_SEENBY;
    EXPECT_EQ(trailer({{5, 1}, {999, 3}, {5, 2}}), "SEEN-BY: 5/1 999/3 5/2\r\n");

    // A list whose last line holds only point-net entries still ends that line.
    t->areas.echoAreaTable[0].flags = 0;
    // The first entry brings the line to 15 characters and the other nineteen add 3 each, which
    // makes 72 and ends the line after 29. The two entries of net 999 then find a freshly begun
    // line and add nothing to it.
    std::vector<ftn::NodeAddress> list;
    for (int node = 10; node < 30; ++node)
        list.push_back({104, static_cast<std::int16_t>(node)});
    list.push_back({999, 1});
    list.push_back({999, 2});
    EXPECT_EQ(trailer(list),
              "SEEN-BY: 104/10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29\r\n"
              "SEEN-BY:\r\n");
}

// Net 999 is dropped from SEEN-BY but not from PATH, and PATH shortens repeated nets in the same
// way.
TEST_F(TrailerTest, PathLinesKeepEveryEntry) {
    t->scan.pathList = {{999, 1}, {104, 1}, {104, 2}};
    EXPECT_EQ(trailer({}), "\x01PATH: 999/1 104/1 2\r\n");
}

// The prefix " * Origin: " takes 11 characters, which leaves 69 of an 80-character line. Policy 1
// keeps the first 69, policy 2 the last 69, and policy 3 puts a notice in place of the text,
// followed by the address if it finds one in parentheses. Policies 0 and 7 change nothing.
TEST_F(TrailerTest, LongOriginTextsFollowTheBadOriginPolicy) {
    const std::string text = std::string(73, 'x') + "(201/5)"; // 80 characters
    // 55+1+24 makes 80 characters with an opening parenthesis that is never closed, so there is no
    // address to rescue.
    const std::string noAddress = std::string(55, 'y') + "(" + std::string(24, 'z');
    struct Case {
        std::uint8_t policy;
        std::string origin;
        std::string written;
    } cases[] = {
        {0, text, text},
        {1, text, text.substr(0, 69)},
        {2, text, text.substr(11)},
        {3, text, " ** INVALID ORIGIN LINE ** (201/5)"},
        {3, noAddress, " ** INVALID ORIGIN LINE ** "},
        {3, std::string(80, 'w'), " ** INVALID ORIGIN LINE ** "},
        {7, text, text},
        {1, text.substr(11), text.substr(11)},
        {3, text.substr(11), text.substr(11)},
    };
    for (const Case& c : cases) {
        t->config.badOriginPolicy = c.policy;
        t->scan.originText = c.origin;
        EXPECT_EQ(trailer({}), " * Origin: " + c.written + "\r\n")
            << "policy " << int(c.policy) << " origin " << c.origin;
    }
}

// The kludges and trailer are built once for all copies of a message, but always from the scan
// as it is: a change between two copies shows in the next copy without anyone announcing it.
TEST_F(OutboundTest, TheTrailerFollowsTheScan) {
    t->scan.originText = "First (200/1)";
    send(201, 1, "a\r");
    tosser::writePackedMessage(*t, "a\r", 201, 2, ' ');
    t->scan.originText = "Changed (200/1)";
    tosser::writePackedMessage(*t, "a\r", 201, 3, ' ');
    t->scan.seenByList = {{201, 4}};
    tosser::writePackedMessage(*t, "a\r", 201, 4, ' ');
    // The policy is configuration and not part of the scan, but it shapes the origin line, so a
    // change to it must be noticed as well. Of the 70 letters below, 69 remain.
    t->config.badOriginPolicy = tosser::BAD_ORIGIN_TRUNCATE_RIGHT;
    t->scan.originText = std::string(70, 'o');
    tosser::writePackedMessage(*t, "a\r", 201, 5, ' ');
    tosser::closeOutboundPacket(*t);
    EXPECT_EQ(readFile("00c90002.HUT"),
              packetHeader(201, 2) + message(201, 2, "a\r * Origin: First (200/1)\r\n") + END);
    EXPECT_EQ(readFile("00c90003.HUT"),
              packetHeader(201, 3) + message(201, 3, "a\r * Origin: Changed (200/1)\r\n") + END);
    EXPECT_EQ(readFile("00c90004.HUT"),
              packetHeader(201, 4) +
                  message(201, 4, "a\r * Origin: Changed (200/1)\r\nSEEN-BY: 201/4\r\n") + END);
    EXPECT_EQ(
        readFile("00c90005.HUT"),
        packetHeader(201, 5) +
            message(201, 5, "a\r * Origin: " + std::string(69, 'o') + "\r\nSEEN-BY: 201/4\r\n") +
            END);
}

// The file name and the packet header take the next hop 201/1, while the message inside keeps its
// final destination 201/7. Otherwise the hop could not pass it on.
TEST_F(OutboundTest, RoutedMailGoesToTheNextHopsPacket) {
    t->testMode = true;
    t->config.routeTable.push_back({201, ftn::NODE_ALL, 201, 1});
    send(201, 7, "x\r");
    tosser::closeOutboundPacket(*t);
    EXPECT_FALSE(testsupport::exists("00c90007.HUT"));
    EXPECT_EQ(toHex(readFile("00c90001.HUT")),
              toHex(packetHeader(201, 1) + message(201, 7, "x\r") + END));
    EXPECT_EQ(t->message.packed.header.destNode, 7);
    EXPECT_NE(console.out.find("Re-routing from 201/7 to 201/1\n"), std::string::npos);
}

// O gives .OUT, C gives .CUT, and a node without an entry gets .HUT. A flavour passed by the
// caller overrides the table, so 203/6 ends up with two packets, making five files in all.
TEST_F(OutboundTest, FlavourComesFromTheDispositionTable) {
    t->config.dispositionTable = {{202, ftn::NODE_ALL, 'O'}, {203, 5, 'C'}};
    send(201, 1, "h\r");
    send(202, 9, "o\r");
    send(203, 5, "c\r");
    send(203, 6, "h\r");
    tosser::writePackedMessage(*t, "explicit\r", 203, 6, 'C');
    tosser::closeOutboundPacket(*t);
    for (const char* name :
         {"00c90001.HUT", "00ca0009.OUT", "00cb0005.CUT", "00cb0006.HUT", "00cb0006.CUT"})
        EXPECT_TRUE(testsupport::exists(name)) << name;
    EXPECT_EQ(testsupport::listDir(dir.path()).size(), 5u);
}

// With a limit of 2, messages 1 and 2 fill LM0, 3 and 4 fill LM1, and 5 begins LM2. The count
// belongs to the table entry and not to the open packet, so mail for 202/1 in between does not
// disturb it.
TEST_F(OutboundTest, LimitSlicesHoldTheirCountWithOtherNodesBetween) {
    t->testMode = true;
    t->config.limitTable.push_back({201, 5, 0, 9, '0'}); // an earlier entry for the node
    t->config.limitTable.push_back({201, 5, 0, 2, '0'}); // the last one counts
    send(201, 5, "1\r");
    send(201, 5, "2\r");
    send(201, 5, "3\r");
    send(202, 1, "a\r");
    send(201, 5, "4\r");
    send(202, 1, "b\r");
    send(201, 5, "5\r");
    tosser::closeOutboundPacket(*t);
    EXPECT_EQ(readFile("00c90005.LM0"),
              packetHeader(201, 5) + message(201, 5, "1\r") + message(201, 5, "2\r") + END);
    EXPECT_EQ(readFile("00c90005.LM1"),
              packetHeader(201, 5) + message(201, 5, "3\r") + message(201, 5, "4\r") + END);
    EXPECT_EQ(readFile("00c90005.LM2"), packetHeader(201, 5) + message(201, 5, "5\r") + END);
    EXPECT_EQ(readFile("00ca0001.HUT"),
              packetHeader(202, 1) + message(202, 1, "a\r") + message(202, 1, "b\r") + END);
    // The earlier entry is never used, so its letter stays where it began.
    EXPECT_EQ(t->config.limitTable[0].letter, '0');
    EXPECT_EQ(t->config.limitTable[1].letter, '2');
    EXPECT_EQ(t->config.limitTable[1].written, 1);
    std::string opens;
    // "Opening outbound file: " has 23 characters, and the packet name after it has 12. Stepping
    // on by one keeps the search from finding the same place again.
    for (std::size_t at = 0; (at = console.out.find("Opening", at)) != std::string::npos; ++at)
        opens += console.out.substr(at + 23, 12) + " ";
    EXPECT_EQ(opens, "00c90005.LM0 00c90005.LM1 00ca0001.HUT 00c90005.LM1 00ca0001.HUT "
                     "00c90005.LM2 ");
}

// Message A2 has to start where the old end marker was. If it were written behind the marker, a
// reader would stop there and never see it.
TEST_F(OutboundTest, ReopeningAPacketOverwritesItsEndMarker) {
    t->testMode = true;
    send(201, 1, "A1\r");
    send(201, 2, "B\r");
    tosser::flushOutbound(*t);
    // Between flushes every packet on disk reads to its end marker.
    EXPECT_EQ(readFile("00c90001.HUT"), packetHeader(201, 1) + message(201, 1, "A1\r") + END);
    EXPECT_EQ(readFile("00c90002.HUT"), packetHeader(201, 2) + message(201, 2, "B\r") + END);
    send(201, 1, "A2\r");
    tosser::closeOutboundPacket(*t);
    EXPECT_EQ(readFile("00c90001.HUT"),
              packetHeader(201, 1) + message(201, 1, "A1\r") + message(201, 1, "A2\r") + END);
    // "Sending message to 201/1" and its newline take 25 characters, so the first opening is found
    // there. The last one lies further on, which proves that the packet was opened twice.
    EXPECT_EQ(console.out.find("Opening outbound file: 00c90001.HUT"), 25u);
    EXPECT_NE(console.out.rfind("Opening outbound file: 00c90001.HUT"), 25u);
}

TEST_F(OutboundTest, APacketFromAnEarlierRunIsContinued) {
    // A header of 10+48 bytes that the writer would not produce itself (c6 07 is the year 1990).
    // It must survive as it is, because only the two marker bytes may be replaced.
    const std::string earlier = hex("01 00 01 00 c6 07 00 00 01 00") + std::string(48, '\x11') +
                                message(201, 1, "old\r") + END;
    writeFile("00c90001.HUT", earlier);
    send(201, 1, "new\r");
    tosser::closeOutboundPacket(*t);
    EXPECT_EQ(readFile("00c90001.HUT"),
              earlier.substr(0, earlier.size() - 2) + message(201, 1, "new\r") + END);
}

// The end of the usable data is found by walking the messages, not by trusting the last two bytes.
// Whatever follows the last complete message is cut off, and a file too short for a header is
// started anew.
TEST_F(OutboundTest, APacketOfAKilledRunIsContinuedAfterItsLastWholeMessage) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"cut in a message",
         packetHeader(201, 1) + message(201, 1, "whole\r") + message(201, 1, "cut").substr(0, 30),
         packetHeader(201, 1) + message(201, 1, "whole\r") + message(201, 1, "new\r") + END},
        {"no end marker", packetHeader(201, 1) + message(201, 1, "whole\r"),
         packetHeader(201, 1) + message(201, 1, "whole\r") + message(201, 1, "new\r") + END},
        {"half a marker", packetHeader(201, 1) + std::string(1, '\0'),
         packetHeader(201, 1) + message(201, 1, "new\r") + END},
        {"only a header", packetHeader(201, 1),
         packetHeader(201, 1) + message(201, 1, "new\r") + END},
        {"shorter than a header", std::string(20, '\x55'),
         packetHeader(201, 1) + message(201, 1, "new\r") + END},
        {"empty", "", packetHeader(201, 1) + message(201, 1, "new\r") + END},
    };
    for (const Case& c : cases) {
        writeFile("00c90001.HUT", c.before);
        send(201, 1, "new\r");
        tosser::closeOutboundPacket(*t);
        // Lets go of the file so that the next case, which rewrites it from outside, is examined
        // afresh.
        t->outbound.files.closeAll();
        EXPECT_EQ(toHex(readFile("00c90001.HUT")), toHex(c.after)) << c.name;
    }
    EXPECT_EQ(t->exitStatus, 0);
}

// The failing copy is the middle one of three, so the test shows that both the copy before it and
// the copy after it still arrive. The error only sets the status.
TEST_F(OutboundTest, APacketThatCannotBeCreatedLosesOnlyItsCopy) {
    platform::injectFault({platform::FaultOp::Create, 0, 13, "00c90002", -1});
    send(201, 1, "e\r");
    tosser::writePackedMessage(*t, "e\r", 201, 2, ' ');
    tosser::writePackedMessage(*t, "e\r", 201, 3, ' ');
    tosser::closeOutboundPacket(*t);
    EXPECT_EQ(console.out, "error opening outbound file '00c90002.HUT'. errno=13\n");
    EXPECT_EQ(t->exitStatus, tosser::EXIT_OUTPUT);
    EXPECT_FALSE(testsupport::exists("00c90002.HUT"));
    EXPECT_EQ(readFile("00c90001.HUT"), packetHeader(201, 1) + message(201, 1, "e\r") + END);
    EXPECT_EQ(readFile("00c90003.HUT"), packetHeader(201, 3) + message(201, 3, "e\r") + END);
}

// The file may hold unsent mail, so a failed open must not lead to creating it again, which would
// empty it.
TEST_F(OutboundTest, AnExistingPacketThatCannotBeOpenedIsLeftAlone) {
    const std::string earlier = packetHeader(201, 1) + message(201, 1, "old\r") + END;
    writeFile("00c90001.HUT", earlier);
    platform::injectFault({platform::FaultOp::Open, 1, 5, "00c90001", -1});
    send(201, 1, "new\r");
    tosser::closeOutboundPacket(*t);
    EXPECT_EQ(console.out, "error opening outbound file '00c90001.HUT'. errno=5\n");
    EXPECT_EQ(t->exitStatus, tosser::EXIT_OUTPUT);
    EXPECT_EQ(readFile("00c90001.HUT"), earlier);
}

TEST_F(OutboundTest, AFailedWriteSetsTheStatusAndTheFileRecoversWhenReopened) {
    platform::injectFault({platform::FaultOp::Write, 0, 28, "00c90001", 0});
    send(201, 1, "lost\r");
    send(201, 2, "kept\r");
    // The text of the first message sits in a buffer, so the write error need not show before the
    // flush. It is printed once and does not keep the other packet from being completed.
    tosser::flushOutbound(*t);
    EXPECT_EQ(console.out,
              "error writing outbound file '00c90001.HUT'. errno=28 (No space left on device)\n");
    EXPECT_EQ(t->exitStatus, tosser::EXIT_OUTPUT);
    EXPECT_EQ(readFile("00c90002.HUT"), packetHeader(201, 2) + message(201, 2, "kept\r") + END);

    // Once the disk takes bytes again, the file is located afresh and written whole.
    platform::clearFaults();
    send(201, 1, "later\r");
    tosser::closeOutboundPacket(*t);
    // The lost message does not come back. The packet starts again with a header and the new
    // message, without remains of the failed attempt.
    EXPECT_EQ(readFile("00c90001.HUT"), packetHeader(201, 1) + message(201, 1, "later\r") + END);
}

// Mail for 201/9 travels through 201/5, so that node's entry is marked for archiving. The entry
// for the whole net matches 201/5 too, but must not be marked.
TEST_F(OutboundTest, ArcmailEntriesAreTouchedForExactlyTheNextHop) {
    t->config.arcmailTable = {{201, 5, 0, 0}, {201, 6, 0, 0}, {201, ftn::NODE_ALL, 0, 0}};
    t->config.routeTable.push_back({201, 9, 201, 5});
    send(201, 9, "x\r");
    EXPECT_EQ(t->config.arcmailTable[0].touched, 1);
    EXPECT_EQ(t->config.arcmailTable[1].touched, 0);
    EXPECT_EQ(t->config.arcmailTable[2].touched, 0);
}

// Against a model of the one-open-packet writer: a packet is opened where the test-mode line
// says so (a new one with its header, an existing one over its end marker) and closed with its
// marker when the next one opens. Caches of every size, with flushes between and texts long
// enough to fill the write buffers, leave the same files.
TEST_F(OutboundTest, TheCacheWritesWhatOneOpenPacketWouldWrite) {
    // With 200 no packet has to be closed to make room for another, while 3 and 1 force packets to
    // be closed and reopened over and over.
    for (std::size_t maxOpen : {200u, 3u, 1u}) {
        for (const std::string& name : testsupport::listDir(dir.path()))
            platform::deleteFile(name);
        console.out.clear();
        fresh();
        t->testMode = true;
        t->outbound.files.setMaxOpen(maxOpen);
        // Slices, a second flavour and a route bring every way of choosing a file name into the
        // comparison.
        t->config.limitTable.push_back({104, 3, 0, 3, '0'});
        t->config.dispositionTable.push_back({104, 2, 'C'});
        t->config.routeTable.push_back({104, 8, 104, 7});
        std::map<std::string, std::string> model;
        // Two packets exist beforehand, so the model also covers continuing a file it did not
        // begin.
        model["00680004.HUT"] = packetHeader(104, 4) + message(104, 4, "old\r") + END;
        model["00680003.LM0"] = packetHeader(104, 3) + message(104, 3, "older\r") + END;
        for (const auto& [name, bytes] : model)
            writeFile(name, bytes);
        std::string openName;
        // The fixed seed gives every cache size the same sequence of nodes, lengths and flushes.
        std::mt19937 random(7);
        for (int i = 0; i < 600; ++i) {
            auto node = static_cast<std::int16_t>(1 + random() % 8);
            std::string text(random() % 9000, static_cast<char>('a' + i % 26));
            // Only console text written from here on belongs to this message. If it has no
            // "Opening" line, the message joins the packet that is already open.
            std::size_t seen = console.out.size();
            send(104, node, text);
            std::size_t at = console.out.find("Opening outbound file: ", seen);
            if (at != std::string::npos) {
                // The packet being left gets its marker before the next one is looked up. This
                // order also works when the same packet is opened again.
                if (!openName.empty()) model[openName] += END;
                openName = console.out.substr(at + 23, 12);
                std::string& file = model[openName];
                // The map creates an empty entry for an unknown name, so empty means a new packet.
                // Its header address is read back from the name: 00680007 gives 0x68 and 7, or
                // 104/7.
                if (file.empty()) {
                    auto hex4 = [&](std::size_t from) {
                        return std::stoi(openName.substr(from, 4), nullptr, 16);
                    };
                    file = packetHeader(hex4(0), hex4(4));
                } else {
                    file.resize(file.size() - 2);
                }
            }
            // The message keeps the node it was sent to, so mail for node 8 stands with that
            // address in the packet of node 7.
            model[openName] += message(104, node, text);
            // The model ignores flushes on purpose: they put markers on disk early, but the next
            // message overwrites them.
            if (random() % 100 == 0) tosser::flushOutbound(*t);
        }
        tosser::closeOutboundPacket(*t);
        model[openName] += END;
        EXPECT_EQ(t->exitStatus, 0);
        // The same number of files, together with the comparison by name below, means that no
        // stray packet was created.
        EXPECT_EQ(testsupport::listDir(dir.path()).size(), model.size());
        for (const auto& [name, bytes] : model)
            EXPECT_EQ(readFile(name), bytes) << name << " with " << maxOpen << " open files";
        t->outbound.files.closeAll();
    }
}

// The same run of messages with a cache of 200, 2 and 1 open files gives the same files and
// the same console lines.
TEST(OutboundCache, ASmallCacheGivesIdenticalBytes) {
    // There is no fixture here, so the time zone and the clock are set in the test, and the clock
    // is put back at its end.
    setenv("TZ", "UTC", 1);
    tzset();
    platform::setClock([] { return FIXED_TIME; });
    auto runWith = [](std::size_t maxOpen) {
        testsupport::TempDir dir;
        platform::CapturingConsole console;
        std::map<std::string, std::string> files;
        {
            // The inner block ends the run state before the files are read, while the directory
            // and the console outlive it.
            Tosser t(console);
            t.testMode = true;
            t.config.myAddress = {200, 1};
            t.config.limitTable.push_back({104, 3, 0, 15, '0'});
            t.config.dispositionTable.push_back({104, 2, 'C'});
            t.outbound.files.setMaxOpen(maxOpen);
            writeFile("00680004.HUT", packetHeader(104, 4) + message(104, 4, "old\r") + END);
            t.message.packed.dateTime = "14 Nov 23  22:13:20";
            for (int i = 0; i < 60; ++i) {
                // A different SEEN-BY list for each message means that a trailer kept from the
                // message before would show up as wrong bytes.
                t.scan.seenByList = {{104, static_cast<std::int16_t>(i)}};
                std::string text(static_cast<std::size_t>(i * 977 % 3000), 'a' + i % 26);
                for (int node = 1; node <= 5; ++node) {
                    // Leaves out changing nodes, so the sequence of packets varies: message 0
                    // skips node 3, message 1 skips nodes 2 and 5.
                    if ((i + node) % 3 == 0) continue;
                    tosser::writePackedMessage(t, text, 104, static_cast<std::int16_t>(node), ' ');
                }
                if (i == 30) tosser::flushOutbound(t);
            }
            tosser::closeOutboundPacket(t);
            EXPECT_EQ(t.exitStatus, 0);
        }
        for (const std::string& name : testsupport::listDir(dir.path()))
            files[name] = readFile(name);
        // Stored like a file, so that one map comparison covers the console lines as well.
        files["console"] = console.out;
        return files;
    };
    auto large = runWith(200);
    // Node 3 misses every third message and gets 40, which a limit of 15 splits into 15, 15 and
    // 10.
    EXPECT_EQ(large.size(), 8u); // five nodes, one of them in three LIMIT slices, the console
    EXPECT_EQ(runWith(2), large);
    EXPECT_EQ(runWith(1), large);
    platform::setClock({});
}

} // namespace
