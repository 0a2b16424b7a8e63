// End-to-end Areafix runs of tidemesh: a request packet from 104/7 in the inbound directory, the
// report packet for 104/7 in the outbound directory (byte for byte), the console report, and
// AREAFIX.CFG rewritten in the tosser's form (or left alone after a wrong password).
#include "tests/support/packets.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Enabled once message processing, the outbound writer and the area table are in the build.

// 2024-01-02 03:04:05 UTC; the runs use TZ=UTC, so the local time is the same.
const char* const kClock = "1704164645";

const char* const kTidemeshCfg = "MYNODE 104/1\r\n"
                                 "INPATH IN\\\r\n"
                                 "OUTPATH OUT\\\r\n"
                                 "PASSWORD 104/7 ^01 Secret\r\n";

const char* const kAreafixCfg = "SAFETY E ^0020 104/1 2 7\r\n"
                                "LOCAL e 104/5 9\r\n"
                                "PRIVATE E ^0100 104/3\r\n"
                                "ALLNET E 105/ALL\r\n"
                                "ONLY E 104/7\r\n";

const std::string kHead = "AreaFix Report for 104/7\r\n";
const std::string kList =
    "\r\nAreaname (* indicates you are set to receive it)\r\n----------       -----\r\n";

// Dated 2 Jan 2024 03:04:05 (month stored as 0), as the clock of these runs says.
PacketHeaderFields packetHeader(Node orig, Node dest, int productCode) {
    PacketHeaderFields h = header(orig, dest, 2024, 0, 2, 3, 4, 5);
    h.productCode = productCode;
    return h;
}

// A packet from 104/7 to 104/1 holding one netmail to "AreaFix" at 104/1, attribute private.
std::string requestPacket(const std::string& subject, const std::string& text) {
    MessageFields m = message({104, 7}, {104, 1}, text);
    m.attribute = 1;
    m.dateTime = "02 Jan 24  03:04:05";
    m.to = "AreaFix";
    m.from = "Sysop Seven";
    m.subject = subject;
    return buildPacket(packetHeader({104, 7}, {104, 1}, 0), {m});
}

// The report packet for 104/7: header from 104/1 dated by the clock, type 2, product code 44,
// one message from 104/1 to 104/7 and the end marker.
std::string reportPacket(const std::string& kludges, const std::string& report) {
    MessageFields m = message({104, 1}, {104, 7}, kludges + report);
    m.attribute = 1;
    m.dateTime = "02 Jan 24  03:04:05";
    m.to = "Sysop Seven";
    m.from = "Tidemesh v1.18 (Areafix)";
    m.subject = "Echo change request";
    return buildPacket(packetHeader({104, 1}, {104, 7}, 44), {m});
}

std::string consoleReport(const std::string& report) {
    return "-------Processing File 'IN\\00000001.PKT'--------\n"
           "<<<<<<<<<<<<<  AREAFIX  >>>>>>>>>>\n" +
           report + "**********************************\n";
}

class AreafixRun : public ::testing::Test {
  protected:
    TempDir dir;

    void SetUp() override {
        makeDir(dir.file("IN"));
        makeDir(dir.file("OUT"));
        writeFile(dir.file("AREAFIX.CFG"), kAreafixCfg);
    }

    RunResult tidemesh(const std::string& tidemeshCfg, const std::string& subject,
                       const std::string& text) {
        writeFile(dir.file("TIDEMESH.CFG"), tidemeshCfg);
        writeFile(dir.file("IN/00000001.PKT"), requestPacket(subject, text));
        return run(HARNESS_BIN, {"tidemesh"}, dir.path(),
                   {{"TIDEWELL_TEST_CLOCK", kClock}, {"TZ", "UTC"}});
    }
};

TEST_F(AreafixRun, RequestIsCarriedOutAnsweredAndSaved) {
    // FMPT 3 comes back as TOPT 3; the MSGID kludge is not a request; MORE follows the tear line.
    RunResult r = tidemesh(kTidemeshCfg, "secret -L",
                           "\x01"
                           "FMPT 3\r\x01MSGID: 104/7.3 1234abcd\r\n"
                           "LOCAL\r\n-SAFETY\r\n-ONLY\r\n--- Editor 1.0\r\nMORE\r\n");

    const std::string requests = kHead + "echo 'LOCAL' added for node 104/7\r\n"
                                         "Area: SAFETY - this area is required: not deleted by "
                                         "104/7\r\n"
                                         "Area: ONLY - deleted 104/7 from scan\r\n";
    const std::string list = kList + "SAFETY              *\r\n"
                                     "LOCAL               *\r\n"
                                     "PRIVATE             \r\n"
                                     "ALLNET              \r\n"
                                     "ONLY                \r\n";
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, consoleReport(requests));
    EXPECT_EQ(listDir(dir.file("IN")), std::vector<std::string>{});
    EXPECT_EQ(listDir(dir.file("OUT")), std::vector<std::string>{"00680007.HUT"});
    std::string expected = reportPacket("\x01TOPT 3\r\n", requests + list);
    std::string got = readFile(dir.file("OUT/00680007.HUT"));
    EXPECT_EQ(toHex(got), toHex(expected));
    // Rewritten in the tosser's form: 105/ALL as 105/-1, ONLY without receivers left out.
    EXPECT_EQ(readFile(dir.file("AREAFIX.CFG")), "SAFETY       E ^0020  104/1 2 7\r\n"
                                                 "LOCAL        E ^0000  104/5 7 9\r\n"
                                                 "PRIVATE      E ^0100  104/3\r\n"
                                                 "ALLNET       E ^0000  105/-1\r\n");
    EXPECT_EQ(listDir(dir.path()),
              (std::vector<std::string>{"AREAFIX.CFG", "IN", "OUT", "TIDEMESH.CFG"}));
}

TEST_F(AreafixRun, WrongPasswordChangesNothingButIsAnswered) {
    // The crash disposition of 104/7 decides the report packet's flavour, as for any netmail.
    RunResult r =
        tidemesh(std::string(kTidemeshCfg) + "CRASH 104/7\r\n", "guess -L", "LOCAL\r-SAFETY\r");

    const std::string report = kHead + "Password error for 104/7 - no changes will be recorded\r\n";
    // Without a matched password the access byte is 0: PRIVATE is not shown.
    const std::string list = kList + "SAFETY              *\r\n"
                                     "LOCAL               \r\n"
                                     "ALLNET              \r\n"
                                     "ONLY                *\r\n";
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, consoleReport(report));
    EXPECT_EQ(listDir(dir.file("OUT")), std::vector<std::string>{"00680007.CUT"});
    EXPECT_EQ(toHex(readFile(dir.file("OUT/00680007.CUT"))),
              toHex(reportPacket("", report + list)));
    EXPECT_EQ(readFile(dir.file("AREAFIX.CFG")), kAreafixCfg);
}

TEST_F(AreafixRun, EmptyRequestWithListRewritesTheUnchangedTable) {
    RunResult r = tidemesh(kTidemeshCfg, "SECRET -L", "");

    const std::string list = kList + "SAFETY              *\r\n"
                                     "LOCAL               \r\n"
                                     "PRIVATE             \r\n"
                                     "ALLNET              \r\n"
                                     "ONLY                *\r\n";
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, consoleReport(kHead));
    EXPECT_EQ(toHex(readFile(dir.file("OUT/00680007.HUT"))), toHex(reportPacket("", kHead + list)));
    EXPECT_EQ(readFile(dir.file("AREAFIX.CFG")), "SAFETY       E ^0020  104/1 2 7\r\n"
                                                 "LOCAL        E ^0000  104/5 9\r\n"
                                                 "PRIVATE      E ^0100  104/3\r\n"
                                                 "ALLNET       E ^0000  105/-1\r\n"
                                                 "ONLY         E ^0000  104/7\r\n");
}

TEST_F(AreafixRun, ReportThatCannotBeWrittenKeepsTheRequestPacket) {
    // The report packet cannot be created: exit status 3, the request packet is moved aside so
    // that it can be tossed again; the table change made in memory is still saved.
    writeFile(dir.file("TIDEMESH.CFG"), kTidemeshCfg);
    writeFile(dir.file("IN/00000001.PKT"), requestPacket("secret", "LOCAL\r"));
    RunResult r =
        run(HARNESS_BIN, {"tidemesh"}, dir.path(),
            {{"TIDEWELL_TEST_CLOCK", kClock},
             {"TZ", "UTC"},
             {"TIDEWELL_TEST_FAULTS", "open:0:13:00680007.HUT;create:0:13:00680007.HUT"}});
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("error opening outbound file 'OUT\\00680007.HUT'. errno=13\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(listDir(dir.file("IN")), std::vector<std::string>{"00000001.BAD"});
    EXPECT_EQ(readFile(dir.file("AREAFIX.CFG")), "SAFETY       E ^0020  104/1 2 7\r\n"
                                                 "LOCAL        E ^0000  104/5 7 9\r\n"
                                                 "PRIVATE      E ^0100  104/3\r\n"
                                                 "ALLNET       E ^0000  105/-1\r\n"
                                                 "ONLY         E ^0000  104/7\r\n");
}

} // namespace

namespace {

// With a duplicate base the report carries a MSGID: eight hexadecimal digits that are the same
// each time one request is answered and differ for another; the rest of the report is as without.
TEST(AreafixMsgid, AReportGetsAMsgidThatIsTheSameForTheSameRequest) {
    auto reportText = [](const std::string& cfg, const std::string& request) {
        TempDir dir;
        makeDir(dir.file("IN"));
        makeDir(dir.file("OUT"));
        writeFile(dir.file("AREAFIX.CFG"), kAreafixCfg);
        writeFile(dir.file("TIDEMESH.CFG"), cfg);
        writeFile(dir.file("IN/00000001.PKT"), requestPacket("secret", request));
        RunResult r = run(HARNESS_BIN, {"tidemesh"}, dir.path(),
                          {{"TIDEWELL_TEST_CLOCK", kClock}, {"TZ", "UTC"}});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        ParsedPacket p = parsePacket(readFile(dir.file("OUT/00680007.HUT")));
        EXPECT_EQ(p.messages.size(), 1u);
        return p.messages.empty() ? std::string() : p.messages[0].text;
    };
    const std::string withBase = std::string(kTidemeshCfg) + "DUPEBASE 1000\r\n";
    const std::string plain = reportText(kTidemeshCfg, "LOCAL\r\n");
    const std::string first = reportText(withBase, "LOCAL\r\n");
    const std::string prefix = "\x01MSGID: 104/1 ";
    ASSERT_EQ(first.substr(0, prefix.size()), prefix);
    ASSERT_GE(first.size(), prefix.size() + 10);
    EXPECT_EQ(first.substr(prefix.size()).find_first_not_of("0123456789abcdef"), 8u);
    EXPECT_EQ(first.substr(prefix.size() + 8, 2), "\r\n");
    EXPECT_EQ(first.substr(prefix.size() + 10), plain);
    EXPECT_EQ(reportText(withBase, "LOCAL\r\n"), first);
    EXPECT_NE(reportText(withBase, "-LOCAL\r\n").substr(0, prefix.size() + 8),
              first.substr(0, prefix.size() + 8));
}

} // namespace
