// End to end: tidemesh tosses netmail for ARCmail nodes and finishes the outbound: packets go
// through an ARCTEXT archiver into bundles, announced by flow-file lines or FrontDoor messages.
#include "tests/support/packets.h"
#include "tests/support/peers.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using testsupport::hex;
using testsupport::lf;
using testsupport::readFile;
using testsupport::toHex;
using testsupport::writeFile;

// 2024-03-05 09:07:03 UTC.
constexpr const char* CLOCK = "1709629623";

// Appends its two arguments to arcargs.log, one line per call, so the log shows both the order and
// the number of calls, and no log means no call. The packet is appended to the bundle as it is, so
// a bundle is the plain bytes of its packets one after the other and can be compared exactly. The
// packet is removed only if the append succeeded.
constexpr const char* FAKE_ARCHIVER = "#!/bin/sh\n"
                                      "printf '%s|%s\\n' \"$1\" \"$2\" >> arcargs.log\n"
                                      "env > arcenv.log\n"
                                      "cat \"$2\" >> \"$1\" && rm \"$2\"\n";

// An inbound packet from 104/5 to 104/1 holding netmails from 104/5, written field by field.
std::string inboundPacket(const std::vector<std::pair<int, int>>& destinations) {
    // The month counts from zero: 2 is March, as in the 0200 of OUT_HEADER_9.
    testsupport::PacketHeaderFields h = testsupport::header({104, 5}, {104, 1}, 2024, 2, 5, 8);
    std::vector<testsupport::MessageFields> messages;
    for (auto [net, node] : destinations) {
        // The texts set here reappear byte for byte in NETMAIL_TO_9, so a change must be made in
        // both places.
        testsupport::MessageFields m = testsupport::message({104, 5}, {net, node}, "Hi there\r");
        m.dateTime = "05 Mar 24  08:00:00";
        m.to = "Sysop";
        m.from = "Ann";
        m.subject = "Hello";
        messages.push_back(m);
    }
    return testsupport::buildPacket(h, messages);
}

// The header of an outbound packet from 104/1 to 104/9 made at the test clock.
const std::string OUT_HEADER_9 = hex("0100 0900 e807 0200 0500 0900 0700 0300 0000 0200 6800 6800"
                                     "2c" +
                                     std::string(66, '0'));
// The netmail of inboundPacket as the writer passes it on to 104/9, with its end marker.
const std::string NETMAIL_TO_9 = hex("0200 0500 0900 6800 6800 0000 0000") +
                                 std::string("05 Mar 24  08:00:00") + '\0' + "Sysop" + '\0' +
                                 "Ann" + '\0' + "Hello" + '\0' + "Hi there\r" + '\0';
// A zero word where another message would begin with 0200. An expected packet is a header, its
// netmails and this.
const std::string END = hex("0000");

// Gives each test its own system directory. A test must call config() before tidemesh(), since the
// constructor writes no TIDEMESH.CFG.
class FinishE2e : public ::testing::Test {
  protected:
    FinishE2e() {
        for (const char* d : {"in", "out", "arc"})
            testsupport::makeDir(dir.file(d));
        writeFile(dir.file("AREAFIX.CFG"), "");
        writeFile(dir.file("fakearc.sh"), FAKE_ARCHIVER);
        ::chmod(dir.file("fakearc.sh").c_str(), 0755);
    }
    void config(const std::vector<std::string>& extra) {
        std::string text = "MYNODE 104/1\r\nINPATH in\\\r\nOUTPATH out\\\r\nARCPATH arc\\\r\n";
        for (const std::string& line : extra)
            text += line + "\r\n";
        writeFile(dir.file("TIDEMESH.CFG"), text);
    }
    // Runs in the test directory, which is what the relative paths in the configuration and
    // ./fakearc.sh depend on. Clock and zone are fixed because packet headers and temporary packet
    // names are made from the local time.
    testsupport::RunResult tidemesh(const std::string& faults = "") {
        std::map<std::string, std::string> env{
            {"TIDEWELL_TEST_CLOCK", CLOCK}, {"TZ", "UTC0"}, {"COMSPEC", ""}};
        if (!faults.empty()) env["TIDEWELL_TEST_FAULTS"] = faults;
        return testsupport::run(HARNESS_BIN, {"tidemesh"}, dir.path(), env);
    }
    // The full path with forward slashes, as the archiver, the flow file and the FrontDoor message
    // get it. Console messages keep the configured form, such as out\00680009.HUT.
    std::string host(const std::string& name) const { return dir.path() + "/" + name; }

    testsupport::TempDir dir;
};

// Tests compare this with the entire standard output, so any extra line from finishing fails them.
const std::string PROCESSING = "-------Processing File 'in\\00000001.PKT'--------\n"
                               "  NETMAIL (Hello) Sent from 104/5.0 to 104/9.0\n";

TEST_F(FinishE2e, LeftoverAndNewPacketShareOneBundleAndOneFlowFileLine) {
    config({"ARCTEXT sh ./fakearc.sh %1 %2", "ARCMAIL 104/9"});
    // Equal to the packet this run will make, so the bundle check below proves that both went in
    // whole, but not which came first.
    std::string leftover = OUT_HEADER_9 + NETMAIL_TO_9 + END; // from an earlier run, crash
    // Outbound names are net and node in hex: 104 is 0068 and 9 is 0009.
    writeFile(dir.file("out/00680009.CUT"), leftover);
    writeFile(dir.file("in/00000001.PKT"), inboundPacket({{104, 9}}));

    auto r = tidemesh();

    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(lf(r.out), PROCESSING);
    // The bundle name is our address minus the receiver's, in 16-bit hex: 104 - 104 gives 0000 and
    // 1 - 9 = -8 gives fff8.
    std::string bundle = host("arc/0000fff8.MO0");
    // The first name is day, hour, minute and second of the clock: 05 09 07 03. The second packet
    // gets the next second, so the two never share an entry name in the bundle.
    EXPECT_EQ(readFile(dir.file("arcargs.log")), bundle + "|" + host("out/05090703.pkt") + "\n" +
                                                     bundle + "|" + host("out/05090704.pkt") +
                                                     "\n");
    EXPECT_EQ(toHex(readFile(bundle)), toHex(leftover + OUT_HEADER_9 + NETMAIL_TO_9 + END));
    std::string flow = "^" + bundle + "\r\n";
    EXPECT_EQ(toHex(readFile(dir.file("out/00680009.HLO"))), toHex(flow));
    // The leftover was a crash packet, yet the one HLO line announces it too, and no packet
    // remains under its old or temporary name.
    EXPECT_EQ(testsupport::listDir(dir.file("out")), std::vector<std::string>{"00680009.HLO"});
    EXPECT_NE(readFile(dir.file("arcenv.log")).find("TIDEWELL=TRUE\n"), std::string::npos);

    // The next run adds to the same bundle; the flow file already lists it.
    writeFile(dir.file("in/00000001.PKT"), inboundPacket({{104, 9}}));
    r = tidemesh();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(toHex(readFile(dir.file("out/00680009.HLO"))), toHex(flow));
    // Three packets of equal length: two from the first run and one from this one.
    EXPECT_EQ(readFile(bundle).size(), leftover.size() * 3);
}

TEST_F(FinishE2e, LimitNodeBundlesItsLmPacketsTheNextNodeItsUtPacket) {
    config({"LIMIT 104/9 1", "NORM 104/10", "ARCTEXT sh ./fakearc.sh %1 %2", "ARCMAIL 104/9 10"});
    // Were this file archived, its text would turn up in the bundle and the file would be gone.
    writeFile(dir.file("out/00680009.HUT"), "not archived: not an LM packet");
    writeFile(dir.file("in/00000001.PKT"), inboundPacket({{104, 9}, {104, 9}, {104, 10}}));

    auto r = tidemesh();

    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string one9 = OUT_HEADER_9 + NETMAIL_TO_9 + END;
    // The limit puts each netmail for 104/9 in a packet of its own, and both go into one bundle.
    EXPECT_EQ(toHex(readFile(dir.file("arc/0000fff8.MO0"))), toHex(one9 + one9));
    EXPECT_EQ(readFile(dir.file("out/00680009.HUT")), "not archived: not an LM packet");
    EXPECT_EQ(readFile(dir.file("out/00680009.HLO")), "^" + host("arc/0000fff8.MO0") + "\r\n");
    // Node 10 is 000a, and 1 - 10 = -9 gives fff7. NORM makes the flow file FLO instead of HLO.
    EXPECT_EQ(readFile(dir.file("out/0068000a.FLO")), "^" + host("arc/0000fff7.MO0") + "\r\n");
    EXPECT_EQ(readFile(dir.file("arc/0000fff7.MO0")).size(), one9.size());
}

TEST_F(FinishE2e, FrontDoorGetsTheNextNumberedMessageForACrashNode) {
    testsupport::makeDir(dir.file("fd"));
    // With 2 and 3 present the new message must be 4: numbering goes on from the highest and does
    // not fill the gap at 1.
    writeFile(dir.file("fd/2.MSG"), "2");
    writeFile(dir.file("fd/3.MSG"), "3");
    config({"FRONTDOOR fd\\", "CRASH 104/9", "ARCTEXT sh ./fakearc.sh %1 %2", "ARCMAIL 104/9"});
    writeFile(dir.file("in/00000001.PKT"), inboundPacket({{104, 9}}));

    auto r = tidemesh();

    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(lf(r.out), PROCESSING);
    std::string subject = host("arc/0000fff8.MO0");
    // Fixed-width fields padded with zeros: 36 bytes each for sender and receiver, 72 for the
    // subject, 20 for the date, then 27 binary bytes, 191 in all. The bundle path must fit in the
    // 72 bytes.
    std::string expected = std::string("Tidemesh v1.18") + std::string(22, '\0') + "Sysop" +
                           std::string(31, '\0') + subject +
                           std::string(72 - subject.size(), '\0') + "05 Mar 24  09:07:03" + '\0' +
                           hex("0000 0900 0100 0000 6800 6800 0000000000000000 0000 9300 0000 00");
    EXPECT_EQ(toHex(readFile(dir.file("fd/4.MSG"))), toHex(expected));
    // The message takes the place of a flow file, so nothing stays in the outbound.
    EXPECT_EQ(testsupport::listDir(dir.file("out")), std::vector<std::string>{});
}

TEST_F(FinishE2e, FailingArchiverLeavesThePacketUnderItsNameAndExitsThree) {
    writeFile(dir.file("failarc.sh"), "#!/bin/sh\nexit 3\n");
    config({"ARCTEXT sh ./failarc.sh %1 %2", "ARCMAIL 104/9"});
    writeFile(dir.file("in/00000001.PKT"), inboundPacket({{104, 9}}));

    auto r = tidemesh();

    // The script also exits with 3, so this check alone cannot tell a passed-on status from a
    // fixed one.
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(lf(r.out), PROCESSING +
                             "archiver failed with status 3 for out\\00680009.HUT; packet kept as "
                             "out\\00680009.HUT\n");
    // The packet is back under its outbound name with all its bytes, ready for a later run.
    EXPECT_EQ(toHex(readFile(dir.file("out/00680009.HUT"))),
              toHex(OUT_HEADER_9 + NETMAIL_TO_9 + END));
    EXPECT_EQ(testsupport::listDir(dir.file("arc")), std::vector<std::string>{});
}

TEST_F(FinishE2e, NothingIsArchivedAfterAnInboundPacketFailedToOpen) {
    config({"ARCTEXT sh ./fakearc.sh %1 %2", "ARCMAIL 104/9"});
    writeFile(dir.file("in/00000001.PKT"), inboundPacket({{104, 9}}));
    // Two packets are needed: the first is tossed and leaves something that could be archived, the
    // second fails to open.
    writeFile(dir.file("in/00000002.PKT"), inboundPacket({{104, 9}}));

    auto r = tidemesh("open:1:13:00000002");

    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(testsupport::listDir(dir.file("out")), std::vector<std::string>{"00680009.HUT"});
    EXPECT_EQ(testsupport::listDir(dir.file("arc")), std::vector<std::string>{});
    EXPECT_FALSE(testsupport::exists(dir.file("arcargs.log")));
}

TEST_F(FinishE2e, DebianZipMakesTheBundle) {
    REQUIRE_PEER(testsupport::exists("/usr/bin/zip"), "zip");
    // -m deletes the packet once it is stored, as the fake archiver does, and -j stores it without
    // its directory.
    config({"ARCTEXT zip -j -q -m %1 %2", "ARCMAIL 104/9"});
    writeFile(dir.file("in/00000001.PKT"), inboundPacket({{104, 9}}));

    auto r = tidemesh();

    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string bundle = readFile(dir.file("arc/0000fff8.MO0"));
    EXPECT_EQ(bundle.substr(0, 4), "PK\x03\x04");
    // Zip keeps entry names uncompressed, so a plain search of the bytes finds them.
    EXPECT_NE(bundle.find("05090703.pkt"), std::string::npos);
    EXPECT_EQ(testsupport::listDir(dir.file("out")), std::vector<std::string>{"00680009.HLO"});
}

} // namespace
