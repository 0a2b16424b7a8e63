// Message processing on packets built byte by byte: netmail for this system and its netmail
// node, Areafix requests, the Via line and its UTC time stamp, mail from and to this system's
// points, groupmail, the echomail log line and summaries, and texts over 32000 characters.
#include "tests/tosser/tossfixture.h"

#include "platform/faults.h"
#include "platform/files.h"
#include "platform/format.h"
#include "tosser/process.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using ftn::NodeAddress;
using testsupport::hex;
using testsupport::readFile;
using testsupport::toHex;
using tossfixture::END;
using tossfixture::Msg;
using tossfixture::packetHeader;

// This system's own address. It has to agree with the MYNODE 104/100 line that the tests here
// write when they replace the config.
const NodeAddress ME{104, 100};
// The line a passing netmail is expected to gain: the text of the config's VIA line, then
// viaDateText() at the fixture's fixed clock. The year counts from 1900, so 126 is 2026.
const std::string VIA = "\x01Via: Tidemesh 126/12/01 12:00:00\r\n";

class ProcessTest : public tossfixture::TossFixture {};

// ---- Netmail for this system ------------------------------------------------------------

struct NetmailNodeCase {
    // Appended to the fixture's config as is. Empty means no NETMAIL line, and the message then
    // stays addressed to this system.
    const char* netmailLine;
    // Expected both as the packet's destination and as the rewritten destination inside the
    // message.
    NodeAddress packetFor;
    // googletest finds this friend by argument-dependent lookup and prints it for a failing case
    // in place of the raw bytes of the struct.
    friend void PrintTo(const NetmailNodeCase& c, std::ostream* os) {
        *os << '"' << c.netmailLine << '"';
    }
};

class NetmailNodeTest : public tossfixture::TossFixture,
                        public ::testing::WithParamInterface<NetmailNodeCase> {};

TEST_P(NetmailNodeTest, NetmailForThisSystemGoesToTheNetmailNode) {
    const NetmailNodeCase& c = GetParam();
    // This has to be in place before toss(), since the test makes no later call that could bring
    // the line in.
    config += c.netmailLine;
    toss({104, 1}, Msg{{104, 1}, ME, "Hi\r"});
    // With NETMAIL 104/50 the packet header and the message both name 104/50, while the origin
    // stays 104/1. Comparing hex keeps the control bytes readable when the test fails.
    EXPECT_EQ(toHex(packet(c.packetFor)),
              toHex(packetHeader(ME, c.packetFor) +
                    Msg{{104, 1}, c.packetFor, "Hi\r" + VIA}.bytes() + END));
    // A redirected message must not leave a second copy for this system's own address.
    EXPECT_EQ(outputFiles().size(), 1u);
    EXPECT_EQ(console.out, platform::formatText("  NETMAIL (Hello) Sent from 104/1.0 to %d/%d.0\n",
                                                c.packetFor.net, c.packetFor.node));
    EXPECT_EQ(t.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, NetmailNodeTest,
                         ::testing::Values(NetmailNodeCase{"", ME},
                                           NetmailNodeCase{"NETMAIL 104/50\r\n", {104, 50}}));

// ---- Areafix ----------------------------------------------------------------------------

struct AreafixCase {
    const char* to;
    NodeAddress dest;
    // Selects the branch of the test: a report to the sender, or ordinary netmail with a Via line.
    bool reachesAreafix;
    friend void PrintTo(const AreafixCase& c, std::ostream* os) {
        *os << c.to << " at " << c.dest.net << '/' << c.dest.node;
    }
};

class AreafixRoutingTest : public tossfixture::TossFixture,
                           public ::testing::WithParamInterface<AreafixCase> {};

// A request reaches Areafix only at this system's address and under a name that begins with
// the seven letters of AREAFIX in any case; otherwise it is netmail like any other.
TEST_P(AreafixRoutingTest, OnlyRequestsToThisSystemReachAreafix) {
    const AreafixCase& c = GetParam();
    Msg request{{104, 7}, c.dest, "+ECHO1\r"};
    request.to = c.to;
    // By FidoNet convention the subject of an Areafix request carries the password. In the routed
    // cases the same word must reappear in the console line.
    request.subject = "secret";
    toss({104, 7}, request);
    EXPECT_EQ(t.exitStatus, 0);
    if (c.reachesAreafix) {
        // The report goes back to the sender; nothing is written for this system.
        std::string report = packet({104, 7});
        EXPECT_NE(report.find("AreaFix Report for 104/7\r\n"), std::string::npos) << toHex(report);
        // The report starts at this system, and mail from this system gets no Via line.
        EXPECT_EQ(report.find("Via"), std::string::npos);
        // The file name is net and node as four hex digits each: 104 is 0068 and 7 is 0007. A
        // packet for this system would show up here as a second file.
        EXPECT_EQ(outputFiles(), std::vector<std::string>{"00680007.HUT"});
        EXPECT_NE(console.out.find("<<<<<<<<<<<<<  AREAFIX  >>>>>>>>>>\n"), std::string::npos);
        EXPECT_EQ(console.out.find("NETMAIL"), std::string::npos) << console.out;
    } else {
        // A copy of the request, so that the recipient name and subject are expected unchanged and
        // only the text grows by the Via line.
        Msg routed = request;
        routed.text += VIA;
        EXPECT_EQ(toHex(packet(c.dest)), toHex(packetHeader(ME, c.dest) + routed.bytes() + END));
        EXPECT_EQ(outputFiles().size(), 1u);
        EXPECT_EQ(console.out,
                  platform::formatText("  NETMAIL (secret) Sent from 104/7.0 to %d/%d.0\n",
                                       c.dest.net, c.dest.node));
    }
}

// "AREAFIX Robot" passes because only the beginning of the name counts. "AreaFi" is one letter
// short and "Area Fix" has a space at the fifth place, so both stay netmail even at this system's
// address.
INSTANTIATE_TEST_SUITE_P(Names, AreafixRoutingTest,
                         ::testing::Values(AreafixCase{"AreaFix", ME, true},
                                           AreafixCase{"areafix", ME, true},
                                           AreafixCase{"AREAFIX Robot", ME, true},
                                           AreafixCase{"AreaFix", {104, 5}, false},
                                           AreafixCase{"AreaFi", ME, false},
                                           AreafixCase{"Area Fix", ME, false}));

// ---- The Via line -----------------------------------------------------------------------

TEST_F(ProcessTest, ViaLineIsAddedOncePerPassAndNeverToMailFromThisSystem) {
    // A line left by another system. It must survive, with ours placed after it, not in its place.
    const std::string earlier = "\x01Via: Elsewhere 126/11/30 08:00:00\r\n";
    // Three messages in one incoming packet: one without a Via line, one that already has one, and
    // one whose origin is this system.
    std::string batch = Msg{{104, 1}, {104, 5}, "Passing\r"}.bytes() +
                        Msg{{104, 1}, {104, 5}, "Again\r" + earlier}.bytes() +
                        Msg{ME, {104, 5}, "Mine\r"}.bytes();
    toss({104, 1}, batch);
    // The three messages share one outgoing packet, with one header, one end marker and the order
    // in which they came in.
    EXPECT_EQ(toHex(packet({104, 5})),
              toHex(packetHeader(ME, {104, 5}) +
                    Msg{{104, 1}, {104, 5}, "Passing\r" + VIA}.bytes() +
                    Msg{{104, 1}, {104, 5}, "Again\r" + earlier + VIA}.bytes() +
                    Msg{ME, {104, 5}, "Mine\r"}.bytes() + END));
    EXPECT_TRUE(readToEnd);
}

TEST_F(ProcessTest, NoViaLineWithoutAViaText) {
    // Replaces the whole config where other tests append to it, so that no VIA line is left in it.
    config = "MYNODE 104/100\r\nPOINTNET 999\r\n";
    toss({104, 1}, Msg{{104, 1}, {104, 5}, "Passing\r"});
    EXPECT_EQ(toHex(packet({104, 5})), toHex(packetHeader(ME, {104, 5}) +
                                             Msg{{104, 1}, {104, 5}, "Passing\r"}.bytes() + END));
}

TEST(ViaDateText, IsUtcWithYearsSince1900) {
    struct Case {
        // Seconds since 1970-01-01 00:00:00 UTC.
        std::int64_t clock;
        const char* text;
    };
    // A local zone far from UTC shows that the stamp does not follow it.
    setenv("TZ", "XYZ-11", 1);
    // setenv only changes the environment. tzset makes the C library take up the new zone, which
    // localtime_r need not do by itself. In POSIX notation XYZ-11 lies eleven hours ahead of UTC,
    // so a stamp in local time would show 23:00:00 for the first case.
    tzset();
    // The second and third cases are one second apart across the end of 1999: the year goes from
    // 99 to 100, not to 00. The last is the start of 1990 plus 13 hours and 62 seconds, which
    // gives 13:01:02 and shows the padding with zeros.
    for (const Case& c :
         {Case{tossfixture::CLOCK, " 126/12/01 12:00:00"}, Case{946684799, " 99/12/31 23:59:59"},
          Case{946684800, " 100/01/01 00:00:00"},
          Case{631152000 + 3600 * 13 + 62, " 90/01/01 13:01:02"}}) {
        platform::setClock([&] { return c.clock; });
        EXPECT_EQ(tosser::viaDateText(), c.text);
    }
    // Drops the lambda, which refers to a loop variable that is gone by now. This test has no
    // fixture, so it undoes its own changes to the clock and the zone.
    platform::setClock({});
    setenv("TZ", "UTC", 1);
    tzset();
}

// ---- Points -----------------------------------------------------------------------------

// Point 5's editor wrote the host's address and an FMPT line; the packet comes from 999/5.
TEST_F(ProcessTest, NetmailFromAPointLeavesAsThisSystemWithItsFmpt) {
    // The literal is split after \x01 because F is a hex digit: written in one piece, the escape
    // would swallow it and yield the single character 0x1F.
    toss({999, 5}, Msg{ME,
                       {104, 7},
                       "\x01"
                       "FMPT 5\rHi\r"});
    // The .5 comes from the FMPT line, as the message itself names only 104/100.
    EXPECT_EQ(console.out, "  NETMAIL (Hello) Sent from 104/100.5 to 104/7.0\n");
    // From this system now, so no Via line; the FMPT line is regenerated.
    EXPECT_EQ(toHex(packet({104, 7})), toHex(packetHeader(ME, {104, 7}) +
                                             Msg{ME,
                                                 {104, 7},
                                                 "\x01"
                                                 "FMPT 5\r\nHi\r"}
                                                 .bytes() +
                                             END));
}

TEST_F(ProcessTest, PointCheckTraceLines) {
    load();
    // Turns on the check's trace. The same message without it prints only the NETMAIL line, as the
    // exact comparison in the test above shows.
    t.testMode = true;
    toss({999, 5}, Msg{ME,
                       {104, 7},
                       "\x01"
                       "FMPT 5\rHi\r"});
    // The packet origin 999/5 is the point net plus the number from FMPT, so the two agree and the
    // origin is changed to 999/5. On the way out it is shown as 104/100.5 again.
    EXPECT_NE(console.out.find("MsgEd/Point/Areafix Kludge Check:\n"
                               "Bundle orig = 999/5\n"
                               "fido_from_point=5\n"
                               "Message orig = 104/100\n"
                               "Changed orig net/node to 999/5\n"),
              std::string::npos)
        << console.out;
}

TEST_F(ProcessTest, NoPointCheckChangeForAnotherPacketOrigin) {
    load();
    t.testMode = true;
    // The packet comes from 999/6, not from the point that FMPT names.
    toss({999, 6}, Msg{ME,
                       {104, 7},
                       "\x01"
                       "FMPT 5\rHi\r"});
    // This search would also succeed if a "Changed orig" line followed, so the absence of that
    // line needs its own check below.
    EXPECT_NE(console.out.find("MsgEd/Point/Areafix Kludge Check:\n"
                               "Bundle orig = 999/6\n"
                               "fido_from_point=5\n"
                               "Message orig = 104/100\n"),
              std::string::npos);
    EXPECT_EQ(console.out.find("Changed orig"), std::string::npos);
    // The point number is still taken from FMPT, although the packet came from 999/6.
    EXPECT_NE(console.out.find("  NETMAIL (Hello) Sent from 104/100.5 to 104/7.0\n"),
              std::string::npos);
}

struct PointEchoCase {
    // Becomes part of the test's name, so it must be unique and consist of letters and digits.
    const char* name;
    // Either the host's address, as an editor may write it, or the point's own address in the
    // point net.
    NodeAddress messageOrigin;
    // Inserted between the AREA line and the body. Empty where the message origin already
    // identifies the point.
    std::string kludge;
    const char* originText;
    // The expected text after " * Origin: ", with the address in its final form.
    const char* originLine;
    friend void PrintTo(const PointEchoCase& c, std::ostream* os) { *os << c.name; }
};

class PointEchoTest : public tossfixture::TossFixture,
                      public ::testing::WithParamInterface<PointEchoCase> {};

// The origin line shows the point as net/node.point; the point itself gets no copy back.
TEST_P(PointEchoTest, EchomailFromAPointShowsItInTheOriginLine) {
    const PointEchoCase& c = GetParam();
    // The point is listed for the echo like 104/1, so the lack of a packet for 999/5 comes from
    // its being the sender.
    areafix = "ECHO1 E 104/1 999/5\r\n";
    openLog();
    t.verbose = true;
    toss({999, 5},
         Msg{c.messageOrigin, ME,
             "AREA:ECHO1\r\n" + c.kludge + "Body\r\n * Origin: " + c.originText + "\r\n"});
    // The FMPT line is expected in every case, also where the incoming message had none. SEEN-BY
    // names 104/1 but not the point, whose 999 address must not leave this system.
    EXPECT_EQ(toHex(packet({104, 1})), toHex(packetHeader(ME, {104, 1}) +
                                             Msg{ME,
                                                 {104, 1},
                                                 "AREA:ECHO1\r\n\x01"
                                                 "FMPT 5\r\nBody\r\n * Origin: " +
                                                     std::string(c.originLine) +
                                                     "\r\nSEEN-BY: 104/1\r\n\x01PATH: 104/100\r\n"}
                                                 .bytes() +
                                             END));
    // A copy back to the point would appear as 03e70005.HUT, since 999 is 03e7 in hex.
    EXPECT_EQ(outputFiles(), (std::vector<std::string>{"00680001.HUT", "Tidewell.log"}));
    // Printed on standard output because verbose is set.
    EXPECT_EQ(console.out, "*Hello matrixed:ECHO1\n");
}

// Only the last parenthesis is replaced, so "(b)" in the third case stays. Without a parenthesis
// the address is appended directly, with no space before it.
INSTANTIATE_TEST_SUITE_P(
    Origins, PointEchoTest,
    ::testing::Values(
        PointEchoCase{"EditorWroteHostAddress", ME,
                      "\x01"
                      "FMPT 5\r",
                      "Point BBS (104/100)", "Point BBS (104/100.5)"},
        PointEchoCase{"PointNetOrigin", {999, 5}, "", "Point BBS (999/5)", "Point BBS (104/100.5)"},
        PointEchoCase{
            "LastParenthesisCounts", {999, 5}, "", "A (b) c (999/5)", "A (b) c (104/100.5)"},
        PointEchoCase{"NoParenthesis", {999, 5}, "", "Point BBS", "Point BBS(104/100.5)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The point's address is what the origin line is for: a text at its 254-character limit gives
// up its own end, not the address.
TEST_F(ProcessTest, PointAddressSurvivesAnOriginTextAtItsLimit) {
    config += "BADORIGIN 2\r\n";
    areafix = "ECHO1 E 104/1\r\n";
    const std::string name(254, 'n');
    toss({999, 5}, Msg{{999, 5}, ME, "AREA:ECHO1\r\nBody\r\n * Origin: " + name + "\r\n"});
    const std::string address = "(104/100.5)";
    // The address has 11 characters, so 243 of the name remain and the sum is again 254.
    EXPECT_EQ(t.scan.originText, name.substr(0, 254 - address.size()) + address);
    const std::string bytes = packet({104, 1});
    // The line written to the packet is shorter still: 58 characters of the name and 11 of the
    // address make 69, and with the 11 characters of " * Origin: " the line is 80 long.
    EXPECT_NE(bytes.find(" * Origin: " + name.substr(0, 69 - address.size()) + address + "\r\n"),
              std::string::npos)
        << bytes;
}

TEST_F(ProcessTest, NetmailToAPointOfThisSystemGoesToThePointNet) {
    toss({104, 1}, Msg{{104, 1}, ME, "\x01TOPT 3\rHi\r"});
    // The point number becomes the node in the point net, both in the header and in the message.
    // The TOPT line has done its work and is gone from the text.
    EXPECT_EQ(toHex(packet({999, 3})), toHex(packetHeader(ME, {999, 3}) +
                                             Msg{{104, 1}, {999, 3}, "Hi\r" + VIA}.bytes() + END));
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"03e70003.HUT"});
    EXPECT_EQ(console.out, "  NETMAIL (Hello) Sent from 104/1.0 to 999/3.0\n");
}

// An INTL naming this system goes with the rewrite to the point; other INTL lines stay.
TEST_F(ProcessTest, NetmailToAPointLosesTheIntlNamingThisSystem) {
    // INTL names the destination first, then the origin. The second case differs in zone, in a
    // ".0" point and in its line end, yet still names this system. The third names 104/7 and is
    // kept.
    struct Case {
        std::string intl;
        std::string kept;
    } cases[] = {
        {"\x01INTL 1:104/100 1:104/1\r", ""},
        {"\x01INTL 2:104/100.0 2:105/1\r\n", ""},
        {"\x01INTL 1:104/7 1:104/1\r", "\x01INTL 1:104/7 1:104/1\r"},
    };
    for (const Case& c : cases) {
        toss({104, 1}, Msg{{104, 1}, ME, c.intl + "\x01TOPT 5\rHi\r"});
        EXPECT_EQ(toHex(packet({999, 5})),
                  toHex(packetHeader(ME, {999, 5}) +
                        Msg{{104, 1}, {999, 5}, c.kept + "Hi\r" + VIA}.bytes() + END))
            << c.intl;
        // The cases share one directory, and a packet file that already exists is continued after
        // its last message. Without the removal the next case would find two messages.
        std::remove("03e70005.HUT");
    }
}

TEST_F(ProcessTest, NetmailToAPointElsewhereKeepsItsTopt) {
    toss({999, 5}, Msg{ME,
                       {104, 7},
                       "\x01TOPT 3\r\x01"
                       "FMPT 5\rHi\r"});
    // 104/7 needs the TOPT line to deliver to its own point 3, so it stays, ahead of the FMPT
    // line. Both kludge lines now end in CR LF while the body keeps its bare CR.
    EXPECT_EQ(toHex(packet({104, 7})), toHex(packetHeader(ME, {104, 7}) +
                                             Msg{ME,
                                                 {104, 7},
                                                 "\x01TOPT 3\r\n\x01"
                                                 "FMPT 5\r\nHi\r"}
                                                 .bytes() +
                                             END));
    EXPECT_EQ(console.out, "  NETMAIL (Hello) Sent from 104/100.5 to 104/7.3\n");
}

// ---- Echomail: groupmail, the log line, long texts ----------------------------------------

TEST_F(ProcessTest, GroupmailProducesNothing) {
    areafix = "GROUP G 104/1 2\r\n";
    openLog();
    // Both ways of announcing an echomail are switched on, so that the empty output checked below
    // really comes from the groupmail area.
    t.verbose = true;
    t.echoToStderr = true;
    toss({104, 3}, Msg{{104, 3}, ME, "AREA:GROUP\r\nBody\r\n"});
    // Closed before it is read, so that nothing can still be waiting in a buffer.
    t.log.close();
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"Tidewell.log"});
    EXPECT_EQ(readFile("Tidewell.log"), "");
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
    EXPECT_EQ(t.exitStatus, 0);
}

TEST_F(ProcessTest, EchomailIsLoggedWithItsTextLengthPlusOne) {
    openLog();
    t.echoToStderr = true;
    // 12 characters of AREA line, 86 of body and 2 of line end make 100, which is logged as 101.
    // The second message has 12 + 2 = 14 and is logged as 15, under the tag as that message spells
    // it.
    const std::string text = "AREA:ECHO1\r\n" + std::string(86, 'b') + "\r\n";
    ASSERT_EQ(text.size(), 100u);
    toss({104, 3},
         Msg{{104, 3}, ME, text}.bytes() + Msg{{104, 3}, ME, "AREA:echo1\r\nx\r"}.bytes());
    t.log.close();
    EXPECT_EQ(readFile("Tidewell.log"), "ECHO: ECHO1                         101\r\n"
                                        "ECHO: echo1                          15\r\n");
    // echoToStderr sends these lines to standard error. Without verbose, standard output stays
    // empty.
    EXPECT_EQ(console.err, "*Hello matrixed:ECHO1\n*Hello matrixed:echo1\n");
    EXPECT_EQ(console.out, "");
}

TEST_F(ProcessTest, LogWriteFailureSetsStatusThreeAfterTheCopiesAreOut) {
    openLog();
    // 28 is the error number the write reports, ENOSPC on Linux. The name limits the fault to the
    // log, so the packets are still written.
    platform::injectFault({platform::FaultOp::Write, 1, 28, "Tidewell.log"});
    toss({104, 3}, Msg{{104, 3}, ME, "AREA:ECHO1\r\nx\r"});
    platform::clearFaults();
    EXPECT_EQ(t.exitStatus, 3);
    EXPECT_FALSE(packet({104, 1}).empty());
    EXPECT_FALSE(packet({104, 2}).empty());
}

TEST_F(ProcessTest, TextOver32000CharactersIsCutAndTheNextMessageStillReads) {
    openLog();
    const std::string head = "AREA:ECHO1\r\n";
    // The first text is 12 + 40000 = 40012 characters, 8012 over the limit. The second message can
    // only be read if those 8012 are skipped up to the terminating NUL.
    std::string batch = Msg{{104, 3}, ME, head + std::string(40000, 'x')}.bytes() +
                        Msg{{104, 3}, {104, 5}, "Next\r"}.bytes();
    toss({104, 3}, batch);
    t.log.close();
    EXPECT_TRUE(readToEnd);
    // The logged length is that of the cut text, 32000, plus one.
    EXPECT_EQ(readFile("Tidewell.log"), "ECHO: ECHO1                       32001\r\n");
    // The cut line is ended before the trailer is appended.
    const std::string kept = std::string(32000 - head.size() - 1, 'x') + "\r";
    const std::string copy =
        packetHeader(ME, {104, 1}) +
        Msg{ME, {104, 1}, head + kept + "SEEN-BY: 104/1 2\r\n\x01PATH: 104/100\r\n"}.bytes() + END;
    // A plain comparison, so that a failure does not print two texts of 32000 characters.
    EXPECT_TRUE(packet({104, 1}) == copy);
    EXPECT_EQ(
        toHex(packet({104, 5})),
        toHex(packetHeader(ME, {104, 5}) + Msg{{104, 3}, {104, 5}, "Next\r" + VIA}.bytes() + END));
    EXPECT_EQ(console.out, "  NETMAIL (Hello) Sent from 104/3.0 to 104/5.0\n");
    EXPECT_EQ(console.err, "message 'Hello' from 104/3 cut to 32000 characters (8012 dropped)\n");
}

// A 42 KB echomail keeps its origin, SEEN-BY and PATH from beyond the cut, and its last kept
// line is ended before our trailer.
TEST_F(ProcessTest, OverlongEchomailKeepsItsTrailer) {
    const std::string head = "AREA:ECHO1\r\n";
    std::string body;
    // Lines of 100 characters with their CR, so the body ends at exactly 42000, well past the cut.
    while (body.size() < 42000)
        body += std::string(99, 'y') + "\r";
    std::string trailer =
        "--- ed\r * Origin: Far (33/1)\r\n\n\nSEEN-BY: 33/1 45/1\r\x01PATH: 33/1\r";
    toss({104, 3}, Msg{{104, 3}, ME, head + body + trailer});
    // 31987 characters of the body remain: 319 whole lines and 87 of the next. The CR takes the
    // last place, so head and kept text together are 32000.
    std::string kept = body.substr(0, 32000 - head.size() - 1) + "\r";
    // The tear line and the blank lines beyond the cut are dropped. The origin line is kept, the
    // recipients are added to the old SEEN-BY, where "104/1 2" stands for 104/1 and 104/2, and
    // this system is appended to PATH.
    const std::string copy = packetHeader(ME, {104, 1}) +
                             Msg{ME,
                                 {104, 1},
                                 head + kept +
                                     " * Origin: Far (33/1)\r\nSEEN-BY: 33/1 45/1 104/1 2\r\n"
                                     "\x01PATH: 33/1 104/100\r\n"}
                                 .bytes() +
                             END;
    EXPECT_EQ(toHex(packet({104, 1})), toHex(copy));
    EXPECT_NE(console.err.find("cut to 32000 characters"), std::string::npos) << console.err;
}

// ---- File attaches --------------------------------------------------------------------

// The files follow the message: the destination after the netmail-node replacement names them
// on the console, the ROUTE hop gets the flow-file line, and the message goes out after them,
// also when the flow file cannot be opened.
TEST_F(ProcessTest, FileAttachForThisSystemFollowsTheNetmailNode) {
    // NETMAIL turns this system's address into 104/50, and ROUTE then sends mail for 104/50 by way
    // of 104/1. The two addresses differ so that the checks can tell destination and hop apart.
    config = "MYNODE 104/100\r\nPOINTNET 999\r\nVIA Tidemesh\r\nNETMAIL 104/50\r\n"
             "ROUTE 104/1 104/50\r\n";
    Msg request{{104, 3}, ME, "Files\r"};
    request.subject = "NEWS.TXT";
    // The file-attached bit of the FidoNet message attributes. It makes the subject count as a
    // file name.
    request.attribute = 0x0010;
    Msg sent = request;
    sent.dest = {104, 50};
    sent.text += VIA;
    const std::string forwarded =
        "\n~~~~~~~~~~~~~\nForwarded file 'NEWS.TXT' to 104/50\n~~~~~~~~~~~~~\n\n";
    const std::string netmailLine = "  NETMAIL (NEWS.TXT) Sent from 104/3.0 to 104/50.0\n";

    toss({104, 3}, request);
    // The flow file is named after the hop 104/1, not after the destination, and holds the full
    // path of the file.
    EXPECT_EQ(readFile("00680001.HLO"), dir.path() + "/NEWS.TXT\r\n");
    EXPECT_EQ(toHex(packet({104, 1})), toHex(packetHeader(ME, {104, 1}) + sent.bytes() + END));
    EXPECT_EQ(console.out, forwarded + netmailLine);
    EXPECT_EQ(t.exitStatus, 0);

    // Both files of the first pass go, otherwise the second would continue them and the comparison
    // below would see two messages.
    platform::deleteFile("00680001.HLO");
    platform::deleteFile("00680001.HUT");
    console.out.clear();
    // The name matches the .HLO flow file but not the .HUT packet, so only the file's forwarding
    // fails.
    platform::injectFault({platform::FaultOp::Open, 1, 13, "LO"});
    toss({104, 3}, request);
    platform::clearFaults();
    EXPECT_FALSE(testsupport::exists("00680001.HLO"));
    EXPECT_EQ(toHex(packet({104, 1})), toHex(packetHeader(ME, {104, 1}) + sent.bytes() + END));
    // The error takes the place of the "Forwarded file" text, and the NETMAIL line still follows
    // because the message goes out regardless.
    EXPECT_EQ(console.out, "error opening outbound file '00680001.HLO'. errno=13\n" + netmailLine);
    EXPECT_EQ(t.exitStatus, 3);
}

// An echo tag that no area has is netmail; it keeps its AREA line.
TEST_F(ProcessTest, UnknownAreaIsRoutedAsNetmail) {
    toss({104, 3}, Msg{{104, 3}, {104, 5}, "AREA:NOSUCH\r\nx\r"});
    // The message is treated as mail passing through to 104/5: it gets a Via line, and no SEEN-BY
    // or PATH.
    EXPECT_EQ(toHex(packet({104, 5})),
              toHex(packetHeader(ME, {104, 5}) +
                    Msg{{104, 3}, {104, 5}, "AREA:NOSUCH\r\nx\r" + VIA}.bytes() + END));
}

} // namespace
