// The inbound beside the packets: ARCmail bundles unpacked with the UNPACK command before the
// toss (with unzip), a failing unpack, a bundle that cannot be moved or whose command cannot
// start, colliding packet names, a killed run's work directory, and the LIMIT warning for a node
// that no mailer sends .LM packets to.
#include "tests/support/peers.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testsupport;

namespace {

const std::string TIDEPKT = std::string(TOOLS_BIN_DIR) + "/tidepkt";

// Each test works in its own temporary directory. A packet is built in stage/, then copied into
// in/ or zipped there, the configuration is written, the tosser runs once or more, and the result
// is read back from the packet for 104/2. Building in stage/ keeps half-prepared files out of the
// inbound.
class InboundE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* d : {"in", "out", "stage"})
            makeDir(dir.file(d));
        // Area ECHO links 104/1 and 104/2, so an echomail from 104/1 goes out to 104/2, where
        // subjectsFor2() looks for it.
        writeFile(dir.file("AREAFIX.CFG"), "ECHO E 104/1 2\r\n");
    }
    // Replaces the whole configuration. Each line in `extra` must bring its own CR LF, as the text
    // is appended as it stands.
    void config(const std::string& extra) {
        writeFile(dir.file("TIDEMESH.CFG"),
                  "MYNODE 104/100\r\nINPATH in/\r\nOUTPATH out/\r\n" + extra);
    }
    // A packet from 104/1 with one echomail whose subject is `subject`, at stage/<name>.
    void stagePacket(const std::string& name, const std::string& subject) {
        writeFile(dir.file("stage/text.txt"), "Body of " + subject + "\n");
        // `post` adds to a packet that already exists, so a name used twice needs the earlier
        // packet gone from the stage first.
        RunResult r =
            run(TIDEPKT,
                {"post", "stage/" + name, "--text-file", "stage/text.txt", "--from-node", "104/1",
                 "--to-node", "104/100", "--subject", subject, "--area", "ECHO", "--origin",
                 "Up (104/1)", "--seen-by", "104/1", "--date", "05 Mar 24  09:07:03"},
                dir.path());
        // A failed ASSERT leaves just this helper, not the test that called it. That is why tests
        // check HasFatalFailure() once their packets and bundles are made.
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Zips stage/<packet> into in/<bundle> (the packet leaves the stage).
    void bundle(const std::string& name, const std::string& packet) {
        // -j drops the stage/ prefix, so the packet lands directly in the unpack directory; -m
        // deletes the staged packet, which frees its name for the next one. zip adds to an
        // existing archive, so the bundle name must be unused for a new bundle.
        RunResult r =
            run("/usr/bin/zip", {"-j", "-q", "-m", "in/" + name, "stage/" + packet}, dir.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    // The subjects in the packet for 104/2, in order.
    std::vector<std::string> subjectsFor2() {
        // 104/2 gives 00680002: net 104 is hex 0068 and node 2 is 0002.
        RunResult r = run(TIDEPKT, {"list", "out/00680002.HUT"}, dir.path());
        std::vector<std::string> subjects;
        // The label includes the opening quote, so the subject starts right behind it. For subject
        // "Loose" the label is 11 characters long and the next quote ends a 5-character subject. A
        // subject containing a quote would be cut short there.
        const std::string label = "subject   \"";
        for (std::size_t at = r.out.find(label); at != std::string::npos;
             at = r.out.find(label, at + 1)) {
            std::size_t start = at + label.size();
            subjects.push_back(r.out.substr(start, r.out.find('"', start) - start));
        }
        return subjects;
    }
    // Both are needed: bundle() runs zip, and the configured UNPACK command runs unzip.
    bool haveZip() { return installed("/usr/bin/zip") && installed("/usr/bin/unzip"); }
    TempDir dir;
};

TEST_F(InboundE2e, BundlesAreUnpackedInNameOrderAndCollidingPacketsKeepBoth) {
    REQUIRE_PEER(haveZip(), "zip and unzip");
    config("UNPACK unzip -q -o %1 -d %2\r\n");
    stagePacket("00000001.PKT", "Loose");
    writeFile(dir.file("in/00000001.PKT"), readFile(dir.file("stage/00000001.PKT")));
    std::remove(dir.file("stage/00000001.PKT").c_str());
    stagePacket("00000001.PKT", "First bundle");
    bundle("0000fff8.TU1", "00000001.PKT");
    stagePacket("00000001.PKT", "Second bundle");
    bundle("0000fff8.we0", "00000001.PKT");
    if (HasFatalFailure()) return;

    RunResult r = run(TIDEMESH_BIN, {}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "-------Processing File 'in/00000001.PKT'--------\n"
                     "-------Processing File 'in/00000002.PKT'--------\n"
                     "-------Processing File 'in/00000003.PKT'--------\n");
    EXPECT_EQ(r.err, "unpacked 00000001.PKT kept as in/00000002.PKT: the name was taken\n"
                     "unpacked 00000001.PKT kept as in/00000003.PKT: the name was taken\n"
                     "tidemesh: 3 packets, 3 messages, 3 echomail copies, 0 netmail, 0 .BAD, 0 "
                     ".SEC, status 0\n");
    EXPECT_TRUE(listDir(dir.file("in")).empty());
    EXPECT_EQ(subjectsFor2(), (std::vector<std::string>{"Loose", "First bundle", "Second bundle"}));
}

TEST_F(InboundE2e, AFailingUnpackMovesTheBundleAsideAndTheRunGoesOn) {
    REQUIRE_PEER(haveZip(), "zip and unzip");
    // The command unpacks the packet and then fails: what it unpacked must not be tossed.
    config("UNPACK unzip -q -o %1 -d %2 && exit 9\r\n");
    stagePacket("00000001.PKT", "In the bundle");
    bundle("0000fff8.MO0", "00000001.PKT");
    writeFile(dir.file("in/0000fff8.BAD"), "an older bad file");
    stagePacket("00000005.PKT", "Loose");
    writeFile(dir.file("in/00000005.PKT"), readFile(dir.file("stage/00000005.PKT")));
    if (HasFatalFailure()) return;
    std::string bundled = readFile(dir.file("in/0000fff8.MO0"));

    RunResult r = run(TIDEMESH_BIN, {}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "unpack command failed with status 9 for bundle in/0000fff8.MO0; moved "
                     "aside as in/0000fff8.BA1\n"
                     "tidemesh: 1 packet, 1 message, 1 echomail copy, 0 netmail, 0 .BAD, 0 "
                     ".SEC, status 0\n");
    EXPECT_EQ(listDir(dir.file("in")), (std::vector<std::string>{"0000fff8.BA1", "0000fff8.BAD"}));
    EXPECT_EQ(readFile(dir.file("in/0000fff8.BA1")), bundled);
    EXPECT_EQ(subjectsFor2(), std::vector<std::string>{"Loose"});
}

// A bundle that cannot be moved into the work directory stays in place; one whose command
// cannot be started is moved aside. Each message names the error with the system's text.
TEST_F(InboundE2e, UnpackFaultsAreReportedWithTheSystemsText) {
    struct Case {
        const char* faults;
        const char* message;
        // What in/ must hold after the run; a work directory left behind would fail the
        // comparison.
        std::vector<std::string> inbound;
    } cases[] = {
        {"rename:1:5:0000fff8.MO0",
         "cannot move in/0000fff8.MO0 into in/UNPACK.TMP (errno=5: Input/output error); bundles "
         "not unpacked\n",
         {"0000fff8.MO0"}},
        {"run:1:2",
         "unpack command could not be started (errno=2: No such file or directory) for bundle "
         "in/0000fff8.MO0; moved aside as in/0000fff8.BAD\n",
         {"0000fff8.BAD"}},
    };
    config("UNPACK unzip -q -o %1 -d %2\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        // The content need not be a real archive, because in both cases the fault strikes before
        // any unpacking. The test therefore runs without zip installed.
        writeFile(dir.file("in/0000fff8.MO0"), "not really a bundle");

        RunResult r =
            run(HARNESS_BIN, {"tidemesh"}, dir.path(), {{"TIDEWELL_TEST_FAULTS", c.faults}});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(listDir(dir.file("in")), c.inbound);
        // Empties the inbound so that the next case starts with its own bundle alone. A leftover
        // .BAD file would change the name a failed bundle gets.
        for (const std::string& name : listDir(dir.file("in")))
            std::remove(dir.file("in/" + name).c_str());
    }
}

TEST_F(InboundE2e, WithoutUnpackOneLineSaysHowManyBundlesWait) {
    config("");
    writeFile(dir.file("in/0000fff8.MO0"), "PK");
    writeFile(dir.file("in/0000fff8.su9"), "PK");
    // Counted as a bundle: a letter may stand in the last place instead of a digit. With MO0 and
    // su9 this makes the three reported, while README.TXT is ignored.
    writeFile(dir.file("in/0000fff8.MOO"), "no digit, still a day and a letter");
    writeFile(dir.file("in/README.TXT"), "not a bundle");
    RunResult r = run(TIDEMESH_BIN, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "3 ARCmail bundles wait in in/: no UNPACK command is set\n");
    // All four files stay, the three bundles among them, so they can be unpacked once a command is
    // set.
    EXPECT_EQ(listDir(dir.file("in")).size(), 4u);
}

// A run killed while unpacking: with the bundle still in the work directory it is unpacked
// again from the start; without it, the packets in the work directory are tossed.
TEST_F(InboundE2e, AKilledRunsWorkDirectoryIsFinished) {
    REQUIRE_PEER(haveZip(), "zip and unzip");
    config("UNPACK unzip -q -o %1 -d %2\r\n");
    makeDir(dir.file("in/UNPACK.TMP"));
    stagePacket("00000001.PKT", "Interrupted");
    bundle("0000fff8.FR0", "00000001.PKT");
    if (HasFatalFailure()) return;
    // bundle() writes into in/, so the bundle is moved by hand to where a killed run would have
    // left it.
    ASSERT_EQ(std::rename(dir.file("in/0000fff8.FR0").c_str(),
                          dir.file("in/UNPACK.TMP/0000fff8.FR0").c_str()),
              0);
    // This is no valid packet. It must be discarded, since the bundle beside it can supply
    // everything again.
    writeFile(dir.file("in/UNPACK.TMP/half.PKT"), "half of what the killed command wrote");
    RunResult r = run(TIDEMESH_BIN, {}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(listDir(dir.file("in")).empty());
    EXPECT_EQ(subjectsFor2(), std::vector<std::string>{"Interrupted"});

    // The second state: the bundle is already gone, so the packet in the work directory is the
    // sole copy and must be tossed.
    makeDir(dir.file("in/UNPACK.TMP"));
    stagePacket("00000009.PKT", "Unpacked before the kill");
    writeFile(dir.file("in/UNPACK.TMP/00000009.PKT"), readFile(dir.file("stage/00000009.PKT")));
    r = run(TIDEMESH_BIN, {}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(listDir(dir.file("in")).empty());
    // The outbound packet of the first run is still there, and the second run adds to it, so both
    // subjects appear.
    EXPECT_EQ(subjectsFor2(),
              (std::vector<std::string>{"Interrupted", "Unpacked before the kill"}));
}

// The bundle a killed run left in its work directory goes back beside one of the same name that
// the mailer received since: both are unpacked and tossed.
TEST_F(InboundE2e, AKilledRunsBundleAndANewOneOfTheSameNameAreBothTossed) {
    if (!haveZip()) GTEST_SKIP() << "zip and unzip are not installed";
    config("UNPACK unzip -q -o %1 -d %2\r\n");
    makeDir(dir.file("in/UNPACK.TMP"));
    stagePacket("00000001.PKT", "Left by the kill");
    bundle("0000fff8.FR0", "00000001.PKT");
    if (HasFatalFailure()) return;
    // Must come before the second bundle() call; otherwise zip would add the new packet to this
    // same archive and there would be no name clash to test.
    std::rename(dir.file("in/0000fff8.FR0").c_str(),
                dir.file("in/UNPACK.TMP/0000fff8.FR0").c_str());
    // A different packet name from the first, so just the bundles collide and stderr stays free of
    // renamed packets.
    stagePacket("00000002.PKT", "Received since");
    bundle("0000fff8.FR0", "00000002.PKT");
    if (HasFatalFailure()) return;
    RunResult r = run(TIDEMESH_BIN, {}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(listDir(dir.file("in")).empty());
    std::vector<std::string> subjects = subjectsFor2();
    // The order in which the two bundles are tossed is not part of what is tested.
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(subjects, (std::vector<std::string>{"Left by the kill", "Received since"}));
}

TEST_F(InboundE2e, LimitForANodeThatIsNotAnArcmailNodeIsReported) {
    config("LIMIT 104/7 1\r\nLIMIT 104/9 1\r\nARCTEXT zip -j -q -m %1 %2\r\nARCMAIL 104/9\r\n");
    for (const char* subject : {"One", "Two"}) {
        writeFile(dir.file("stage/text.txt"), "Hi\n");
        ASSERT_EQ(run(TIDEPKT,
                      {"post", "in/00000001.PKT", "--text-file", "stage/text.txt", "--from-node",
                       "104/1", "--to-node", "104/7", "--subject", subject},
                      dir.path())
                      .status,
                  0);
    }
    RunResult r = run(TIDEMESH_BIN, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "-------Processing File 'in/00000001.PKT'--------\n"
                     "  NETMAIL (One) Sent from 104/1.0 to 104/7.0\n"
                     "  NETMAIL (Two) Sent from 104/1.0 to 104/7.0\n");
    EXPECT_EQ(r.err, "LIMIT 104/7: not an ARCmail node; no mailer sends its .LM packets - make it "
                     "an ARCmail node\n"
                     "LIMIT 104/7: 2 .LM packets wait in out/; no mailer sends them - make 104/7 "
                     "an ARCmail node\n"
                     "tidemesh: 1 packet, 2 messages, 0 echomail copies, 2 netmail, 0 .BAD, 0 "
                     ".SEC, status 0\n");
    EXPECT_EQ(listDir(dir.file("out")), (std::vector<std::string>{"00680007.LM0", "00680007.LM1"}));
}

} // namespace

namespace {

// A bundle the mailer received twice (its session broke off after the transfer, and the link
// sent it again under the next name): with a duplicate base its mail is sent on once, in one
// run or in two.
TEST_F(InboundE2e, ABundleReceivedTwiceIsTossedOnceWithADuplicateBase) {
    REQUIRE_PEER(haveZip(), "zip and unzip");
    config("UNPACK unzip -q -o %1 -d %2\r\nDUPEBASE 1000\r\n");
    stagePacket("00000001.PKT", "In the bundle");
    const std::string packet = readFile(dir.file("stage/00000001.PKT"));
    bundle("00680001.MO0", "00000001.PKT");
    writeFile(dir.file("stage/00000001.PKT"), packet);
    bundle("00680001.MO1", "00000001.PKT");
    if (HasFatalFailure()) return;
    RunResult r = run(TIDEMESH_BIN, {}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("duplicate in ECHO from 104/1: \"In the bundle\" not sent on "
                         "(DUPES.DUP)\n"),
              std::string::npos)
        << r.err;
    writeFile(dir.file("stage/00000001.PKT"), packet);
    bundle("00680001.MO2", "00000001.PKT");
    r = run(TIDEMESH_BIN, {}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(subjectsFor2(), std::vector<std::string>{"In the bundle"});
    EXPECT_EQ(listDir(dir.file("in")), std::vector<std::string>{"DUPES.DUP"});
}

} // namespace
