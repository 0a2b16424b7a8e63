// End to end: a full disk or a file-size limit while tossing. The run ends with status 3 and keeps
// the packet it was tossing, and right after it every outbound packet reads cleanly to its end
// marker, holding only whole messages, so a mailer that runs before the next toss sends no damage.
#include "tests/support/packets.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

const std::vector<std::string> kOutbound{"00680002.HUT", "00680003.HUT", "00680004.HUT"};

// Echomail of area TEST from 104/9, subjects <tag>0, <tag>1, ...
std::string echoPacket(const std::string& tag, int count, std::size_t bodyBytes) {
    return buildPacket(header({104, 9}, {104, 1}),
                       echomailMessages({104, 9}, {104, 1}, "TEST", tag, 0, count, bodyBytes));
}

class FullDisk : public ::testing::Test {
  protected:
    FullDisk() {
        makeDir(dir.file("in"));
        makeDir(dir.file("out"));
        writeFile(dir.file("AREAFIX.CFG"), "TEST E 104/2 3 4\r\n");
        writeFile(dir.file("TIDEMESH.CFG"), "MYNODE 104/1\r\nINPATH in\\\r\nOUTPATH out\\\r\n");
        // The first packet fits; the second overruns the space left.
        writeFile(dir.file("in/00000001.PKT"), echoPacket("A", 5, 1000));
        writeFile(dir.file("in/00000002.PKT"), echoPacket("B", 60, 4000));
    }
    // The subjects of the outbound packet out/<name>; fails the test unless it is whole.
    std::set<std::string> wholePacketSubjects(const std::string& name) {
        ParsedPacket p = parsePacket(readFile(dir.file("out/" + name)));
        EXPECT_TRUE(p.whole()) << name << ": " << p.problem;
        std::set<std::string> subjects;
        for (const MessageFields& m : p.messages)
            subjects.insert(m.subject);
        return subjects;
    }
    // Every outbound packet is whole and holds all of the first packet's messages.
    void expectWholePackets() {
        EXPECT_EQ(listDir(dir.file("out")), kOutbound);
        for (const std::string& name : kOutbound) {
            std::set<std::string> subjects = wholePacketSubjects(name);
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(subjects.count("A" + std::to_string(i)), 1u) << name;
        }
        EXPECT_EQ(listDir(dir.file("in")), std::vector<std::string>{"00000002.BAD"});
    }
    TempDir dir;
};

TEST_F(FullDisk, AFileSizeLimitIsAWriteErrorAndEveryPacketStaysWhole) {
    // Writes over the limit are cut short (a partial write, then EFBIG), as on a full disk.
    RunResult r = run("/bin/bash", {"-c", "ulimit -f 64; exec \"$0\"", TIDEMESH_BIN}, dir.path());
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(
        r.out.find("error writing outbound file 'out\\00680002.HUT'. errno=27 (File too large)\n"),
        std::string::npos)
        << r.out;
    expectWholePackets();
}

TEST_F(FullDisk, ANoSpaceErrorLeavesEveryPacketWhole) {
    // The first packet's three writes succeed; the next one, in the middle of the second
    // packet's messages, finds the disk full.
    RunResult r =
        run(HARNESS_BIN, {"tidemesh"}, dir.path(), {{"TIDEWELL_TEST_FAULTS", "write:4:28:.HUT"}});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("errno=28 (No space left on device)\n"), std::string::npos) << r.out;
    expectWholePackets();

    // After making room the kept packet is tossed again and every message goes out.
    ASSERT_EQ(::rename(dir.file("in/00000002.BAD").c_str(), dir.file("in/00000002.PKT").c_str()),
              0);
    r = run(TIDEMESH_BIN, {}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    for (const std::string& name : kOutbound)
        EXPECT_EQ(wholePacketSubjects(name).size(), 65u) << name;
}

} // namespace
