// End to end: names and files the programs do not expect. Inbound names holding a backslash or
// beginning with "C:", FIFOs, devices and directories where a file should be, an inbound packet
// that cannot be deleted. Every run is bounded by `timeout`, so a program
// that blocks fails the test instead of hanging it.
#include "tests/support/packets.h"
#include "tests/support/peers.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr const char* TIMEOUT = "/usr/bin/timeout";
constexpr const char* SETPRIV = "/usr/bin/setpriv";
constexpr int HUNG = 124; // timeout's status when the program had to be stopped

// A packet from 104/9 to 104/1 with `count` echomail messages of area TEST, `bodyBytes` each.
std::string echoPacket(int count, std::size_t bodyBytes) {
    return buildPacket(header({104, 9}, {104, 1}),
                       echomailMessages({104, 9}, {104, 1}, "TEST", "M", 0, count, bodyBytes));
}

class OddFiles : public ::testing::Test {
  protected:
    OddFiles() {
        makeDir(dir.file("in"));
        makeDir(dir.file("out"));
        writeFile(dir.file("AREAFIX.CFG"), "TEST E 104/2\r\n");
        config("INPATH in\\");
    }
    void config(const std::string& inpath, const std::string& extra = "") {
        writeFile(dir.file("TIDEMESH.CFG"),
                  "MYNODE 104/1\r\n" + inpath + "\r\nOUTPATH out\\\r\n" + extra);
    }
    RunResult bounded(const std::string& program, std::vector<std::string> args,
                      const std::map<std::string, std::string>& env = {}) {
        args.insert(args.begin(), {"10", program});
        return run(TIMEOUT, args, dir.path(), env);
    }
    RunResult tidemesh() { return bounded(TIDEMESH_BIN, {}); }
    RunResult withFaults(const std::string& faults) {
        return bounded(HARNESS_BIN, {"tidemesh"}, {{"TIDEWELL_TEST_FAULTS", faults}});
    }
    void fifo(const std::string& name) { ASSERT_EQ(::mkfifo(dir.file(name).c_str(), 0666), 0); }

    TempDir dir;
};

TEST_F(OddFiles, InboundNamesAreTossedByTheNameTheDirectoryHolds) {
    // A backslash is an ordinary character of a Linux name; the search found the file, so the
    // run opens that very file instead of reading the name as a directory path.
    writeFile(dir.file("in/a\\b.PKT"), echoPacket(1, 10));
    writeFile(dir.file("in/c.PKT"), echoPacket(1, 10));
    RunResult r = tidemesh();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "-------Processing File 'in\\a\\b.PKT'--------\n"
                     "-------Processing File 'in\\c.PKT'--------\n");
    EXPECT_EQ(listDir(dir.file("in")), std::vector<std::string>{});
    EXPECT_EQ(listDir(dir.file("out")), std::vector<std::string>{"00680002.HUT"});
}

TEST_F(OddFiles, ADriveLikeNameInTheCurrentDirectoryIsTossed) {
    config("INPATH");
    writeFile(dir.file("C:X.PKT"), echoPacket(1, 10));
    RunResult r = tidemesh();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "-------Processing File 'C:X.PKT'--------\n");
    EXPECT_FALSE(exists(dir.file("C:X.PKT")));
}

TEST_F(OddFiles, AnOddlyNamedBadPacketIsMovedAsideBesideItself) {
    std::string bad = echoPacket(1, 10);
    bad[bad.size() - 2] = 7; // a type word of 7 where the end marker should be
    writeFile(dir.file("in/a\\b.PKT"), bad);
    RunResult r = tidemesh();
    EXPECT_EQ(r.status, 7) << r.out;
    EXPECT_EQ(listDir(dir.file("in")), std::vector<std::string>{"a\\b.BAD"});
}

TEST_F(OddFiles, AnInboundPacketThatCannotBeDeletedIsReportedWithStatusThree) {
    writeFile(dir.file("in/00000001.PKT"), echoPacket(1, 10));
    writeFile(dir.file("in/00000002.PKT"), echoPacket(1, 10));
    RunResult r = withFaults("delete:0:13:.PKT");
    EXPECT_EQ(r.status, 3);
    // Tossed packets are deleted together, after one sync of what they produced.
    EXPECT_EQ(r.out, "-------Processing File 'in\\00000001.PKT'--------\n"
                     "-------Processing File 'in\\00000002.PKT'--------\n"
                     "error deleting in\\00000001.PKT. errno=13\n"
                     "error deleting in\\00000002.PKT. errno=13\n");
    // The packets stay, emptied, so that the next run does not send their mail again.
    EXPECT_EQ(r.err, "in\\00000001.PKT is emptied instead: its mail was delivered, and no run "
                     "delivers it again\n"
                     "in\\00000002.PKT is emptied instead: its mail was delivered, and no run "
                     "delivers it again\n"
                     "tidemesh: 2 packets, 2 messages, 2 echomail copies, 0 netmail, 0 .BAD, 0 "
                     ".SEC, status 3\n");
    EXPECT_EQ(listDir(dir.file("in")), (std::vector<std::string>{"00000001.PKT", "00000002.PKT"}));
    EXPECT_EQ(readFile(dir.file("in/00000001.PKT")), "");
    const std::string sent = readFile(dir.file("out/00680007.HUT"));
    RunResult again = tidemesh();
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(listDir(dir.file("in")).empty());
    EXPECT_EQ(readFile(dir.file("out/00680007.HUT")), sent);
}

TEST_F(OddFiles, AReadOnlyInboundIsReported) {
    writeFile(dir.file("in/00000001.PKT"), echoPacket(1, 10));
    ::chmod(dir.file("in").c_str(), 0555);
    RunResult r;
    if (::geteuid() == 0) {
        // Root may delete in a read-only directory: the run drops to nobody, who may write
        // everywhere else (the packet too, which a run opens for writing).
        REQUIRE_PEER(installed(SETPRIV), "setpriv(1)");
        for (const char* path : {".", "out", "in/00000001.PKT"})
            ::chmod(dir.file(path).c_str(), 0777);
        r = bounded(SETPRIV, {"--reuid=65534", "--regid=65534", "--clear-groups", TIDEMESH_BIN});
    } else {
        r = tidemesh();
    }
    ::chmod(dir.file("in").c_str(), 0755);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "-------Processing File 'in\\00000001.PKT'--------\n"
                     "error deleting in\\00000001.PKT. errno=13\n");
}

TEST_F(OddFiles, AFifoOrDirectoryAsAFlowFileIsRefusedWithoutWaiting) {
    config("INPATH in\\", "ARCPATH out\\\r\nARCTEXT sh -c true %1 %2\r\nARCMAIL 104/2\r\n");
    writeFile(dir.file("in/00000001.PKT"), echoPacket(1, 10));
    fifo("out/00680002.HLO");
    RunResult r = tidemesh();
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("error opening attach file 'out\\00680002.HLO'. errno=6\n"),
              std::string::npos)
        << r.out;

    // beckon: the same FIFO, and a directory in the place of a flow file.
    makeDir(dir.file("out/00680003.CLO"));
    r = bounded(BECKON_BIN, {"-H104/2", "-Pout"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("Can't open FLO file (out\\00680002.HLO), errno=6\r\n", 0), 0u) << r.out;
    r = bounded(BECKON_BIN, {"-C104/3", "-Pout"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("Can't open FLO file (out\\00680003.CLO), errno=21\r\n", 0), 0u) << r.out;
}

TEST_F(OddFiles, FifosAndDevicesAreNeverOpenedAsFiles) {
    // The configuration itself.
    ::unlink(dir.file("TIDEMESH.CFG").c_str());
    fifo("TIDEMESH.CFG");
    RunResult r = tidemesh();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "error opening system_config_file file: TIDEMESH.CFG. errno=6\n");

    // The packet tool: a FIFO to list, a device as the text file.
    fifo("p.pkt");
    r = bounded(TOOLS_BIN_DIR "/tidepkt", {"list", "p.pkt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tidepkt: cannot open p.pkt: errno=6 (No such device or address)\n");
    r = bounded(TOOLS_BIN_DIR "/tidepkt", {"post", "q.pkt", "--from-node", "1/1", "--to-node",
                                           "1/2", "--text-file", "/dev/zero"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("errno=6"), std::string::npos) << r.err;
}

} // namespace

namespace {

// A FIFO under the name of a node's ARCmail bundle: the archiver, which would block on it, is
// never started; the run says so, ends with status 3 and keeps the mail in its packet.
TEST_F(OddFiles, AFifoAsABundleIsNeverHandedToTheArchiver) {
    config("INPATH in\\", "ARCPATH out\\\r\nARCTEXT cat %1 %2\r\nARCMAIL 104/2\r\n");
    writeFile(dir.file("in/00000001.PKT"), echoPacket(1, 10));
    // A first run shows the bundle's name: `cat` of a missing bundle fails, the packet stays.
    RunResult first = tidemesh();
    std::size_t from = first.err.find("out/"), to = first.err.find(':', from);
    ASSERT_NE(to, std::string::npos) << first.err;
    const std::string bundle = first.err.substr(from, to - from);
    const std::string packet = readFile(dir.file("out/00680002.HUT"));
    fifo(bundle);
    writeFile(dir.file("in/00000002.PKT"), echoPacket(2, 10));

    RunResult r = tidemesh();
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("bundle out\\" + bundle.substr(4) +
                         " is not a regular file; packets for 104/2 not archived\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, ""
                     "tidemesh: 1 packet, 2 messages, 2 echomail copies, 0 netmail, 0 .BAD, 0 "
                     ".SEC, status 3\n");
    // The packet keeps the first run's mail and takes the second's.
    EXPECT_GT(parsePacket(readFile(dir.file("out/00680002.HUT"))).messages.size(),
              parsePacket(packet).messages.size());
    EXPECT_EQ(readFile(dir.file("out/00680002.HUT")).substr(0, 58), packet.substr(0, 58));
}

} // namespace
