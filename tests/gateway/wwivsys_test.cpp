// Start-up against WWIV's system files: the clock check, each missing file with its message and
// status, the record capacities, the user-record length guard, INPUT.MSG, the initial user, and
// STATUS.DAT written back whole.
#include "gateway/users.h"
#include "gateway/wwivsys.h"
#include "platform/files.h"
#include "tests/gateway/gatewayfixture.h"

using gatewayfixture::GatewayTest;
using testsupport::exists;

namespace {

// Runs gateway start-up against a small BBS that makeBbs builds on disk from a few lines of text,
// then compares the Gateway's state and the captured console with what that text described. A test
// that damages, removes or rewrites a file does so between makeBbs and the load that has to notice
// it. Tests that load more than once give each extra run its own Gateway and console, so no status
// or output carries over. The saveStatus tests load first, because the record written back is the
// one held in memory.
class WwivSystemTest : public GatewayTest {};

TEST_F(WwivSystemTest, LoadsEverything) {
    makeBbs("system messages=M\\ data=D\\ temp=T\\ number=77\n"
            "status serial=9 localposts=4\n"
            "sub GENERAL\nsub FIDO\n"
            "netsystem 1 name=One\nnetsystem 2 name=Two\n"
            "dirs 3\n"
            "user 1 name=SYSOP sl=200\n");
    gateway::loadWwivSystem(g);
    EXPECT_EQ(g.runStatus, 0);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(g.wwiv.config.dataDir(), "D\\");
    EXPECT_EQ(g.wwiv.config.systemNumber(), 77);
    EXPECT_EQ(g.wwiv.status.nextMessageSerial(), 9u);
    ASSERT_EQ(g.wwiv.subCount(), 2);
    EXPECT_EQ(g.wwiv.subs[1].fileName(), "FIDO");
    EXPECT_EQ(g.wwiv.netSystemCount(), 2);
    // The directory records are kept as raw bytes, so three of them show up as a byte count.
    EXPECT_EQ(g.wwiv.dirs.size(), 3 * wwiv::DIR_SIZE);
    EXPECT_EQ(g.currentUserNumber, 1);
    EXPECT_EQ(g.currentUser.name(), "SYSOP");
    EXPECT_EQ(g.currentSecurityLevel, 200);
    EXPECT_EQ(g.wwiv.startLocation.substr(0, 3), "C:\\");
}

struct MissingFile {
    const char* file;    // removed after building
    const char* message; // what start-up prints
};

TEST_F(WwivSystemTest, EachRequiredFileMissingStopsWithStatus1) {
    const MissingFile cases[] = {
        {"CONFIG.DAT", "CONFIG.DAT NOT FOUND.\n"},
        {"DATA/STATUS.DAT", "DATA\\STATUS.DAT NOT FOUND.\n"},
        {"DATA/SUBS.DAT", "DATA\\SUBS.DAT NOT FOUND.\n"},
        {"DATA/DIRS.DAT", "DATA\\DIRS.DAT NOT FOUND.\n"},
    };
    for (const MissingFile& c : cases) {
        SCOPED_TRACE(c.file);
        // Built anew for each row, because the row before removed a file.
        makeBbs();
        std::remove(c.file);
        platform::CapturingConsole out;
        gateway::Gateway run(out);
        gateway::loadWwivSystem(run);
        EXPECT_EQ(run.runStatus, 1);
        EXPECT_EQ(out.out, c.message);
    }
}

TEST_F(WwivSystemTest, UnreadableFileCountsAsMissing) {
    makeBbs();
    // The first read of SUBS.DAT fails with errno 5 although the file is there, and the sysop sees
    // the same message as for a missing one.
    platform::injectFault({platform::FaultOp::Read, 1, 5, "SUBS.DAT"});
    gateway::loadWwivSystem(g);
    EXPECT_EQ(g.runStatus, 1);
    EXPECT_EQ(console.out, "DATA\\SUBS.DAT NOT FOUND.\n");
}

TEST_F(WwivSystemTest, MissingBbsDataNetIsSilent) {
    makeBbs("netsystem 1 name=One\nuser 1\n");
    std::remove("DATA/BBSDATA.NET");
    gateway::loadWwivSystem(g);
    EXPECT_EQ(g.runStatus, 0);
    EXPECT_EQ(g.wwiv.netSystemCount(), 0);
    EXPECT_EQ(console.out, "");
}

TEST_F(WwivSystemTest, ClockBefore1988StopsBeforeAnyFileIsOpened) {
    platform::setClock([] { return std::int64_t{315532800}; }); // 1 Jan 1980
    platform::injectFault({platform::FaultOp::Open, 0, 5, ""}); // any open would fail loudly
    gateway::loadWwivSystem(g);
    EXPECT_EQ(g.runStatus, 1);
    EXPECT_EQ(console.out, "You need to set the date & time before running the unpacker.\n");
}

TEST_F(WwivSystemTest, SubCapacityAndWholeRecords) {
    std::string forty;
    for (int i = 0; i < 40; ++i)
        forty += "sub S" + std::to_string(i) + "\n";
    makeBbs(forty);
    gateway::loadWwivSystem(g);
    // Forty subs are on disk but only S0 to S31 are kept.
    EXPECT_EQ(g.wwiv.subCount(), 32);
    EXPECT_EQ(g.wwiv.subs[31].fileName(), "S31");

    // Cut to 100 bytes the file yields one sub, so a record takes 51 to 100 bytes and a remainder
    // too short for another is not counted.
    write("DATA/SUBS.DAT", file("DATA/SUBS.DAT").substr(0, 100));
    platform::CapturingConsole out;
    gateway::Gateway again(out);
    gateway::loadWwivSystem(again);
    EXPECT_EQ(again.wwiv.subCount(), 1);
}

TEST_F(WwivSystemTest, PartialNetSystemRecordIsIgnored) {
    makeBbs("netsystem 1\nnetsystem 2\n");
    write("DATA/BBSDATA.NET", file("DATA/BBSDATA.NET") + "abc");
    gateway::loadWwivSystem(g);
    EXPECT_EQ(g.wwiv.netSystemCount(), 2);
}

TEST_F(WwivSystemTest, UserRecordLengthOtherThan700StopsTheRun) {
    for (int length : {0, 700, 1024}) {
        SCOPED_TRACE(length);
        makeBbs("system userlength=" + std::to_string(length) + "\nuser 1\n");
        platform::CapturingConsole out;
        gateway::Gateway run(out);
        gateway::loadWwivSystem(run);
        // A length of 0 passes as 700 does. 1024 stops the run, with its message on the error
        // stream and standard output left empty.
        EXPECT_EQ(run.runStatus, length == 1024 ? 1 : 0);
        EXPECT_EQ(out.out, "");
        EXPECT_EQ(out.err.empty(), length != 1024) << out.err;
    }
}

TEST_F(WwivSystemTest, StaleInputMsgIsDeleted) {
    makeBbs();
    write("TEMP/INPUT.MSG", "old text");
    gateway::loadWwivSystem(g);
    EXPECT_FALSE(exists(dir.file("TEMP/INPUT.MSG")));
}

TEST_F(WwivSystemTest, SaveStatusWritesTheWhole151BytesBack) {
    makeBbs("status serial=5 localposts=2\n");
    std::string status = file("DATA/STATUS.DAT");
    // Each byte gets its own offset as its value, so a byte that is lost, moved or changed shows
    // in the comparison.
    for (std::size_t i = 0; i < status.size(); ++i)
        status[i] = static_cast<char>(i); // bytes the gateway does not own
    write("DATA/STATUS.DAT", status);
    gateway::loadWwivSystem(g);
    g.wwiv.status.setNextMessageSerial(0x01020304);
    g.wwiv.status.setLocalPosts(0x0506);
    gateway::saveStatus(g);
    std::string expected = status;
    // Both numbers are stored low byte first: 0x0506 becomes 06 05 at offsets 77 and 78, and
    // 0x01020304 becomes 04 03 02 01 at 87 to 90. Every other byte must come back as it was read.
    expected[77] = 6;
    expected[78] = 5;
    expected[87] = 4;
    expected[88] = 3;
    expected[89] = 2;
    expected[90] = 1;
    EXPECT_EQ(testsupport::toHex(file("DATA/STATUS.DAT")), testsupport::toHex(expected));
}

TEST_F(WwivSystemTest, SaveStatusDoesNotCreateAMissingFile) {
    makeBbs();
    gateway::loadWwivSystem(g);
    // Removed after loading, so the record is in memory but its file is gone when saveStatus wants
    // to write it.
    std::remove("DATA/STATUS.DAT");
    gateway::saveStatus(g);
    EXPECT_FALSE(exists(dir.file("DATA/STATUS.DAT")));
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err,
              "could not write DATA\\STATUS.DAT. errno=2 (" + platform::errorText(2) + ")\n");
}

} // namespace
