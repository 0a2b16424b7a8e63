// End-to-end output failures that only a whole run shows: AREAFIX.CFG that cannot be synced or
// closed, a durability barrier that fails before the inbound packet would be deleted, and a
// standard output that is full or closed. Each sets exit status 3 and loses no inbound mail.
#include "tests/support/packets.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

const char* const kTidemeshCfg = "MYNODE 104/1\r\n"
                                 "INPATH IN\\\r\n"
                                 "OUTPATH OUT\\\r\n"
                                 "PASSWORD 104/7 ^01 Secret\r\n";
const char* const kAreafixCfg = "LOCAL E 104/5 9\r\n";

// A packet from 104/7 to 104/1 holding one Areafix request that adds LOCAL.
std::string requestPacket() {
    MessageFields request = message({104, 7}, {104, 1}, "LOCAL\r");
    request.attribute = 1;
    request.to = "AreaFix";
    request.from = "Sysop Seven";
    request.subject = "secret";
    return buildPacket(header({104, 7}, {104, 1}), {request});
}

class OutputFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        makeDir(dir.file("IN"));
        makeDir(dir.file("OUT"));
        writeFile(dir.file("TIDEMESH.CFG"), kTidemeshCfg);
        writeFile(dir.file("AREAFIX.CFG"), kAreafixCfg);
        writeFile(dir.file("IN/00000001.PKT"), requestPacket());
    }
    RunResult tidemesh(const std::string& faults) {
        return run(HARNESS_BIN, {"tidemesh"}, dir.path(),
                   {{"TIDEWELL_TEST_CLOCK", "1704164645"},
                    {"TZ", "UTC"},
                    {"TIDEWELL_TEST_FAULTS", faults}});
    }
    // Runs tidemesh through the shell with standard output redirected as `redirect` says.
    RunResult tidemeshWithOutput(const std::string& redirect) {
        return run("/bin/sh", {"-c", std::string("exec ") + TIDEMESH_BIN + " " + redirect},
                   dir.path());
    }
    TempDir dir;
};

TEST_F(OutputFaults, AreafixFileThatCannotBeSyncedOrClosedKeepsTheRequest) {
    for (const char* faults : {"sync:1:5:AREAFIX.$$$", "close:1:5:AREAFIX.$$$"}) {
        SCOPED_TRACE(faults);
        SetUp();
        RunResult r = tidemesh(faults);
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_NE(r.out.find("error writing areafix file. errno=5 (Input/output error)\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(listDir(dir.file("IN")), std::vector<std::string>{"00000001.BAD"});
        EXPECT_EQ(readFile(dir.file("AREAFIX.CFG")), kAreafixCfg);
        EXPECT_EQ(listDir(dir.path()),
                  (std::vector<std::string>{"AREAFIX.CFG", "IN", "OUT", "TIDEMESH.CFG"}));
        ::unlink(dir.file("IN/00000001.BAD").c_str());
    }
}

// The report packet cannot be synced before the request would be deleted: the request stays
// under its own name, so the next run tosses it again.
TEST_F(OutputFaults, FailedBarrierKeepsTheInboundPacketInPlace) {
    RunResult r = tidemesh("sync:1:5:00680007.HUT");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find(
                  "error writing outbound file 'OUT/00680007.HUT'. errno=5 (Input/output error)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(listDir(dir.file("IN")), std::vector<std::string>{"00000001.PKT"});
}

// The mail goes out all the same; the lost console lines make the exit status 3.
TEST_F(OutputFaults, FullOrClosedStandardOutputIsAnOutputError) {
    struct Case {
        const char* redirect;
        const char* message;
    } cases[] = {
        {">/dev/full", "error writing standard output. errno=28 (No space left on device)\n"},
        {">&-", "error writing standard output. errno=9 (Bad file descriptor)\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redirect);
        SetUp();
        RunResult r = tidemeshWithOutput(c.redirect);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, std::string("tidemesh: 1 packet, 1 message, 0 echomail copies, 0 "
                                     "netmail, 0 .BAD, 0 .SEC, status 0\n") +
                             c.message);
        EXPECT_TRUE(listDir(dir.file("IN")).empty());
        EXPECT_TRUE(exists(dir.file("OUT/00680007.HUT")));
    }
    RunResult ok = tidemeshWithOutput(">/dev/null");
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.err, "");
}

// A fault text with a typing error is refused before anything runs, instead of being read as a
// fault of every call.
TEST_F(OutputFaults, HarnessRefusesAMalformedFaultText) {
    RunResult r = tidemesh("close:x:5:AREAFIX.$$$");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "bad TIDEWELL_TEST_FAULTS\n");
    EXPECT_EQ(listDir(dir.file("IN")), std::vector<std::string>{"00000001.PKT"});
}

} // namespace

namespace {

// quaymark and beckon end the way tidemesh does: lost standard output lines are an output error
// (said on standard error, status 3 for quaymark, 1 for beckon), and a file size limit is a
// write error with its status, never a silent death by SIGXFSZ.
TEST(ProgramEnd, FullStandardOutputAndFileSizeLimitInEveryProgram) {
    TempDir dir;
    ASSERT_EQ(makeWwivBbs(TIDEWWIV_BIN, dir.path(),
                          "sub GENERAL readsl=10 maxmsgs=50\n"
                          "user 1 name=SYSOP sl=255\n"
                          "user 2 name=NODE sl=50 scan=0x1\n")
                  .status,
              0);
    writeFile(dir.file("Q7CONFIG.DAT"), "NODE 104/100\r\nUSER 2,104/9 .OUT\r\nAREA GENERAL\r\n"
                                        "ORIGIN: Test (104/100)\r\nOUTPATH out\\\r\n");
    makeDir(dir.file("out"));
    const std::string full = "error writing standard output. errno=28 (No space left on device)\n";
    auto shell = [&](const std::string& command) {
        return run("/bin/sh", {"-c", command}, dir.path());
    };
    RunResult trace = shell(std::string("exec ") + QUAYMARK_BIN + " -T >/dev/full");
    EXPECT_EQ(trace.status, 3);
    EXPECT_EQ(trace.err, full);
    // Help that cannot be shown is an output error too, in every program.
    for (const std::string& program : {std::string(QUAYMARK_BIN), std::string(TIDEMESH_BIN)}) {
        RunResult help = shell("exec " + program + " --help >/dev/full");
        EXPECT_EQ(help.status, 3) << program;
        EXPECT_EQ(help.err, full);
    }
    RunResult poll = shell(std::string("exec ") + BECKON_BIN + " --help >/dev/full");
    EXPECT_EQ(poll.status, 1);
    EXPECT_EQ(poll.err, full);
    poll = shell(std::string("exec ") + BECKON_BIN + " -C104/1 -Pout/ -Xbad >/dev/full");
    EXPECT_EQ(poll.err.substr(poll.err.size() - full.size()), full);
    EXPECT_EQ(poll.status, 1);

    // 60 posts of 4 KB each make a packet far over a 100 KB file size limit.
    std::string body;
    while (body.size() < 4000)
        body += "A line of text for the export to pack, again and again.\n";
    writeFile(dir.file("body.txt"), body);
    for (int n = 1; n <= 60; ++n)
        ASSERT_EQ(
            run(TIDEWWIV_BIN, {"post", ".", "GENERAL", "1", "Post", "body.txt"}, dir.path()).status,
            0);
    RunResult limited = shell(std::string("ulimit -f 100; exec ") + QUAYMARK_BIN + " -P");
    EXPECT_EQ(limited.status, 3) << limited.out << limited.err;
    EXPECT_EQ(limited.out, "");
    // How many posts were packed before the limit depends on the shell's unit for it: that
    // count is taken from the summary line, the rest of standard error is exact.
    const std::size_t at = limited.err.find(" exported, ");
    ASSERT_NE(at, std::string::npos) << limited.err;
    const std::size_t from = limited.err.rfind(' ', at - 1) + 1;
    const std::string count = limited.err.substr(from, at - from);
    ASSERT_EQ(count.find_first_not_of("0123456789"), std::string::npos) << limited.err;
    EXPECT_LT(std::stoi(count), 60);
    EXPECT_EQ(limited.err, "error writing outbound file 'out\\00680009.OUT'. errno=27 (" +
                               std::string(std::strerror(27)) +
                               ")\n"
                               "quaymark: 0 packets, 0 messages, 0 posted, " +
                               count + " exported, 0 .BAD, status 3\n");
}

} // namespace
