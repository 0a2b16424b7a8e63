// A tosser killed at any moment (SIGKILL) and run again loses no message: every message reaches
// every receiver at least once, and every outbound packet reads cleanly to its end marker.
#include "tests/support/packets.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <set>

using namespace testsupport;

namespace {

constexpr int kPackets = 20;
constexpr int kPerPacket = 60;
const std::vector<int> kReceivers{2, 3, 4, 5, 6};

std::string inboundPacket(int number) {
    std::vector<MessageFields> messages;
    for (int i = 0; i < kPerPacket; ++i) {
        MessageFields m = message({104, 1}, {104, 100},
                                  "AREA:KILL\r" + std::string(900, 'x') +
                                      "\r * Origin: K (104/1)\rSEEN-BY: 104/1\r");
        m.dateTime = "01 Dec 26  10:00:00";
        m.from = "Ann";
        m.subject = "M" + std::to_string(number * kPerPacket + i);
        messages.push_back(m);
    }
    return buildPacket(header({104, 1}, {104, 100}), messages);
}

// Reads a packet from its header to its end marker; fails the test on any damage. Returns the
// subjects of its messages.
std::vector<std::string> readCleanly(const std::string& path) {
    ParsedPacket packet = parsePacket(readFile(path));
    EXPECT_TRUE(packet.whole()) << path << ": " << packet.problem;
    std::vector<std::string> subjects;
    for (const MessageFields& m : packet.messages) {
        EXPECT_NE(m.text.find("SEEN-BY: "), std::string::npos) << path << " " << m.subject;
        subjects.push_back(m.subject);
    }
    return subjects;
}

// Each trial ends the tosser at a chosen write through the harness's kill seam: before the Nth
// write to any file, or part way through the write that crosses a byte count of the outbound
// packets (a cut-off tail). The trial checks that the tosser really was killed mid-run.
TEST(KillAndRerun, NoMessageIsLostAndEveryPacketReadsCleanly) {
    const char* const kills[] = {"kill:1",  "kill:2",  "kill:6",  "kill:7",  "kill:23",
                                 "kill:41", "kill:77", "kill:98", "kill:0:0:.HUT:100",
                                 "kill:0:0:.HUT:70000", "kill:0:0:.HUT:1000000",
                                 "kill:0:0:.HUT:4000000"};
    for (const char* kill : kills) {
        SCOPED_TRACE(kill);
        TempDir dir;
        makeDir(dir.file("in"));
        makeDir(dir.file("out"));
        writeFile(dir.file("TIDEMESH.CFG"), "MYNODE 104/100\r\nINPATH in\\\r\nOUTPATH out\\\r\n");
        writeFile(dir.file("AREAFIX.CFG"), "KILL E 104/1 2 3 4 5 6\r\n");
        for (int p = 0; p < kPackets; ++p) {
            char name[32];
            std::snprintf(name, sizeof name, "in/%08d.PKT", p);
            writeFile(dir.file(name), inboundPacket(p));
        }
        RunResult killed = run(HARNESS_BIN, {"tidemesh"}, dir.path(), {{"TIDEWELL_TEST_FAULTS", kill}});
        ASSERT_EQ(killed.status, 128 + SIGKILL) << "the tosser was not killed mid-run";

        RunResult rerun = run(TIDEMESH_BIN, {}, dir.path());
        ASSERT_EQ(rerun.status, 0) << rerun.out;
        EXPECT_TRUE(listDir(dir.file("in")).empty());

        std::vector<std::string> files = listDir(dir.file("out"));
        ASSERT_EQ(files.size(), kReceivers.size());
        for (const std::string& name : files) {
            std::vector<std::string> subjects = readCleanly(dir.file("out/" + name));
            std::set<std::string> unique(subjects.begin(), subjects.end());
            EXPECT_EQ(unique.size(), static_cast<std::size_t>(kPackets * kPerPacket)) << name;
        }
    }
}

} // namespace
