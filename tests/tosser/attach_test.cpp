// Tests of file attaches: which flow file gets the lines, what the lines say, the log and the
// console reports, the failure paths, and what a netmail from another system may attach.
#include "tosser/attach.h"

#include "platform/console.h"
#include "platform/faults.h"
#include "tests/support/testsupport.h"
#include "tosser/tosser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::listDir;
using testsupport::makeDir;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

constexpr ftn::NodeAddress kMe{104, 100};

std::string forwarded(const std::string& name, const std::string& dest) {
    return "\n~~~~~~~~~~~~~\nForwarded file '" + name + "' to " + dest + "\n~~~~~~~~~~~~~\n\n";
}

class AttachTest : public ::testing::Test {
  protected:
    AttachTest() : t(console) {
        t.config.myAddress = kMe;
        t.config.outboundPath = "out\\";
        t.config.inboundPath = "in\\";
        makeDir(dir.file("out"));
        makeDir(dir.file("in"));
        comeFrom(kMe); // written on this system
    }
    ~AttachTest() override { platform::clearFaults(); }

    // The message and its packet come from `from`.
    void comeFrom(ftn::NodeAddress from) {
        t.message.receivedOrigin = from;
        t.inboundHeader.origNet = from.net;
        t.inboundHeader.origNode = from.node;
    }
    void attach(const std::string& subject, std::int16_t net = 104, std::int16_t node = 9) {
        tosser::forwardFileAttach(t, net, node, t.config.inboundPath, subject);
    }
    std::string flow(const std::string& name) { return readFile(dir.file("out/" + name)); }
    std::string inbound(const std::string& name) { return dir.path() + "/in/" + name + "\r\n"; }

    TempDir dir;
    platform::CapturingConsole console;
    tosser::Tosser t;
};

TEST_F(AttachTest, CompletePathGoesToTheHoldFlowFileOfTheDestination) {
    attach("C:\\OUT\\NODELIST.ZIP");
    EXPECT_EQ(listDir(dir.file("out")), std::vector<std::string>{"00680009.HLO"});
    // The mailer on this host gets the host form of the path.
    EXPECT_EQ(flow("00680009.HLO"), "/OUT/NODELIST.ZIP\r\n");
    EXPECT_EQ(console.out, forwarded("C:\\OUT\\NODELIST.ZIP", "104/9"));
    EXPECT_EQ(console.err, "");
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
}

TEST_F(AttachTest, BareNameIsInTheInboundDirectory) {
    attach("NEWS.TXT");
    EXPECT_EQ(flow("00680009.HLO"), inbound("NEWS.TXT"));
    EXPECT_EQ(console.out, forwarded("NEWS.TXT", "104/9"));

    t.config.inboundPath = "C:\\IN\\";
    console.out.clear();
    attach("NEWS.TXT");
    EXPECT_EQ(flow("00680009.HLO"), inbound("NEWS.TXT") + "/IN/NEWS.TXT\r\n");
}

TEST_F(AttachTest, WordsSeparatedBySeveralSpacesGiveOneLineEach) {
    attach("   A.TXT     B.TXT  ");
    EXPECT_EQ(flow("00680009.HLO"), inbound("A.TXT") + inbound("B.TXT"));
    EXPECT_EQ(console.out, forwarded("A.TXT", "104/9") + forwarded("B.TXT", "104/9"));
}

TEST_F(AttachTest, EmptySubjectCreatesTheFlowFileAndPrintsNothing) {
    for (const char* subject : {"", "     "}) {
        attach(subject);
        EXPECT_EQ(listDir(dir.file("out")), std::vector<std::string>{"00680009.HLO"});
        EXPECT_EQ(flow("00680009.HLO"), "");
        EXPECT_EQ(console.out, "");
    }
}

TEST_F(AttachTest, ExistingFlowFileOfAnyCaseIsAppendedTo) {
    // The tosser's name for 104/10 is 0068000a.HLO; this one was written in upper case.
    writeFile(dir.file("out/0068000A.hlo"), "^/arc/0000fff8.MO0\r\n");
    attach("NEWS.TXT", 104, 10);
    EXPECT_EQ(listDir(dir.file("out")), std::vector<std::string>{"0068000A.hlo"});
    EXPECT_EQ(flow("0068000A.hlo"), "^/arc/0000fff8.MO0\r\n" + inbound("NEWS.TXT"));
}

TEST_F(AttachTest, RoutedFilesGoToTheNextHopInTheDestinationsFlavour) {
    t.config.routeTable.push_back({104, 9, 104, 1});
    t.config.dispositionTable.push_back({104, 9, 'C'});
    t.config.dispositionTable.push_back({104, 1, 'O'}); // the hop's own flavour does not count
    attach("NEWS.TXT");
    EXPECT_EQ(listDir(dir.file("out")), std::vector<std::string>{"00680001.CLO"});
    EXPECT_EQ(flow("00680001.CLO"), inbound("NEWS.TXT"));
    // Reports name the destination, not the hop.
    EXPECT_EQ(console.out, forwarded("NEWS.TXT", "104/9"));
}

TEST_F(AttachTest, FlavourLetterComesFromTheDispositionTable) {
    struct Case {
        std::vector<tosser::DispositionEntry> table;
        const char* file;
    } cases[] = {
        {{}, "00680009.HLO"},
        {{{104, 9, 'O'}}, "00680009.FLO"},             // NORM
        {{{104, 9, 'C'}}, "00680009.CLO"},             // CRASH and CONT are both kept as 'C'
        {{{104, 9, 'H'}}, "00680009.HLO"},             // HOLD
        {{{104, ftn::NODE_ALL, 'O'}}, "00680009.FLO"}, // every node of the net
        {{{104, 8, 'C'}, {105, 9, 'C'}}, "00680009.HLO"},
    };
    for (const Case& c : cases) {
        TempDir fresh;
        makeDir(fresh.file("out"));
        t.config.dispositionTable = c.table;
        attach("X.ZIP");
        EXPECT_EQ(listDir(fresh.file("out")), std::vector<std::string>{c.file});
    }
}

TEST_F(AttachTest, LogRecordsEachFileWithItsSizeAndMissingFilesAsZero) {
    writeFile(dir.file("in/NEWS.TXT"), std::string(1234, 'x'));
    int error = 0;
    t.log = platform::TextFile::openAppend("Tidewell.log", error);
    t.logEnabled = true;
    attach("NEWS.TXT MISSING.ZIP", 104, 9);
    t.log.close();
    EXPECT_EQ(readFile(dir.file("Tidewell.log")),
              "FILE: NEWS.TXT                     1234 104/9\r\n"
              "FILE: MISSING.ZIP                     0 104/9\r\n");
    // A missing file is still listed; the mailer checks it.
    EXPECT_EQ(flow("00680009.HLO"), inbound("NEWS.TXT") + inbound("MISSING.ZIP"));
    EXPECT_EQ(console.out, forwarded("NEWS.TXT", "104/9") +
                               "Error opening attached file:'in\\MISSING.ZIP', errno = 2\n" +
                               forwarded("MISSING.ZIP", "104/9"));
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
}

TEST_F(AttachTest, LogWriteFailureSetsStatusThreeAndTheFileIsStillListed) {
    int error = 0;
    t.log = platform::TextFile::openAppend("Tidewell.log", error);
    t.logEnabled = true;
    platform::injectFault({platform::FaultOp::Write, 1, 28, "Tidewell.log"});
    attach("A.TXT");
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OUTPUT);
    EXPECT_EQ(flow("00680009.HLO"), inbound("A.TXT"));
}

TEST_F(AttachTest, FlowFileThatCannotBeOpenedSetsStatusThree) {
    platform::injectFault({platform::FaultOp::Open, 1, 13, "LO"});
    attach("A.TXT B.TXT");
    EXPECT_EQ(console.out, "error opening outbound file 'out\\00680009.HLO'. errno=13\n");
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OUTPUT);
    EXPECT_TRUE(listDir(dir.file("out")).empty());
}

TEST_F(AttachTest, FlowFileWriteFailureStopsAndSetsStatusThree) {
    platform::injectFault({platform::FaultOp::Write, 2, 28, ".HLO"});
    attach("A.TXT B.TXT C.TXT");
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OUTPUT);
    EXPECT_EQ(flow("00680009.HLO"), inbound("A.TXT"));
    EXPECT_EQ(console.out, forwarded("A.TXT", "104/9") +
                               "error writing outbound file 'out\\00680009.HLO'. "
                               "errno=28 (No space left on device)\n");
}

// The close is where a network or full file system may report the lines as lost.
TEST_F(AttachTest, FlowFileCloseFailureSetsStatusThree) {
    platform::injectFault({platform::FaultOp::Close, 1, 5, ".HLO"});
    attach("A.TXT");
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OUTPUT);
    EXPECT_EQ(
        console.out,
        forwarded("A.TXT", "104/9") +
            "error writing outbound file 'out\\00680009.HLO'. errno=5 (Input/output error)\n");
}

// Without the current directory the flow-file line would be a relative path the mailer looks
// for elsewhere: nothing is written and the status is 3.
TEST_F(AttachTest, FileWhosePathCannotBeMadeAbsoluteSetsStatusThree) {
    platform::injectFault({platform::FaultOp::CurrentDir, 1, ENOENT, "A.TXT"});
    attach("A.TXT");
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OUTPUT);
    EXPECT_EQ(
        console.out,
        "error writing outbound file 'out\\00680009.HLO'. errno=2 (No such file or directory)\n");
    EXPECT_EQ(flow("00680009.HLO"), "");
}

TEST_F(AttachTest, TestModeTracesTheRestOfTheTitle) {
    t.testMode = true;
    attach("A.TXT  B.TXT");
    EXPECT_EQ(console.out, "Forwarding title: 'A.TXT  B.TXT'\n" + forwarded("A.TXT", "104/9") +
                               "Forwarding title: 'B.TXT'\n" + forwarded("B.TXT", "104/9"));
}

TEST_F(AttachTest, MailFromElsewhereSendsOnlyFilesOfTheInboundDirectory) {
    comeFrom({104, 7});
    attach("C:\\SECRET\\X.ZIP ../../etc/passwd /etc/shadow D:CFG.DAT A.TXT");
    EXPECT_EQ(flow("00680009.HLO"), inbound("X.ZIP") + inbound("passwd") + inbound("shadow") +
                                        inbound("CFG.DAT") + inbound("A.TXT"));
    EXPECT_EQ(console.out, forwarded("X.ZIP", "104/9") + forwarded("passwd", "104/9") +
                               forwarded("shadow", "104/9") + forwarded("CFG.DAT", "104/9") +
                               forwarded("A.TXT", "104/9"));
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
}

TEST_F(AttachTest, MailFromElsewhereCannotNameADirectory) {
    comeFrom({104, 9});
    attach(". .. C:\\SECRET\\ ../.. OK.ZIP");
    EXPECT_EQ(flow("00680009.HLO"), inbound("OK.ZIP"));
    const char* refused[] = {".", "..", "C:\\SECRET\\", "../.."};
    std::string expected;
    for (const char* word : refused)
        expected += std::string("Refused attached file '") + word +
                    "' from 104/9: only files in the inbound directory are sent\n";
    EXPECT_EQ(console.out, expected + forwarded("OK.ZIP", "104/9"));
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
}

TEST_F(AttachTest, EitherAForeignOriginOrAForeignPacketMakesMailForeign) {
    // A message claiming the own address in a packet from another node, and a foreign origin
    // in a packet that came from here; a packet the reader marked as foreign counts too.
    for (int which = 0; which < 3; ++which) {
        TempDir fresh;
        makeDir(fresh.file("out"));
        comeFrom(kMe);
        if (which == 0)
            t.inboundHeader.origNode = 9;
        else if (which == 1)
            t.message.receivedOrigin = {104, 9};
        else
            t.message.packetFromElsewhere = true;
        attach("C:\\SECRET\\X.ZIP C:\\SECRET\\");
        EXPECT_EQ(readFile(fresh.file("out/00680009.HLO")), fresh.path() + "/in/X.ZIP\r\n");
        t.message.packetFromElsewhere = false;
    }
    // The refusals name the sender: the packet's origin when the message claims the own address.
    const std::string refusal = "Refused attached file 'C:\\SECRET\\' from 104/9: only files in "
                                "the inbound directory are sent\n";
    EXPECT_EQ(console.out, forwarded("X.ZIP", "104/9") + refusal + forwarded("X.ZIP", "104/9") +
                               refusal + forwarded("X.ZIP", "104/9") +
                               "Refused attached file 'C:\\SECRET\\' from 104/100: only files in "
                               "the inbound directory are sent\n");
}

TEST_F(AttachTest, LocalMailKeepsCompletePaths) {
    writeFile(dir.file("Report.Txt"), "r");
    attach("C:\\OUT\\NODELIST.ZIP ../up/x.zip report.txt");
    attach(dir.path() + "/REPORT.TXT");
    // An existing file is named in its real case; relative paths are made absolute.
    EXPECT_EQ(flow("00680009.HLO"), "/OUT/NODELIST.ZIP\r\n" + dir.path() + "/../up/x.zip\r\n" +
                                        inbound("report.txt") + dir.path() + "/Report.Txt\r\n");
    EXPECT_EQ(console.out, forwarded("C:\\OUT\\NODELIST.ZIP", "104/9") +
                               forwarded("../up/x.zip", "104/9") +
                               forwarded("report.txt", "104/9") +
                               forwarded(dir.path() + "/REPORT.TXT", "104/9"));
}

TEST_F(AttachTest, NamesWithControlCharactersAreRefused) {
    comeFrom({104, 9});
    attach("A\r^B.TXT C.TXT");
    EXPECT_EQ(flow("00680009.HLO"), inbound("C.TXT"));
    EXPECT_EQ(console.out,
              "Refused attached file 'A?^B.TXT' from 104/9: the name holds control characters\n" +
                  forwarded("C.TXT", "104/9"));
}

TEST_F(AttachTest, OnlyTheWorkBufferOfTheSubjectCounts) {
    // 63 characters are kept; the name running past them is cut there.
    std::string longName(70, 'L');
    attach(longName);
    EXPECT_EQ(flow("00680009.HLO"), inbound(std::string(63, 'L')));
}

} // namespace
