// A tosser killed at any moment (SIGKILL) and run again loses no message: every message reaches
// every receiver at least once, and every outbound packet reads cleanly to its end marker. The
// same holds for two tossers started together: one waits for the other's run lock.
#include "tests/support/packets.h"
#include "tests/support/peers.h"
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
std::vector<std::string> readCleanly(const std::string& path, bool echomail = true) {
    ParsedPacket packet = parsePacket(readFile(path));
    EXPECT_TRUE(packet.whole()) << path << ": " << packet.problem;
    std::vector<std::string> subjects;
    for (const MessageFields& m : packet.messages) {
        if (echomail) {
            EXPECT_NE(m.text.find("SEEN-BY: "), std::string::npos) << path << " " << m.subject;
        }
        subjects.push_back(m.subject);
    }
    return subjects;
}

// Each trial ends the tosser at a chosen write through the harness's kill seam: before the Nth
// write to any file, or part way through the write that crosses a byte count of the outbound
// packets (a cut-off tail). The trial checks that the tosser really was killed mid-run. Without
// a duplicate base every message reaches every receiver at least once; with one, exactly once.
void killAndRerun(bool dupeBase) {
    const char* const kills[] = {"kill:1",
                                 "kill:2",
                                 "kill:6",
                                 "kill:7",
                                 "kill:23",
                                 "kill:41",
                                 "kill:77",
                                 "kill:98",
                                 "kill:0:0:.HUT:100",
                                 "kill:0:0:.HUT:70000",
                                 "kill:0:0:.HUT:1000000",
                                 "kill:0:0:.HUT:4000000"};
    for (const char* kill : kills) {
        SCOPED_TRACE(kill);
        TempDir dir;
        makeDir(dir.file("in"));
        makeDir(dir.file("out"));
        writeFile(dir.file("TIDEMESH.CFG"), std::string("MYNODE 104/100\r\nINPATH in\\\r\nOUTPATH "
                                                        "out\\\r\n") +
                                                (dupeBase ? "DUPEBASE 100000\r\n" : ""));
        writeFile(dir.file("AREAFIX.CFG"), "KILL E 104/1 2 3 4 5 6\r\n");
        for (int p = 0; p < kPackets; ++p) {
            char name[32];
            std::snprintf(name, sizeof name, "in/%08d.PKT", p);
            writeFile(dir.file(name), inboundPacket(p));
        }
        RunResult killed =
            run(HARNESS_BIN, {"tidemesh"}, dir.path(), {{"TIDEWELL_TEST_FAULTS", kill}});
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
            if (dupeBase) {
                EXPECT_EQ(subjects.size(), unique.size()) << name;
            }
        }
    }
}

TEST(KillAndRerun, NoMessageIsLostAndEveryPacketReadsCleanly) {
    killAndRerun(false);
}

TEST(KillAndRerun, WithADuplicateBaseEveryReceiverGetsEachMessageOnce) {
    killAndRerun(true);
}

// An Areafix request from 104/`node` (with its password) adding it to `area`.
std::string areafixPacket(int node, const std::string& password, const std::string& area) {
    testsupport::MessageFields request = testsupport::message({104, node}, {104, 100}, area + "\r");
    request.to = "AreaFix";
    request.subject = password;
    return testsupport::buildPacket(testsupport::header({104, node}, {104, 100}), {request});
}

void writeInbound(const TempDir& dir) {
    for (int p = 0; p < kPackets; ++p) {
        char name[32];
        std::snprintf(name, sizeof name, "in/%08d.PKT", p);
        writeFile(dir.file(name), inboundPacket(p));
    }
    writeFile(dir.file("in/A0000007.PKT"), areafixPacket(7, "P7", "SEVEN"));
    writeFile(dir.file("in/A0000008.PKT"), areafixPacket(8, "P8", "EIGHT"));
}

TEST(TwoRunsTogether, EveryMessageOnceEveryPacketCleanBothAreafixChangesKept) {
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        TempDir dir;
        makeDir(dir.file("in"));
        makeDir(dir.file("out"));
        writeFile(dir.file("TIDEMESH.CFG"), "MYNODE 104/100\r\nINPATH in\\\r\nOUTPATH out\\\r\n"
                                            "PASSWORD 104/7 P7\r\nPASSWORD 104/8 P8\r\n");
        writeFile(dir.file("AREAFIX.CFG"),
                  "KILL E 104/1 2 3 4 5 6\r\nSEVEN E 104/1\r\nEIGHT E 104/1\r\n");
        writeInbound(dir);
        int first = spawn(TIDEMESH_BIN, {}, dir.path());
        int second = spawn(TIDEMESH_BIN, {}, dir.path());
        ASSERT_GT(first, 0);
        ASSERT_GT(second, 0);
        EXPECT_EQ(waitFor(first), 0);
        EXPECT_EQ(waitFor(second), 0);
        EXPECT_TRUE(listDir(dir.file("in")).empty());

        std::string areas = readFile(dir.file("AREAFIX.CFG"));
        EXPECT_NE(areas.find("SEVEN        E ^0000  104/1 7\r\n"), std::string::npos) << areas;
        EXPECT_NE(areas.find("EIGHT        E ^0000  104/1 8\r\n"), std::string::npos) << areas;

        std::vector<std::string> files = listDir(dir.file("out"));
        std::vector<std::string> expected{"00680002.HUT", "00680003.HUT", "00680004.HUT",
                                          "00680005.HUT", "00680006.HUT", "00680007.HUT",
                                          "00680008.HUT"};
        ASSERT_EQ(files, expected) << "busy flags and parked files are gone";
        for (const std::string& name : files) {
            bool report = name == "00680007.HUT" || name == "00680008.HUT"; // Areafix replies
            std::vector<std::string> subjects = readCleanly(dir.file("out/" + name), !report);
            if (report) continue;
            std::set<std::string> unique(subjects.begin(), subjects.end());
            EXPECT_EQ(unique.size(), static_cast<std::size_t>(kPackets * kPerPacket)) << name;
            EXPECT_EQ(subjects.size(), unique.size()) << name << ": a message sent twice";
        }
    }
}

// A run that finds the lock held (here by flock(1) on the outbound directory) waits, says so,
// and ends with status 5 without touching anything.
TEST(TwoRunsTogether, ALockHeldForTheWholeWaitEndsTheRunUntouched) {
    REQUIRE_PEER(installed("/usr/bin/flock"), "flock(1)");
    TempDir dir;
    makeDir(dir.file("in"));
    makeDir(dir.file("out"));
    writeFile(dir.file("TIDEMESH.CFG"),
              "MYNODE 104/100\r\nINPATH in\\\r\nOUTPATH out\\\r\nLOCKWAIT 1\r\n");
    writeFile(dir.file("AREAFIX.CFG"), "KILL E 104/1 2 3 4 5 6\r\n");
    writeFile(dir.file("in/00000001.PKT"), inboundPacket(1));
    int holder = holdLock(dir.path(), "out", 5);
    ASSERT_GT(holder, 0) << "flock(1) never took the lock";
    RunResult r = run(TIDEMESH_BIN, {"-L"}, dir.path());
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "another run is working on out\\: waiting up to 1 second\n"
                     "another run still works on out\\ after 1 second: this run ends without "
                     "touching anything\n");
    EXPECT_EQ(readFile(dir.file("in/00000001.PKT")), inboundPacket(1));
    EXPECT_TRUE(listDir(dir.file("out")).empty());
    EXPECT_FALSE(exists(dir.file("Tidewell.log")));
    ::kill(holder, SIGTERM);
    waitFor(holder);
    RunResult again = run(TIDEMESH_BIN, {}, dir.path());
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(listDir(dir.file("out")).size(), kReceivers.size());
}

} // namespace
