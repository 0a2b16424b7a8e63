// Outbound finishing: ARCmail packets through a fake archiver into bundles, flow-file lines,
// FrontDoor stored messages, the failure paths, and runExternal's interpreter and environment.
#include "tosser/finish.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/faults.h"
#include "platform/process.h"
#include "tests/support/testsupport.h"
#include "tosser/external.h"
#include "tosser/frontdoor.h"
#include "tosser/tosser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

using testsupport::exists;
using testsupport::hex;
using testsupport::readFile;
using testsupport::toHex;
using testsupport::writeFile;

// 2024-03-05 09:07:03 UTC: temporary names 05090703.pkt, 05090704.pkt, ...
constexpr std::int64_t CLOCK_START = 1709629623;

// Appends the packet to the bundle (and removes it, as "move" archivers do), and records its
// arguments and its environment.
constexpr const char* FAKE_ARCHIVER = "printf '%s|%s\\n' \"$1\" \"$2\" >> arcargs.log\n"
                                      "env > arcenv.log\n"
                                      "cat \"$2\" >> \"$1\" && rm \"$2\"\n";

// Environment variables a test changes, put back afterwards.
class SavedVariable {
  public:
    // Remembers the variable as it is at construction, so a saver has to be built before the test
    // changes that variable. The name is kept as a bare pointer and must outlive the object; the
    // fixtures pass string literals.
    explicit SavedVariable(const char* name) : name_(name) {
        const char* value = std::getenv(name);
        // An unset variable and one set to an empty text are different states; had_ keeps them
        // apart, so the destructor removes the first and sets the second back to "".
        had_ = value != nullptr;
        // The text is copied because a later setenv or unsetenv of the same name may overwrite or
        // free what getenv pointed to.
        if (had_) value_ = value;
    }
    ~SavedVariable() {
        if (had_)
            ::setenv(name_, value_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    bool had_ = false;
    std::string value_;
};

// Fixture for whole runs of finishOutbound in a temporary directory. The two savers are declared
// first, so they read TZ and COMSPEC before the constructor body changes them and put them back
// after the destructor body has run. The console is declared before the tosser, which is
// constructed with it.
class FinishTest : public ::testing::Test {
  protected:
    // TZ is pinned to UTC so that names and dates made from local time come out the same on each
    // host, and tzset makes the C library take up the change. Without COMSPEC the archiver lines
    // go through the plain shell; a test that wants an interpreter sets the variable itself.
    FinishTest() : t(console) {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        ::unsetenv("COMSPEC");
        platform::setClock([this] { return clock; });
        // Sleeping only moves the fake clock on. A wait for the next second therefore ends at
        // once, and the total slept can be checked as a number.
        platform::setSleeper([this](int seconds) {
            clock += seconds;
            sleeps += seconds;
        });
        // The directories are lower case on the host, while the configuration below names them in
        // DOS form, "OUT\" and "ARC\". Console messages are expected in the DOS form, archiver
        // arguments and flow lines as absolute host paths.
        testsupport::makeDir(dir.file("out"));
        testsupport::makeDir(dir.file("arc"));
        // Read after dir has been constructed, so that it is the temporary directory; host()
        // builds its absolute paths on it.
        here = platform::currentDirectory();
        // Bundle names come from the difference between this address and the node's, in hex. For
        // 104/9 the net gives 104 - 104 = 0000 and the node 1 - 9 = -8 = fff8, hence 0000fff8;
        // node 10 gives fff7 and node 11 fff6.
        t.config.myAddress = {104, 1};
        t.config.outboundPath = "OUT\\";
        t.config.arcmailPath = "ARC\\";
        // One line, so only method 0 has an archiver. %1 becomes the bundle and %2 the packet.
        t.config.arcTextTable = {"sh ./fakearc.sh %1 %2"};
        writeScript("fakearc.sh", FAKE_ARCHIVER);
    }
    ~FinishTest() override {
        // The clock and sleeper hooks are global and hold this fixture's pointer, so they must go
        // before its members do. A fault that never fired would otherwise hit a later test.
        platform::setClock({});
        platform::setSleeper({});
        platform::clearFaults();
    }

    // The body is written after a "#!/bin/sh" line and the file made executable, so a script can
    // be run by its own path as well as through "sh".
    void writeScript(const std::string& name, const std::string& body) {
        writeFile(dir.file(name), "#!/bin/sh\n" + body);
        ::chmod(dir.file(name).c_str(), 0755);
    }
    // Adds a node to the arcmail table. The method is the index of its archiver line in
    // arcTextTable, counted from 0; a node that is not touched is passed over by finishOutbound.
    void arcmail(std::int16_t net, std::int16_t node, std::uint8_t method = 0,
                 bool touched = true) {
        t.config.arcmailTable.push_back({net, node, method, static_cast<std::uint8_t>(touched)});
    }
    // The absolute host path of a file of the temporary directory.
    std::string host(const std::string& name) const { return here + "/" + name; }
    // A flow-file line as it is expected byte for byte: the "^" prefix, which by the usual
    // flow-file convention asks the mailer to delete the file once sent, the absolute path, and CR
    // LF.
    std::string bundleLine(const std::string& bundle = "0000fff8.MO0") const {
        return "^" + host("arc/" + bundle) + "\r\n";
    }

    SavedVariable savedTz{"TZ"};
    SavedVariable savedComspec{"COMSPEC"};
    testsupport::TempDir dir;
    platform::CapturingConsole console;
    tosser::Tosser t;
    std::string here;
    std::int64_t clock = CLOCK_START;
    int sleeps = 0;
};

// Packets are named after net and node in hex: 104 is 0x0068 and 9 is 0x0009, so 00680009. The
// extension .CUT or .HUT is matched by the search pattern ?UT.
TEST_F(FinishTest, TwoPacketsOfANodeGoIntoOneBundleListedOnceInTheFlowFile) {
    t.testMode = true;
    arcmail(104, 9);
    writeFile(dir.file("out/00680009.CUT"), "CUT-PACKET");
    writeFile(dir.file("out/00680009.HUT"), "HUT-PACKET");

    tosser::finishOutbound(t);

    std::string bundle = host("arc/0000fff8.MO0");
    // The whole test-mode trace is compared, so the order of steps counts: rename, look for the
    // bundle, archive, then the flow file. ARC_find is -1 for the first packet, whose bundle does
    // not exist yet, and 0 for the second. The second packet finds its line already listed and so
    // only compares.
    EXPECT_EQ(console.out, "ready to search for *.?UT files with pattern:OUT\\00680009.?UT\n"
                           "-------Renaming OUT\\00680009.CUT to OUT\\05090703.pkt--------\n"
                           "\nARChiver pattern is:\n'sh ./fakearc.sh %1 %2'\n"
                           "-----------> ARC_find == -1\n"
                           "\nrunning ARChiver with\n'sh ./fakearc.sh " +
                               bundle + " " + host("out/05090703.pkt") +
                               "'\n"
                               "-----------> Binkley-Compatible\n"
                               "Opening file-attach file: OUT\\00680009.HLO\n"
                               "-------Renaming OUT\\00680009.HUT to OUT\\05090704.pkt--------\n"
                               "\nARChiver pattern is:\n'sh ./fakearc.sh %1 %2'\n"
                               "-----------> ARC_find == 0\n"
                               "\nrunning ARChiver with\n'sh ./fakearc.sh " +
                               bundle + " " + host("out/05090704.pkt") +
                               "'\n"
                               "-----------> Binkley-Compatible\n"
                               "Comparing attach: '^" +
                               bundle + "' :: '^" + bundle + "'\n");
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
    // Both packets are handled at 09:07:03, but a temporary name holds one second only. The second
    // packet waits one second and becomes 05090704.
    EXPECT_EQ(sleeps, 1);
    EXPECT_EQ(readFile(dir.file("arc/0000fff8.MO0")), "CUT-PACKETHUT-PACKET");
    EXPECT_EQ(readFile(dir.file("arcargs.log")), bundle + "|" + host("out/05090703.pkt") + "\n" +
                                                     bundle + "|" + host("out/05090704.pkt") +
                                                     "\n");
    // Compared as hex so that a wrong CR or LF shows up in the failure text.
    EXPECT_EQ(toHex(readFile(dir.file("out/00680009.HLO"))), toHex(bundleLine()));
    // Just the flow file is left: the packets were renamed, and the fake archiver removed the
    // temporary files after appending them.
    EXPECT_EQ(testsupport::listDir(dir.file("out")), std::vector<std::string>{"00680009.HLO"});
    // The archiver sees the marker in its environment.
    EXPECT_NE(("\n" + readFile(dir.file("arcenv.log"))).find("\nTIDEWELL=TRUE\n"),
              std::string::npos);
}

// Outside test mode a successful run is silent, so an empty console is part of the contract. Node
// 11 has a packet waiting but is not marked as touched, so neither a rename nor a bundle (1 - 11 =
// -10 = fff6) may happen for it.
TEST_F(FinishTest, NormalRunPrintsNothingAndUntouchedNodesKeepTheirPackets) {
    arcmail(104, 9);
    arcmail(104, 11, 0, false);
    writeFile(dir.file("out/00680009.OUT"), "P9");
    writeFile(dir.file("out/0068000b.HUT"), "P11");

    tosser::finishOutbound(t);

    EXPECT_EQ(console.out, "");
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
    EXPECT_EQ(readFile(dir.file("arc/0000fff8.MO0")), "P9");
    EXPECT_EQ(readFile(dir.file("out/0068000b.HUT")), "P11");
    EXPECT_FALSE(exists(dir.file("arc/0000fff6.MO0")));
}

TEST_F(FinishTest, LimitNodeIsSearchedForLmPacketsTheNextNodeForUtPackets) {
    t.testMode = true;
    // Node 10 uses method 1, which needs a second line in the table. The method also shows in the
    // bundle's extension: .MO1 instead of .MO0.
    t.config.arcTextTable.push_back("sh ./fakearc.sh %1 %2");
    // An entry in the limit table switches node 9 from the pattern ?UT to LM?. Its .HUT packet
    // therefore stays where it is, and the pattern must fall back to ?UT for node 10, which has no
    // entry.
    t.config.limitTable.push_back({104, 9, 0, 50, '0'});
    arcmail(104, 9);
    arcmail(104, 10, 1);
    writeFile(dir.file("out/00680009.LM0"), "LM0;");
    writeFile(dir.file("out/00680009.LM1"), "LM1;");
    writeFile(dir.file("out/00680009.HUT"), "HUT9");
    writeFile(dir.file("out/0068000a.OUT"), "OUT10");

    tosser::finishOutbound(t);

    EXPECT_NE(console.out.find("pattern:OUT\\00680009.LM?\n"), std::string::npos);
    EXPECT_NE(console.out.find("pattern:OUT\\0068000a.?UT\n"), std::string::npos);
    EXPECT_EQ(readFile(dir.file("arc/0000fff8.MO0")), "LM0;LM1;");
    EXPECT_EQ(readFile(dir.file("arc/0000fff7.MO1")), "OUT10");
    EXPECT_EQ(readFile(dir.file("out/00680009.HUT")), "HUT9");
    EXPECT_EQ(readFile(dir.file("out/0068000a.HLO")), bundleLine("0000fff7.MO1"));
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
}

// The two packets go into different bundles and still may not share a name: node 9 gets second 03,
// node 10 second 04.
TEST_F(FinishTest, TemporaryNamesNeverRepeatAcrossNodes) {
    arcmail(104, 9);
    arcmail(104, 10);
    writeFile(dir.file("out/00680009.HUT"), "A");
    writeFile(dir.file("out/0068000a.HUT"), "B");

    tosser::finishOutbound(t);

    EXPECT_EQ(readFile(dir.file("arcargs.log")),
              host("arc/0000fff8.MO0") + "|" + host("out/05090703.pkt") + "\n" +
                  host("arc/0000fff7.MO0") + "|" + host("out/05090704.pkt") + "\n");
}

// One disposition table with the results expected from it: the first letter of the .?LO flow file
// and the attribute word of the stored message. The packet is a .HUT in each case, so the letter
// can only come from the table.
struct FlavourCase {
    std::vector<tosser::DispositionEntry> dispositions;
    char flowLetter;
    std::uint16_t attribute;
};

class FinishFlavourTest : public FinishTest, public ::testing::WithParamInterface<FlavourCase> {};

TEST_P(FinishFlavourTest, FlowFileLetterAndFrontDoorAttribute) {
    const FlavourCase& c = GetParam();
    t.config.dispositionTable = c.dispositions;
    arcmail(104, 9);
    writeFile(dir.file("out/00680009.HUT"), "P");
    tosser::finishOutbound(t);
    std::string flow = std::string("out/00680009.") + c.flowLetter + "LO";
    // substr(4) drops "out/", as listDir gives bare names. The listing also shows that no flow
    // file of another flavour was made.
    EXPECT_EQ(testsupport::listDir(dir.file("out")), std::vector<std::string>{flow.substr(4)});
    EXPECT_EQ(readFile(dir.file(flow)), bundleLine());

    // The same node in FrontDoor mode.
    testsupport::makeDir(dir.file("fd"));
    // Setting this path is what turns the run from flow files to stored messages. The bundle of
    // the first run has to be deleted as well, since a message is made only when the bundle is
    // new.
    t.config.frontDoorPath = "FD\\";
    ::unlink(dir.file("arc/0000fff8.MO0").c_str());
    writeFile(dir.file("out/00680009.HUT"), "P");
    tosser::finishOutbound(t);
    std::string message = readFile(dir.file("fd/2.MSG"));
    ASSERT_EQ(message.size(), tosser::FRONTDOOR_MESSAGE_SIZE);
    // The attribute word lies at offset 186, low byte first, so 0x0291 is expected as 91 02. The
    // casts are needed because the braces do not accept a narrowing from int, and both bytes are
    // kept even when the high one is zero, as in 0x0091.
    EXPECT_EQ(toHex(message.substr(186, 2)),
              toHex(std::string{static_cast<char>(c.attribute & 0xFF),
                                static_cast<char>(c.attribute >> 8)}));
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
}

// Without a matching entry the result equals that of 'H'. Against the 0x0091 of 'O', 'C' adds
// 0x0002 and 'H' adds 0x0200. The last case has the right node in another net and the right net
// with another node; neither may match.
INSTANTIATE_TEST_SUITE_P(
    Dispositions, FinishFlavourTest,
    ::testing::Values(FlavourCase{{}, 'H', 0x0291}, FlavourCase{{{104, 9, 'O'}}, 'F', 0x0091},
                      FlavourCase{{{104, 9, 'C'}}, 'C', 0x0093},
                      FlavourCase{{{104, 9, 'H'}}, 'H', 0x0291},
                      // the first matching entry wins; a whole-net entry matches every node
                      FlavourCase{{{104, ftn::NODE_ALL, 'O'}, {104, 9, 'C'}}, 'F', 0x0091},
                      FlavourCase{{{105, 9, 'C'}, {104, 8, 'C'}}, 'H', 0x0291}));

// A zero-padded field, written out here so that the layout is checked independently.
std::string field(const std::string& text, std::size_t width) {
    std::string f = text;
    // Pads with NUL bytes up to the width; a text longer than the width would be cut without
    // notice.
    f.resize(width, '\0');
    return f;
}

TEST_F(FinishTest, FrontDoorMessageTakesTheFirstFreeNumberOnlyForANewBundle) {
    t.testMode = true;
    testsupport::makeDir(dir.file("fd"));
    t.config.frontDoorPath = "FD\\";
    t.config.dispositionTable = {{104, 9, 'C'}};
    arcmail(104, 9);
    writeFile(dir.file("fd/2.MSG"), "two");
    // Numbering starts at 2, and with 2 and 3 taken the new message must become 4.MSG.
    writeFile(dir.file("fd/3.MSG"), "three");
    writeFile(dir.file("out/00680009.CUT"), "P1");

    tosser::finishOutbound(t);

    std::string bundle = host("arc/0000fff8.MO0");
    // The text fields take 36 + 36 + 72 + 20 = 164 bytes and the binary part 27, together 191. The
    // date has 19 characters and one NUL. In the binary part, low byte first, are node 9, node 1,
    // both nets as 0x68 and, at offset 186, the attribute 0x0093 of the 'C' entry.
    std::string expected = field("Tidemesh v1.18", 36) + field("Sysop", 36) + field(bundle, 72) +
                           field("05 Mar 24  09:07:03", 20) +
                           hex("0000 0900 0100 0000 6800 6800 0000000000000000 0000 9300 0000 00");
    ASSERT_EQ(expected.size(), 191u);
    EXPECT_EQ(toHex(readFile(dir.file("fd/4.MSG"))), toHex(expected));
    EXPECT_EQ(readFile(dir.file("fd/2.MSG")), "two");
    EXPECT_EQ(readFile(dir.file("fd/3.MSG")), "three");
    EXPECT_NE(console.out.find("-----------> FrontDoor-Compatible\n"
                               "-----------> Making new MSG file\n"
                               "-----------> MSG file = FD\\4.MSG\n"),
              std::string::npos);
    // In this mode no flow file is written beside the message.
    EXPECT_FALSE(exists(dir.file("out/00680009.CLO")));

    // Next run: the bundle exists, so the packet joins it and no message is made.
    console.out.clear();
    writeFile(dir.file("out/00680009.CUT"), "P2");
    tosser::finishOutbound(t);
    EXPECT_EQ(readFile(dir.file("arc/0000fff8.MO0")), "P1P2");
    EXPECT_EQ(testsupport::listDir(dir.file("fd")),
              (std::vector<std::string>{"2.MSG", "3.MSG", "4.MSG"}));
    EXPECT_NE(console.out.find("-----------> FrontDoor-Compatible\n"), std::string::npos);
    EXPECT_EQ(console.out.find("Making new MSG file"), std::string::npos);
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
}

TEST_F(FinishTest, FrontDoorBundlePathThatDoesNotFitTheSubjectIsRefused) {
    testsupport::makeDir(dir.file("fd"));
    t.config.frontDoorPath = "FD\\";
    // The path is at least 1 + 60 + 13 = 74 characters long even before the working directory is
    // added, so it exceeds 71 wherever the test runs. The subject field has 72 bytes, one of them
    // for the closing NUL.
    std::string longDir(60, 'a');
    testsupport::makeDir(dir.file(longDir));
    t.config.arcmailPath = longDir + "\\";
    arcmail(104, 9);
    writeFile(dir.file("out/00680009.HUT"), "P");

    tosser::finishOutbound(t);

    std::string bundle = host(longDir + "/0000fff8.MO0");
    ASSERT_GT(bundle.size(), tosser::FRONTDOOR_SUBJECT_FIT);
    EXPECT_EQ(console.out, "bundle path " + bundle +
                               " is longer than 71 characters for the FrontDoor message; "
                               "packets for 104/9 not archived\n");
    // The refusal comes before the archiver and the message: the packet still has its own name,
    // nothing was run and the message directory is empty.
    EXPECT_EQ(t.exitStatus, tosser::EXIT_CONFIG);
    EXPECT_EQ(readFile(dir.file("out/00680009.HUT")), "P");
    EXPECT_FALSE(exists(dir.file("arcargs.log")));
    EXPECT_TRUE(testsupport::listDir(dir.file("fd")).empty());
}

// The mailer takes number 2 between the search and the create: its file is kept and the
// message takes number 3.
TEST_F(FinishTest, FrontDoorNumberTakenInBetweenIsSkipped) {
    testsupport::makeDir(dir.file("fd"));
    t.config.frontDoorPath = "FD\\";
    arcmail(104, 9);
    writeFile(dir.file("out/00680009.HUT"), "P9");
    // The fields of a fault are the operation, which matching call fails (1 is the first), the
    // errno it fails with, and a part of the path it applies to. Here the create of 2.MSG reports
    // that the file exists, although the search found that number free.
    platform::injectFault({platform::FaultOp::Create, 1, EEXIST, "2.MSG"});

    tosser::finishOutbound(t);

    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK) << console.out;
    EXPECT_EQ(testsupport::listDir(dir.file("fd")), std::vector<std::string>{"3.MSG"});
}

TEST_F(FinishTest, FrontDoorMessageThatCannotBeCreatedLeavesThePacketUnarchived) {
    testsupport::makeDir(dir.file("fd"));
    t.config.frontDoorPath = "FD\\";
    arcmail(104, 9);
    arcmail(104, 10);
    writeFile(dir.file("out/00680009.CUT"), "C");
    writeFile(dir.file("out/00680009.HUT"), "H");
    writeFile(dir.file("out/0068000a.HUT"), "X");
    // Any create error other than "file exists" must not lead to the next number. The single error
    // line expected below shows that 3.MSG is not tried.
    platform::injectFault({platform::FaultOp::Create, 1, 28, ".MSG"});

    tosser::finishOutbound(t);

    EXPECT_EQ(console.out, "error opening FD\\2.MSG. errno=28\n");
    EXPECT_EQ(t.exitStatus, tosser::EXIT_CONFIG);
    EXPECT_EQ(readFile(dir.file("out/00680009.CUT")), "C");
    EXPECT_EQ(readFile(dir.file("out/00680009.HUT")), "H");
    // The failure ends finishing as a whole: the node's second packet and the next node's packet
    // are left alone too.
    EXPECT_EQ(readFile(dir.file("out/0068000a.HUT")), "X");
    EXPECT_FALSE(exists(dir.file("arcargs.log")));
    EXPECT_TRUE(testsupport::listDir(dir.file("arc")).empty());
}

TEST_F(FinishTest, NothingIsArchivedAfterAnEarlierError) {
    // finishOutbound looks at the status left by the earlier phases. When that is an error it
    // changes nothing on disk and passes the status on as it was.
    t.exitStatus = tosser::EXIT_INBOUND_OPEN;
    arcmail(104, 9);
    writeFile(dir.file("out/00680009.HUT"), "P");

    tosser::finishOutbound(t);

    EXPECT_EQ(console.out, "");
    EXPECT_EQ(t.exitStatus, tosser::EXIT_INBOUND_OPEN);
    EXPECT_EQ(testsupport::listDir(dir.file("out")), std::vector<std::string>{"00680009.HUT"});
    EXPECT_FALSE(exists(dir.file("arcargs.log")));
}

// One way for the archiver to fail and what must be left afterwards. The name becomes part of the
// test's name, so it may hold only letters, digits and underscores.
struct FailingArchiver {
    const char* name;
    std::string script;      // body of failarc.sh
    bool bundleBefore;       // a bundle from an earlier run exists
    std::string message;     // the console line, with the kept place
    std::string bundleAfter; // bundle content afterwards ("-" = no bundle)
    bool packetKept;         // the packet is back under its own name
    bool announced;          // the flow file lists the bundle
};

class FinishFailureTest : public FinishTest,
                          public ::testing::WithParamInterface<FailingArchiver> {};

TEST_P(FinishFailureTest, PacketStaysUnderItsNameAndStatusIsThree) {
    const FailingArchiver& c = GetParam();
    writeScript("failarc.sh", c.script);
    t.config.arcTextTable = {"sh ./failarc.sh %1 %2"};
    arcmail(104, 9);
    writeFile(dir.file("out/00680009.CUT"), "CUT");
    writeFile(dir.file("out/00680009.HUT"), "HUT");
    // A bundle from before the run must survive the failure, since it holds earlier mail; a bundle
    // that appeared during the failed command may be removed if the packet is still there.
    if (c.bundleBefore) writeFile(dir.file("arc/0000fff8.MO0"), "OLD");

    tosser::finishOutbound(t);

    EXPECT_EQ(console.out, c.message);
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OUTPUT);
    if (c.bundleAfter == "-") {
        EXPECT_FALSE(exists(dir.file("arc/0000fff8.MO0")));
    } else {
        EXPECT_EQ(readFile(dir.file("arc/0000fff8.MO0")), c.bundleAfter);
    }
    EXPECT_EQ(exists(dir.file("out/00680009.CUT")), c.packetKept);
    if (c.packetKept) {
        EXPECT_EQ(readFile(dir.file("out/00680009.CUT")), "CUT");
    }
    EXPECT_EQ(readFile(dir.file("out/00680009.HUT")), "HUT"); // no later packet is tried
    // The temporary name must be gone in each case: the packet was either renamed back or already
    // taken by the archiver.
    EXPECT_FALSE(exists(dir.file("out/05090703.pkt")));
    // The bundle is announced only when the failed archiver had removed the packet. Its mail then
    // exists nowhere else, and a bundle missing from the flow file would not be sent.
    EXPECT_EQ(exists(dir.file("out/00680009.HLO")), c.announced);
    if (c.announced) {
        EXPECT_EQ(readFile(dir.file("out/00680009.HLO")), bundleLine());
    }
    // The run ends with the first packet, so no second temporary name was needed and nothing
    // waited for one.
    EXPECT_EQ(sleeps, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Archivers, FinishFailureTest,
    ::testing::Values(
        FailingArchiver{"fails", "exit 3\n", false,
                        "archiver failed with status 3 for OUT\\00680009.CUT; packet kept as "
                        "OUT\\00680009.CUT\n",
                        "-", true, false},
        // a bundle only the failed command made is removed, so the next run announces it anew
        FailingArchiver{"leavesNewBundle", "cat \"$2\" > \"$1\"; exit 2\n", false,
                        "archiver failed with status 2 for OUT\\00680009.CUT; packet kept as "
                        "OUT\\00680009.CUT\n",
                        "-", true, false},
        FailingArchiver{"keepsOldBundle", "cat \"$2\" >> \"$1\"; exit 2\n", true,
                        "archiver failed with status 2 for OUT\\00680009.CUT; packet kept as "
                        "OUT\\00680009.CUT\n",
                        "OLDCUT", true, false},
        // the archiver took the packet before failing: its mail is only in the bundle now
        FailingArchiver{"tookThePacket", "cat \"$2\" >> \"$1\"; rm \"$2\"; exit 1\n", false,
                        "archiver failed with status 1 for OUT\\00680009.CUT; packet kept in "
                        "ARC\\0000fff8.MO0\n",
                        "CUT", false, true}),
    [](const ::testing::TestParamInfo<FailingArchiver>& info) { return info.param.name; });

TEST_F(FinishTest, ArchiverThatCannotBeStartedKeepsThePacket) {
    ::setenv("COMSPEC", "/nonexistent/COMMAND.COM", 1);
    // With COMSPEC pointing at a missing program the start itself fails. This is reported with the
    // errno and not as an archiver status, but the packet is put back under its name just the
    // same.
    arcmail(104, 9);
    writeFile(dir.file("out/00680009.HUT"), "P");

    tosser::finishOutbound(t);

    EXPECT_EQ(
        console.out,
        "archiver could not be started (errno=2: No such file or directory) for OUT\\00680009.HUT; "
        "packet kept as OUT\\00680009.HUT\n");
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OUTPUT);
    EXPECT_EQ(readFile(dir.file("out/00680009.HUT")), "P");
    EXPECT_TRUE(testsupport::listDir(dir.file("arc")).empty());
}

TEST_F(FinishTest, PacketThatCannotBeRenamedIsSkippedForTheNextRun) {
    arcmail(104, 9);
    writeFile(dir.file("out/00680009.CUT"), "CUT");
    writeFile(dir.file("out/00680009.HUT"), "HUT");
    // Only the rename of the .CUT packet fails, with errno 5. Unlike an archiver failure this does
    // not end the run: the packet still has its own name, so nothing is lost, the .HUT packet goes
    // on into the bundle, and the status stays EXIT_OK.
    platform::injectFault({platform::FaultOp::Rename, 1, 5, "00680009.CUT"});

    tosser::finishOutbound(t);

    EXPECT_EQ(
        console.out,
        "error renaming OUT\\00680009.CUT to OUT\\05090703.pkt. errno=5 (Input/output error); "
        "packet left for the next run\n");
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
    EXPECT_EQ(readFile(dir.file("out/00680009.CUT")), "CUT");
    EXPECT_EQ(readFile(dir.file("arc/0000fff8.MO0")), "HUT");
    EXPECT_EQ(readFile(dir.file("out/00680009.HLO")), bundleLine());
}

// A temporary name is made of day, hour, minute and second, without a month. It must avoid
// existing files and also the names of packets already put into a bundle that is still waiting,
// because a packet with the same name inside one archive could replace the earlier one.
TEST_F(FinishTest, TemporaryNamesMoveOnPastFilesAndNamesTheBundleMayHold) {
    arcmail(104, 9);
    writeFile(dir.file("out/00680009.CUT"), "C1");
    writeFile(dir.file("out/05090703.pkt"), "STALE"); // left by an earlier run, not ours

    tosser::finishOutbound(t);

    EXPECT_EQ(readFile(dir.file("out/05090703.pkt")), "STALE");
    EXPECT_EQ(readFile(dir.file("arc/0000fff8.MO0")), "C1");
    std::string bundle = host("arc/0000fff8.MO0");
    EXPECT_EQ(readFile(dir.file("arcargs.log")), bundle + "|" + host("out/05090704.pkt") + "\n");

    // The same second again (and a month later, the same clock time): the bundle may still
    // hold 05090704.pkt, so the next packet gets the next free name.
    for (std::int64_t start : {CLOCK_START, CLOCK_START + std::int64_t{31} * 24 * 3600}) {
        clock = start;
        writeFile(dir.file("out/00680009.CUT"), "C2");
        tosser::finishOutbound(t);
    }
    // 03 is blocked by the stale file and 04 was used by the first run, so the second run gets 05.
    // The third run, 31 days later on 5 April at the same time of day, gets 06.
    EXPECT_EQ(readFile(dir.file("arcargs.log")),
              bundle + "|" + host("out/05090704.pkt") + "\n" + bundle + "|" +
                  host("out/05090705.pkt") + "\n" + bundle + "|" + host("out/05090706.pkt") + "\n");

    // Once the mailer has sent the bundle (and deleted it), its names are free again.
    ::unlink(dir.file("arc/0000fff8.MO0").c_str());
    ::unlink(dir.file("arcargs.log").c_str());
    clock = CLOCK_START;
    writeFile(dir.file("out/00680009.CUT"), "C3");
    tosser::finishOutbound(t);
    // 04 is free again because the bundle that held it is gone. 03 is still passed over, as the
    // stale file is still there.
    EXPECT_EQ(readFile(dir.file("arcargs.log")), bundle + "|" + host("out/05090704.pkt") + "\n");
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
}

TEST_F(FinishTest, FlowFileThatListsTheBundleStaysUnchanged) {
    t.testMode = true;
    arcmail(104, 9);
    // The bundle's line stands between two foreign lines, so it has to be found by reading on past
    // the first one, and nothing around it may be rewritten. The comparison is made without CR LF,
    // as the trace below shows.
    std::string flow = "/srv/files/nodelist.zip\r\n" + bundleLine() + "#/srv/files/x.txt\r\n";
    writeFile(dir.file("out/00680009.HLO"), flow);
    writeFile(dir.file("out/00680009.HUT"), "P");

    tosser::finishOutbound(t);

    EXPECT_EQ(toHex(readFile(dir.file("out/00680009.HLO"))), toHex(flow));
    std::string line = "^" + host("arc/0000fff8.MO0");
    EXPECT_NE(console.out.find("Comparing attach: '/srv/files/nodelist.zip' :: '" + line +
                               "'\nComparing attach: '" + line + "' :: '" + line + "'\n"),
              std::string::npos);
    EXPECT_EQ(console.out.find("Opening file-attach file"), std::string::npos);
}

TEST_F(FinishTest, FlowFileLineIsAppendedOnANewLine) {
    arcmail(104, 9);
    // "^" + path as a prefix of a longer word does not count as listed.
    std::string prefixOnly = "^" + host("arc/0000fff8.MO0") + "x\r\n";
    struct Case {
        std::string before;
        std::string after;
    } cases[] = {
        {"", bundleLine()},
        {"/srv/a.zip\r\n", "/srv/a.zip\r\n" + bundleLine()},
        {"/srv/a.zip", "/srv/a.zip\r\n" + bundleLine()},
        {prefixOnly, prefixOnly + bundleLine()},
    };
    // The bundle is not deleted between the cases, so from the second one on it already exists.
    // The line must still be added: for flow files it matters whether the bundle is listed, not
    // whether it is new. A last line without an end first gets its CR LF, so that two paths do not
    // run together.
    for (const Case& c : cases) {
        writeFile(dir.file("out/00680009.HLO"), c.before);
        writeFile(dir.file("out/00680009.HUT"), "P");
        tosser::finishOutbound(t);
        EXPECT_EQ(toHex(readFile(dir.file("out/00680009.HLO"))), toHex(c.after)) << c.before;
    }
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
}

// A flow file that cannot be opened, written or closed is reported with status 3, and finishing
// ends there: the bundle of the first node is made, the next node's packet waits for the next
// run.
struct FlowFileFault {
    const char* name;
    platform::FaultOp op;
    int nth; // 0: every call
    int error;
    const char* message;
};

// The flow file is written after archiving, so these faults strike when the bundle is already
// complete. This is the reverse of FrontDoor mode, where the message comes first.
class FlowFileFaultTest : public FinishTest, public ::testing::WithParamInterface<FlowFileFault> {};

TEST_P(FlowFileFaultTest, IsReportedAndEndsFinishing) {
    const FlowFileFault& c = GetParam();
    arcmail(104, 9);
    arcmail(104, 10);
    writeFile(dir.file("out/00680009.HUT"), "P9");
    writeFile(dir.file("out/0068000a.HUT"), "P10");
    // The part ".HLO" limits the fault to flow files; the bundle is not affected.
    platform::injectFault({c.op, c.nth, c.error, ".HLO"});

    tosser::finishOutbound(t);

    EXPECT_EQ(console.out, c.message);
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OUTPUT);
    EXPECT_EQ(readFile(dir.file("arc/0000fff8.MO0")), "P9");
    EXPECT_EQ(readFile(dir.file("out/0068000a.HUT")), "P10");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FlowFileFaultTest,
    ::testing::Values(
        FlowFileFault{"open", platform::FaultOp::Open, 0, 13,
                      "error opening attach file 'OUT\\00680009.HLO'. errno=13\n"},
        FlowFileFault{"write", platform::FaultOp::Write, 1, 28,
                      "error writing attach file 'OUT\\00680009.HLO'. errno=28 (No space left on "
                      "device)\n"},
        FlowFileFault{"close", platform::FaultOp::Close, 1, 5,
                      "error writing attach file 'OUT\\00680009.HLO'. errno=5 (Input/output "
                      "error)\n"}),
    [](const ::testing::TestParamInfo<FlowFileFault>& info) { return info.param.name; });

// A stored message whose close failed may be cut off: it is removed, the status is 1.
TEST_F(FinishTest, FrontDoorMessageCloseFailureRemovesTheMessage) {
    testsupport::makeDir(dir.file("fd"));
    t.config.frontDoorPath = "FD\\";
    arcmail(104, 9);
    writeFile(dir.file("out/00680009.HUT"), "P9");
    // The write succeeds and only the close fails. The cut-off message must not stay behind, since
    // a mailer could read it and the next run would count its number as taken.
    platform::injectFault({platform::FaultOp::Close, 1, 5, ".MSG"});

    tosser::finishOutbound(t);

    // The message of a new bundle is stored before the archiver runs: the packet stays
    // unarchived under its own name, rather than in a bundle nobody announces.
    EXPECT_EQ(console.out, "error writing FD\\2.MSG. errno=5 (Input/output error)\n");
    EXPECT_EQ(t.exitStatus, tosser::EXIT_CONFIG);
    EXPECT_TRUE(testsupport::listDir(dir.file("fd")).empty());
    EXPECT_EQ(readFile(dir.file("out/00680009.HUT")), "P9");
    EXPECT_FALSE(exists(dir.file("arc/0000fff8.MO0")));
}

TEST_F(FinishTest, BundlePathThatCannotBeMadeAbsoluteLeavesThePackets) {
    arcmail(104, 9);
    writeFile(dir.file("out/00680009.HUT"), "P9");
    // This fails the step that turns the bundle's path into an absolute one, before a packet is
    // renamed. The message goes to the error stream, which is why console.out must stay empty.
    platform::injectFault({platform::FaultOp::CurrentDir, 1, ENOENT, "0000fff8"});

    tosser::finishOutbound(t);

    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "cannot make ARC\\0000fff8.MO0 an absolute path (errno=2: No such file "
                           "or directory); packets "
                           "for 104/9 not archived\n");
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OUTPUT);
    EXPECT_EQ(readFile(dir.file("out/00680009.HUT")), "P9");
}

// The packet's own path for the archiver: the packet goes back under its name.
TEST_F(FinishTest, PacketPathThatCannotBeMadeAbsoluteRestoresThePacket) {
    arcmail(104, 9);
    writeFile(dir.file("out/00680009.HUT"), "P9");
    // The second absolute path of the temporary packet (the first goes into the journal).
    platform::injectFault({platform::FaultOp::CurrentDir, 2, ENOENT, ".pkt"});

    tosser::finishOutbound(t);

    EXPECT_EQ(t.exitStatus, tosser::EXIT_OUTPUT);
    EXPECT_NE(console.out.find("archiver could not be started (errno=2: No such file or directory) "
                               "for OUT\\00680009.HUT; "
                               "packet kept as OUT\\00680009.HUT\n"),
              std::string::npos)
        << console.out;
    // By now the packet already had its temporary name, so the check is that it was renamed back
    // and that the archiver never ran.
    EXPECT_EQ(readFile(dir.file("out/00680009.HUT")), "P9");
    EXPECT_FALSE(exists(dir.file("arcargs.log")));
}

TEST_F(FinishTest, MethodWithoutArctextLineIsRefused) {
    // Method 2 would need a third archiver line, but the table has only the one for method 0. The
    // check comes before the packet is renamed.
    arcmail(104, 9, 2);
    writeFile(dir.file("out/00680009.HUT"), "P");
    tosser::finishOutbound(t);
    EXPECT_EQ(console.out, "no ARCTEXT line for method 2 of 104/9; packets not archived\n");
    EXPECT_EQ(t.exitStatus, tosser::EXIT_CONFIG);
    EXPECT_EQ(readFile(dir.file("out/00680009.HUT")), "P");
}

// The pattern is read once from left to right, two characters at a time after a percent sign.
// "%12" is therefore %1 followed by a plain 2, and in "%%1" the first two signs belong together,
// so the 1 is not a placeholder. A lone percent sign at the end is copied.
TEST(ArchiverPattern, PercentOneAndTwoAreReplacedOtherPercentsCopied) {
    struct Case {
        const char* pattern;
        const char* command;
    } cases[] = {
        {"MYARC a %1 %2", "MYARC a B.MO0 P.pkt"},
        {"%2%1", "P.pktB.MO0"},
        {"%12", "B.MO02"},
        {"100%% %x %3", "100%% %x %3"},
        {"%%1", "%%1"},
        {"end %", "end %"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tosser::expandArchiverPattern(c.pattern, "B.MO0", "P.pkt"), c.command)
            << c.pattern;
}

// Each space ends a word, so n spaces give n + 1 words, empty ones included, and an empty line
// gives one empty word. A first word thus always exists. A tab does not separate.
TEST(CommandLine, SplitsAtEverySingleSpace) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(tosser::splitCommandLine("zip -j a b"), (Words{"zip", "-j", "a", "b"}));
    EXPECT_EQ(tosser::splitCommandLine("a  b"), (Words{"a", "", "b"}));
    EXPECT_EQ(tosser::splitCommandLine("a "), (Words{"a", ""}));
    EXPECT_EQ(tosser::splitCommandLine("a\tb"), (Words{"a\tb"}));
    EXPECT_EQ(tosser::splitCommandLine(""), (Words{""}));
}

// Runs real child processes in a temporary directory. The marker starts as FALSE so that a test
// can tell a replaced entry from one merely added, and the probe variable stands for the rest of
// the environment.
class RunExternalTest : public ::testing::Test {
  protected:
    RunExternalTest() {
        ::unsetenv("COMSPEC");
        ::setenv("TIDEWELL", "FALSE", 1);
        ::setenv("TIDEWELL_PROBE", "passed on", 1);
    }
    void script(const std::string& name, const std::string& body) {
        writeFile(dir.file(name), "#!/bin/sh\n" + body);
        ::chmod(dir.file(name).c_str(), 0755);
    }
    SavedVariable savedComspec{"COMSPEC"};
    SavedVariable savedMarker{"TIDEWELL"};
    SavedVariable savedProbe{"TIDEWELL_PROBE"};
    testsupport::TempDir dir;
};

TEST_F(RunExternalTest, ComspecGetsSlashCAndTheWordsOfTheCommand) {
    script("comspec.sh", "for a in \"$@\"; do printf '[%s]' \"$a\"; done > comspec.log\n"
                         "exit 300\n");
    ::setenv("COMSPEC", dir.file("comspec.sh").c_str(), 1);
    // The double space yields an empty word, which must reach the interpreter as an argument of
    // its own, and "%x" passes through unchanged. An exit status keeps only its low eight bits:
    // 300 - 256 = 44.
    EXPECT_EQ(tosser::runExternal("arc  a %x", true), 300 & 0xFF);
    EXPECT_EQ(readFile(dir.file("comspec.log")), "[/C][arc][][a][%x]");
}

TEST_F(RunExternalTest, WithoutComspecTheShellRunsTheWholeLineWithTheMarker) {
    std::string before = platform::currentDirectory();
    // The redirection, "&&" and ";" work only if the line reaches the shell in one piece. The "cd
    // /" happens in the child, so the caller's directory must be the same afterwards.
    EXPECT_EQ(tosser::runExternal("cd / && env > '" + dir.file("env.txt") + "'; exit 7", true), 7);
    EXPECT_EQ(platform::currentDirectory(), before);
    // The added newline lets the first entry match a pattern that begins with "\n"; without it
    // "TIDEWELL=TRUE" could also match the end of a longer name.
    std::string env = "\n" + readFile(dir.file("env.txt"));
    EXPECT_NE(env.find("\nTIDEWELL=TRUE\n"), std::string::npos);
    // The old value must be gone altogether. With two entries of the same name it would depend on
    // the program which one it sees.
    EXPECT_EQ(env.find("TIDEWELL=FALSE"), std::string::npos);
    // Every other entry is passed on.
    EXPECT_NE(env.find("\nTIDEWELL_PROBE=passed on\n"), std::string::npos) << env;
}

TEST_F(RunExternalTest, WithoutShellTheFirstWordIsTheProgram) {
    script("prog.sh", "printf '%s,%s' \"$1\" \"$TIDEWELL\" > prog.log; exit 4\n");
    // No shell is involved here, so the script is started directly and needs its execute
    // permission and its "#!" line.
    EXPECT_EQ(tosser::runExternal("./prog.sh one", false), 4);
    EXPECT_EQ(readFile(dir.file("prog.log")), "one,TRUE");

    int error = 0;
    // -1 means that the program was not started, a value no exit status from 0 to 255 can take.
    // The reason comes back through the optional pointer, here errno 2 for a missing file.
    EXPECT_EQ(tosser::runExternal("/nonexistent/arc a b", false, &error), -1);
    EXPECT_EQ(error, 2);
}

} // namespace
