// Busy flags and parked names: a node is claimed once per run, a mailer's flag (.bsy or .csy)
// parks its mail, and parked names map back to the node's own files.
#include "ftn/inbound.h"
#include "tosser/busy.h"
#include "tosser/inbound.h"
#include "tosser/tosser.h"

#include "platform/clock.h"
#include "tests/support/testsupport.h"
#include "tests/tosser/tossfixture.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Parking replaces the middle letter of the extension with '$'. The way back rebuilds that letter
// from the two that remain: H$T gives HUT, H$O gives HLO, and L$0 gives LM0.
TEST(ParkedNames, MapBothWays) {
    struct Case {
        const char* own;
        const char* parked;
    } cases[] = {{"out/00680009.HUT", "out/00680009.H$T"}, {"00680009.CUT", "00680009.C$T"},
                 {"00680009.OUT", "00680009.O$T"},         {"00680009.LM0", "00680009.L$0"},
                 {"00680009.LMO", "00680009.L$O"},         {"00680009.HLO", "00680009.H$O"},
                 {"00680009.FLO", "00680009.F$O"}};
    for (const Case& c : cases) {
        EXPECT_EQ(tosser::parkedName(c.own), c.parked);
        EXPECT_EQ(tosser::unparkedName(c.parked), c.own);
    }
    // A name without '$' is not a parked one, and H$X fits no extension of the tosser; an empty
    // result reports both.
    EXPECT_EQ(tosser::unparkedName("00680009.HUT"), "");
    EXPECT_EQ(tosser::unparkedName("00680009.H$X"), "");
}

// The extension must be a two-letter day in any case plus exactly one digit or letter. So x.MO is
// too short, x.MO10 too long, x.XX0 names no day, and MO0 without a dot has no extension.
TEST(BundleNames, DaysOfTheWeekWithADigitOrLetter) {
    for (const char* yes : {"0000fff8.MO0", "x.tu1", "X.We9", "a.THa", "b.FRZ", "c.SA0", "d.su5"})
        EXPECT_TRUE(tosser::isBundleName(yes)) << yes;
    for (const char* no : {"0000fff8.PKT", "x.MO", "x.MO10", "x.XX0", "x.MO$", "MO0"})
        EXPECT_FALSE(tosser::isBundleName(no)) << no;
}

class BusyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        makeDir(dir.file("out"));
        t.config.outboundPath = "out/";
        t.busy.enabled = true;
        // Waiting only adds to `slept`, so the tests can check the length of a wait without
        // spending it.
        platform::setSleeper([this](int seconds) { slept += seconds; });
    }
    // The sleeper captures `this`, so it has to be taken out before the fixture is destroyed.
    void TearDown() override { platform::setSleeper({}); }
    TempDir dir;
    platform::CapturingConsole console;
    // Built from `console`, which therefore must stay declared above it.
    tosser::Tosser t{console};
    int slept = 0;
};

// The second claim succeeds on the flag this run already holds and creates no second file. The
// flag's text matters too: recoverOutbound tells the tosser's own flags from a mailer's by it.
TEST_F(BusyTest, AFreeNodeIsClaimedOnceAndReleased) {
    EXPECT_TRUE(tosser::claimNode(t, 104, 9));
    EXPECT_EQ(readFile(dir.file("out/00680009.bsy")), "tidemesh\r\n");
    EXPECT_TRUE(tosser::claimNode(t, 104, 9));
    EXPECT_EQ(listDir(dir.file("out")), std::vector<std::string>{"00680009.bsy"});
    tosser::releaseNodes(t);
    EXPECT_TRUE(listDir(dir.file("out")).empty());
    EXPECT_EQ(console.err, "");
}

TEST_F(BusyTest, AMailersFlagParksTheNodeAfterTheWait) {
    t.config.busyWaitSeconds = 3;
    for (const char* flag : {"out/00680009.BSY", "out/0068000a.csy"})
        writeFile(dir.file(flag), "1234\n");
    EXPECT_FALSE(tosser::claimNode(t, 104, 9));
    EXPECT_FALSE(tosser::claimNode(t, 104, 10));
    EXPECT_FALSE(tosser::claimNode(t, 104, 9)); // no second wait
    // Three seconds for 104/9 and three for 104/10. A result of 9 would mean that the repeated
    // claim had waited again.
    EXPECT_EQ(slept, 6);
    tosser::releaseNodes(t);
    // Release removes only flags this run created; taking away a mailer's flag would open the node
    // while the mailer is still using it.
    EXPECT_EQ(listDir(dir.file("out")), (std::vector<std::string>{"00680009.BSY", "0068000a.csy"}));
    EXPECT_NE(console.err.find("104/9 is still busy"), std::string::npos) << console.err;
    EXPECT_NE(console.err.find("104/10 is still busy"), std::string::npos) << console.err;
}

// Three flags with similar names: the two holding "tidemesh" go, also in the parked form .bs$,
// while the one with a number inside stays.
TEST_F(BusyTest, FlagsOfAKilledRunAreRemovedAndTheMailersAreKept) {
    writeFile(dir.file("out/00680009.bsy"), "tidemesh\r\n");
    writeFile(dir.file("out/0068000a.bs$"), "tidemesh\r\n");
    writeFile(dir.file("out/0068000b.bsy"), "4321\n");
    tosser::recoverOutbound(t);
    EXPECT_EQ(listDir(dir.file("out")), std::vector<std::string>{"0068000b.bsy"});
}

TEST_F(BusyTest, ParkedFlowLinesJoinTheNodesFlowFile) {
    // The last line has no line end on purpose. The merge must add one first, or the two paths
    // would run together as /in/a.zip/in/b.zip.
    writeFile(dir.file("out/00680009.HLO"), "/in/a.zip");
    writeFile(dir.file("out/00680009.H$O"), "/in/b.zip\r\n");
    tosser::recoverOutbound(t);
    EXPECT_EQ(readFile(dir.file("out/00680009.HLO")), "/in/a.zip\r\n/in/b.zip\r\n");
    // Merging claims the node, and the claim outlasts recoverOutbound: the .bsy file stays until
    // releaseNodes.
    EXPECT_EQ(listDir(dir.file("out")), (std::vector<std::string>{"00680009.HLO", "00680009.bsy"}));
    tosser::releaseNodes(t);
}

// Parked mail of an ARCmail node that is free now joins its own packet, and the node is archived
// in this run; another ARCmail node is not.
TEST_F(BusyTest, MergedParkedMailOfAnArcmailNodeIsArchivedInThisRun) {
    t.config.arcmailTable = {{104, 9, 0, 0}, {104, 10, 0, 0}};
    std::string message = tossfixture::Msg{{104, 100}, {104, 9}, "Parked\r"}.bytes();
    writeFile(dir.file("out/00680009.H$T"),
              tossfixture::packetHeader({104, 100}, {104, 9}) + message + tossfixture::END);
    tosser::recoverOutbound(t);
    tosser::releaseNodes(t);
    EXPECT_EQ(listDir(dir.file("out")), std::vector<std::string>{"00680009.HUT"});
    std::string merged = readFile(dir.file("out/00680009.HUT"));
    // Only the message bytes are looked for, so the test does not depend on the header of the
    // merged packet.
    EXPECT_NE(merged.find(message), std::string::npos);
    // `touched` is what marks a node for archiving in this run. It is set for 104/9, whose mail
    // was merged, and stays 0 for 104/10, which had none.
    EXPECT_EQ(t.config.arcmailTable[0].touched, 1);
    EXPECT_EQ(t.config.arcmailTable[1].touched, 0);
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
}

// A DOS-style mailer writes its flag in upper case: the node is busy for the parked mail's
// merge at the start of a run as well, and its mail stays parked.
TEST_F(BusyTest, AFlagInAnotherCaseKeepsTheParkedMailParked) {
    t.config.busyWaitSeconds = 1;
    writeFile(dir.file("out/00680009.BSY"), "1234\n");
    writeFile(dir.file("out/00680009.H$O"), "/in/b.zip\r\n");
    tosser::recoverOutbound(t);
    tosser::releaseNodes(t);
    // The parked file keeps its '$' name and no .HLO appears, so nothing was merged behind the
    // mailer's back.
    EXPECT_EQ(listDir(dir.file("out")), (std::vector<std::string>{"00680009.BSY", "00680009.H$O"}));
    EXPECT_NE(console.err.find("104/9 is still busy"), std::string::npos) << console.err;
}

TEST(MoveAside, TakesTheFirstFreeName) {
    TempDir dir;
    writeFile("A.PKT", "1");
    writeFile("A.SEC", "old");
    writeFile("A.SE1", "older");
    int error = 0;
    EXPECT_EQ(ftn::moveAside(platform::hostPathFor("a.pkt"), "A.PKT", "SEC", error), "A.SE2");
    EXPECT_EQ(readFile("A.SE2"), "1");
    // A missing source gives an empty name, and the reason is left in `error`.
    EXPECT_EQ(ftn::moveAside({"nothing.PKT"}, "nothing.PKT", "SEC", error), "");
    EXPECT_EQ(error, ENOENT);
}

} // namespace
