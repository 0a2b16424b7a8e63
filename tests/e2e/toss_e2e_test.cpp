// End-to-end tossing: packets with echomail and netmail go in, and the exact bytes of every
// outbound packet and the exact console lines come out.
#include "tests/support/packets.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace testsupport;

namespace {

// 2026-12-01 12:00:00 UTC; the harness runs with TZ=UTC.
const std::map<std::string, std::string> kClock{{"TIDEWELL_TEST_CLOCK", "1796126400"},
                                                {"TZ", "UTC"}};

// A packet header as written on 2026-12-01 12:00:00 (month stored as 11), type 2, product 44.
std::string packetHeader(int origNet, int origNode, int destNet, int destNode) {
    return buildPacketHeader(header({origNet, origNode}, {destNet, destNode}, 2026, 11, 1, 12));
}

// The 14 header bytes of a message (the fields and text follow).
std::string messageHeader(int origNet, int origNode, int destNet, int destNode, int attr = 0) {
    // The whole message is built with an empty text and then cut, so the bytes match what
    // buildMessage writes for any message. The 14 bytes are seven 16-bit words: type, origin node,
    // destination node, origin net, destination net, attribute and cost. The attribute has to be
    // set before the build. The cut drops the strings, which fields() supplies instead.
    MessageFields m = message({origNet, origNode}, {destNet, destNode}, "");
    m.attribute = attr;
    return buildMessage(m).substr(0, 14);
}

// Joins the four strings that follow the 14 header bytes, in packet order, each closed by its own
// NUL. Adding '\0' as a char appends a real zero byte; a "\0" literal would append nothing. The
// message text and its closing NUL are left to the caller.
std::string fields(const std::string& date, const std::string& to, const std::string& from,
                   const std::string& subject) {
    return date + '\0' + to + '\0' + from + '\0' + subject + '\0';
}

// Two hours before the harness clock on purpose: outbound copies must carry the date of the
// incoming message, not the time of the toss.
const std::string kDate = "01 Dec 26  10:00:00";
const std::string kEnd = END_MARKER_BYTES;

// A node 104/100 with separate inbound and outbound directories, built afresh for each test. Runs
// go through the harness because it takes the fixed clock, without which the dates in the outbound
// packet headers could not be compared byte for byte.
class TossTest : public ::testing::Test {
  protected:
    void SetUp() override {
        makeDir(dir.file("in"));
        makeDir(dir.file("out"));
        // The ROUTE line sends mail for net 200 by way of 104/1. The NORM line covers the same
        // node, and its packet is the one expected as .OUT while the others end in .HUT.
        writeFile(dir.file("TIDEMESH.CFG"), "MYNODE 104/100\r\n"
                                            "INPATH in\\\r\n"
                                            "OUTPATH out\\\r\n"
                                            "ROUTE 104/1 200/ALL\r\n"
                                            "NORM 104/1\r\n");
        // The bare 2 and 3 take their net from 104/1 before them, so the area is linked to 104/1,
        // 104/2 and 104/3.
        writeFile(dir.file("AREAFIX.CFG"), "ECHO1 E 104/1 2 3\r\n");
    }
    RunResult toss(const std::vector<std::string>& args = {}) {
        std::vector<std::string> all{"tidemesh"};
        all.insert(all.end(), args.begin(), args.end());
        return run(HARNESS_BIN, all, dir.path(), kClock);
    }
    TempDir dir;
};

// As 104/1 sends it: bare CR line ends, and SEEN-BY and PATH lines that do not yet name 104/2 or
// 104/3. Changes here must be matched in echoCopyTo() and in the text of the log test.
std::string echoFrom1() {
    return messageHeader(104, 1, 104, 100) + fields(kDate, "All", "Ann", "Hello") +
           "AREA:ECHO1\rHello world\r--- x\r * Origin: Test (104/1)\rSEEN-BY: 104/1 100\r"
           "\x01PATH: 104/1\r" +
           '\0';
}

// What a toss must make of echoFrom1(). The message header now runs from 104/100 to the linked
// node, SEEN-BY gains 2 and 3 in sorted order (1 100 becomes 1 2 3 100) and PATH gains 100. The
// AREA, origin and control lines end in CR LF, while the body lines between them keep their bare
// CR.
std::string echoCopyTo(int node) {
    return messageHeader(104, 100, 104, node) + fields(kDate, "All", "Ann", "Hello") +
           "AREA:ECHO1\r\nHello world\r--- x\r * Origin: Test (104/1)\r\n"
           "SEEN-BY: 104/1 2 3 100\r\n\x01PATH: 104/1 100\r\n" +
           '\0';
}

TEST_F(TossTest, EchomailAndNetmailReachTheirPackets) {
    // One echomail, one netmail for a routed net and one for the tossing node itself, so a single
    // packet covers three ways out.
    std::string inbound = packetHeader(104, 1, 104, 100) + echoFrom1() +
                          messageHeader(104, 1, 200, 5) + fields(kDate, "Bob", "Ann", "Routed") +
                          "Hi there\r" + '\0' + messageHeader(104, 1, 104, 100) +
                          fields(kDate, "Sysop", "Ann", "For us") + "Local\r" + '\0' + kEnd;
    writeFile(dir.file("in/00000001.PKT"), inbound);

    RunResult r = toss();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "-------Processing File 'in\\00000001.PKT'--------\n"
                     "  NETMAIL (Routed) Sent from 104/1.0 to 200/5.0\n"
                     "  NETMAIL (For us) Sent from 104/1.0 to 104/100.0\n");
    EXPECT_FALSE(exists(dir.file("in/00000001.PKT")));
    // Names are the net and node in hex: 104 is 0068 and 100 is 0064, so 00680064 is 104/100. The
    // full listing also proves that the echomail is not returned to 104/1 as a .HUT and that 200/5
    // gets no packet of its own.
    EXPECT_EQ(listDir(dir.file("out")), (std::vector<std::string>{"00680001.OUT", "00680002.HUT",
                                                                  "00680003.HUT", "00680064.HUT"}));
    EXPECT_EQ(toHex(readFile(dir.file("out/00680002.HUT"))),
              toHex(packetHeader(104, 100, 104, 2) + echoCopyTo(2) + kEnd));
    EXPECT_EQ(toHex(readFile(dir.file("out/00680003.HUT"))),
              toHex(packetHeader(104, 100, 104, 3) + echoCopyTo(3) + kEnd));
    // The routed netmail keeps its final destination in the message header.
    EXPECT_EQ(toHex(readFile(dir.file("out/00680001.OUT"))),
              toHex(packetHeader(104, 100, 104, 1) + messageHeader(104, 1, 200, 5) +
                    fields(kDate, "Bob", "Ann", "Routed") + "Hi there\r" + '\0' + kEnd));
    // Netmail for the node's own address is also written to an outbound packet, addressed from
    // 104/100 to itself.
    EXPECT_EQ(toHex(readFile(dir.file("out/00680064.HUT"))),
              toHex(packetHeader(104, 100, 104, 100) + messageHeader(104, 1, 104, 100) +
                    fields(kDate, "Sysop", "Ann", "For us") + "Local\r" + '\0' + kEnd));
}

TEST_F(TossTest, SecondRunAppendsOverTheEndMarker) {
    std::string inbound = packetHeader(104, 1, 104, 100) + echoFrom1() + kEnd;
    writeFile(dir.file("in/00000001.PKT"), inbound);
    ASSERT_EQ(toss().status, 0);
    // The first run deleted its packet, so this one is tossed alone. Its message is identical, and
    // the copy is still expected to go out again.
    writeFile(dir.file("in/00000002.PKT"), inbound);
    RunResult r = toss();
    EXPECT_EQ(r.status, 0) << r.out;
    // One header, two copies, one end marker: a marker left between the copies would end the
    // packet for a reader before the second one.
    EXPECT_EQ(toHex(readFile(dir.file("out/00680002.HUT"))),
              toHex(packetHeader(104, 100, 104, 2) + echoCopyTo(2) + echoCopyTo(2) + kEnd));
}

TEST_F(TossTest, VerboseAndLogLinesForEchomail) {
    writeFile(dir.file("in/00000001.PKT"), packetHeader(104, 1, 104, 100) + echoFrom1() + kEnd);
    RunResult r = toss({"-V", "-E", "-L"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "-------Processing File 'in\\00000001.PKT'--------\n"
                     "*Hello matrixed:ECHO1\n");
    EXPECT_EQ(r.err, "*Hello matrixed:ECHO1\n");
    // The text as read: 101 characters plus its NUL.
    std::string text =
        "AREA:ECHO1\rHello world\r--- x\r * Origin: Test (104/1)\rSEEN-BY: 104/1 100\r"
        "\x01PATH: 104/1\r";
    // The size is right-aligned in 12 columns and counts the NUL, here 86. The line takes 6 + 20 +
    // 1 + 12 + 2 = 41 characters, well within the buffer.
    char line[80];
    std::snprintf(line, sizeof line, "ECHO: %-20s %12ld\r\n", "ECHO1",
                  static_cast<long>(text.size() + 1));
    // The DOS program's ECHO line between the run's dated start and end lines.
    EXPECT_EQ(readFile(dir.file("Tidewell.log")),
              "2026-12-01 12:00:00 tidemesh 1.18 started\r\n" + std::string(line) +
                  "2026-12-01 12:00:00 tidemesh 1.18 ended: 1 packet, 1 message, 2 echomail "
                  "copies, 0 netmail, 0 .BAD, 0 .SEC, status 0, 0 seconds\r\n");
}

TEST_F(TossTest, GroupmailAreaProducesNothing) {
    // Replaces the echomail line from SetUp; only the area type differs, so the silence and the
    // empty outbound come from the G.
    writeFile(dir.file("AREAFIX.CFG"), "ECHO1 G 104/1 2 3\r\n");
    writeFile(dir.file("in/00000001.PKT"), packetHeader(104, 1, 104, 100) + echoFrom1() + kEnd);
    RunResult r = toss({"-V"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "-------Processing File 'in\\00000001.PKT'--------\n");
    EXPECT_TRUE(listDir(dir.file("out")).empty());
}

TEST_F(TossTest, WriteErrorKeepsTheInboundPacketAsBad) {
    writeFile(dir.file("in/00000001.PKT"), packetHeader(104, 1, 104, 100) + echoFrom1() + kEnd);
    // toss() always passes kClock, which is const, so the fault goes into a copy and the harness
    // is started directly.
    auto env = kClock;
    // The fault hits writes to 00680003, the copy for 104/3.
    env["TIDEWELL_TEST_FAULTS"] = "write:0:28:00680003:0";
    RunResult r = run(HARNESS_BIN, {"tidemesh"}, dir.path(), env);
    // The inbound packet must survive under another name, since deleting it would lose the copy
    // that was not written.
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_TRUE(exists(dir.file("in/00000001.BAD")));
}

} // namespace
