// End to end: ARCmail finishing that is killed or repeated. The whole process group (tidemesh and
// its archiver) is killed at each step of finishing, in both mailer modes, and a second run must
// leave every message in the mailer's view at least once: in a loose packet, or in a bundle that
// a flow-file line or a whole FrontDoor message announces. Runs archiving in the same second or
// at the same clock time a month later keep every entry of the bundle.
#include "tests/support/packets.h"
#include "tests/support/peers.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr int kPackets = 3;
constexpr int kPerPacket = 40;
const std::vector<int> kArcmailNodes{2, 3};
const std::vector<int> kReceivers{2, 3, 4};

int get16(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

// A packet from 104/9 to 104/1 with echomail of area KILL, subjects M<first>... .
std::string inboundPacket(int first) {
    return buildPacket(header({104, 9}, {104, 1}),
                       echomailMessages({104, 9}, {104, 1}, "KILL", "M", first, kPerPacket, 300));
}

// The subjects of packets one after the other (a bundle's entries); false unless each is whole.
bool readPackets(const std::string& bytes, std::vector<std::string>& subjects) {
    std::string rest = bytes;
    while (!rest.empty()) {
        ParsedPacket p = parsePacket(rest);
        for (const MessageFields& m : p.messages)
            subjects.push_back(m.subject);
        if (!p.endMarker) return false;
        if (!p.whole() && p.trailing.empty()) return false;
        rest = p.trailing;
    }
    return true;
}

// The archiver: makes the new bundle whole beside the old one and renames it into place (as
// zip does), then removes the packet. KILLSTEP names the step of the KILLAT-th call at which it
// kills its whole process group (tidemesh with it): "start" (the packet has its temporary name,
// not yet in the bundle), "inside" (in the bundle and still under its temporary name) or "end"
// (in the bundle and gone, the bundle not yet announced).
constexpr const char* ARCHIVER =
    "#!/bin/sh\n"
    "n=$(cat calls 2>/dev/null || echo 0); n=$((n + 1)); echo $n > calls\n"
    "step() { [ \"$KILLSTEP\" = \"$1\" ] && [ \"$KILLAT\" = \"$n\" ] && kill -KILL 0; }\n"
    "step start\n"
    "{ [ -f \"$1\" ] && cat \"$1\"; cat \"$2\"; } > \"$1.new\" && mv -f \"$1.new\" \"$1\" || exit "
    "1\n"
    "step inside\n"
    "rm -f \"$2\"\n"
    "step end\n"
    "exit 0\n";

class FinishRecovery : public ::testing::Test {
  protected:
    // A fresh system directory with the inbound packets of one trial.
    void setUp(bool frontDoor, const std::string& arctext = "sh ./arc.sh %1 %2") {
        dir.reset();
        dir = std::make_unique<TempDir>();
        for (const char* d : {"in", "out", "arc", "fd"})
            makeDir(file(d));
        std::string cfg = "MYNODE 104/1\r\nINPATH in\\\r\nOUTPATH out\\\r\nARCPATH arc\\\r\n"
                          "ARCTEXT " +
                          arctext + "\r\nARCMAIL 104/2 3\r\nCRASH 104/3\r\n";
        if (frontDoor) cfg += "FRONTDOOR fd\\\r\n";
        writeFile(file("TIDEMESH.CFG"), cfg);
        writeFile(file("AREAFIX.CFG"), "KILL E 104/2 3 4\r\n");
        writeFile(file("arc.sh"), ARCHIVER);
        ::chmod(file("arc.sh").c_str(), 0755);
        for (int p = 0; p < kPackets; ++p)
            writeFile(file("in/0000000" + std::to_string(p) + ".PKT"),
                      inboundPacket(p * kPerPacket));
    }
    std::string file(const std::string& name) const { return dir->file(name); }
    // tidemesh as the leader of a process group of its own, so that the archiver's kill of its
    // group reaches tidemesh and nothing else.
    RunResult tidemesh(const std::map<std::string, std::string>& env = {}) {
        return run("/usr/bin/setsid", {TIDEMESH_BIN}, dir->path(), env);
    }
    // The packets a bundle holds, one after the other.
    std::string bundleBytes(const std::string& hostPath) {
        if (!zipBundles) return readFile(hostPath);
        RunResult unzip =
            run("/bin/sh", {"-c", "unzip -p \"$0\" > unzipped", hostPath}, dir->path());
        EXPECT_EQ(unzip.status, 0) << hostPath << unzip.err;
        return readFile(file("unzipped"));
    }

    // Every subject each receiver can get from the mailer: its loose packets and the bundles
    // announced to it. Fails on any damaged packet, any temporary packet left behind and any
    // FrontDoor message that is not whole.
    std::map<int, std::multiset<std::string>> mailerView(bool frontDoor) {
        std::map<int, std::multiset<std::string>> view;
        std::set<std::pair<std::string, int>> announced; // bundle, node
        for (const std::string& name : listDir(file("out"))) {
            int node = std::stoi(name.substr(4, 4), nullptr, 16);
            if (name.substr(name.size() - 2) == "LO") {
                std::string text = readFile(file("out/" + name));
                for (std::size_t pos = 0; (pos = text.find('^', pos)) != std::string::npos;) {
                    std::size_t end = text.find('\r', pos);
                    announced.insert({text.substr(pos + 1, end - pos - 1), node});
                    pos = end;
                }
                continue;
            }
            EXPECT_NE(name.substr(name.size() - 4), ".pkt") << "temporary packet left: " << name;
            std::vector<std::string> subjects;
            EXPECT_TRUE(readPackets(readFile(file("out/" + name)), subjects)) << name;
            view[node].insert(subjects.begin(), subjects.end());
        }
        if (frontDoor) {
            for (const std::string& name : listDir(file("fd"))) {
                std::string m = readFile(file("fd/" + name));
                EXPECT_EQ(m.size(), 191u) << "FrontDoor message " << name << " is not whole";
                if (m.size() != 191u) continue;
                std::string subject = m.substr(72, 72);
                subject.resize(subject.find('\0'));
                announced.insert({subject, get16(m, 166)});
            }
        }
        for (const auto& [path, node] : announced) {
            if (!exists(path)) continue; // announced, but nothing ever went into it
            std::vector<std::string> subjects;
            EXPECT_TRUE(readPackets(bundleBytes(path), subjects)) << path;
            view[node].insert(subjects.begin(), subjects.end());
        }
        return view;
    }
    void expectEveryMessageInView(bool frontDoor) {
        auto view = mailerView(frontDoor);
        for (int node : kReceivers) {
            std::set<std::string> unique(view[node].begin(), view[node].end());
            EXPECT_EQ(unique.size(), static_cast<std::size_t>(kPackets * kPerPacket))
                << "node 104/" << node;
        }
    }

    std::unique_ptr<TempDir> dir;
    bool zipBundles = false;
};

TEST_F(FinishRecovery, AKillAtEachStepOfFinishingLosesNothing) {
    for (bool frontDoor : {false, true}) {
        for (const char* step : {"start", "inside", "end"}) {
            for (const char* at : {"1", "2"}) {
                SCOPED_TRACE(std::string(frontDoor ? "FrontDoor" : "Binkley") + ", kill at " +
                             step + " of call " + at);
                setUp(frontDoor);
                RunResult killed = tidemesh({{"KILLSTEP", step}, {"KILLAT", at}});
                ASSERT_EQ(killed.status, 128 + 9) << killed.out << killed.err;

                RunResult rerun = tidemesh();
                EXPECT_EQ(rerun.status, 0) << rerun.out << rerun.err;
                EXPECT_NE(rerun.err.find("left by an interrupted run"), std::string::npos)
                    << rerun.err;
                expectEveryMessageInView(frontDoor);
            }
        }
    }
}

// The harness's kill seam ends tidemesh at a write of finishing itself: each write of the
// journal, the FrontDoor message, the flow-file line. A write the mode does not make (a flow
// file in FrontDoor mode, a FrontDoor message in Binkley mode) lets the run end normally; every
// other one must really kill it, or the trial would prove nothing.
TEST_F(FinishRecovery, AKillAtEachWriteOfFinishingLosesNothing) {
    const struct {
        const char* kill;
        bool binkley;   // the write happens in Binkley mode
        bool frontDoor; // and in FrontDoor mode
    } cases[] = {
        {"kill:1:0:TIDEMESH.JN", true, true}, {"kill:2:0:TIDEMESH.JN", true, true},
        {"kill:3:0:TIDEMESH.JN", true, true}, {"kill:4:0:TIDEMESH.JN", true, true},
        {"kill:1:0:.MSG", false, true},       {"kill:2:0:.MSG", false, true},
        {"kill:1:0:LO", true, false},         {"kill:2:0:LO", true, false},
    };
    for (bool frontDoor : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(frontDoor ? "FrontDoor, " : "Binkley, ") + c.kill);
            setUp(frontDoor);
            RunResult killed =
                run(HARNESS_BIN, {"tidemesh"}, dir->path(), {{"TIDEWELL_TEST_FAULTS", c.kill}});
            if (!(frontDoor ? c.frontDoor : c.binkley)) {
                EXPECT_EQ(killed.status, 0) << killed.out << killed.err;
                continue;
            }
            ASSERT_EQ(killed.status, 128 + 9) << killed.out << killed.err;
            RunResult rerun = tidemesh();
            EXPECT_EQ(rerun.status, 0) << rerun.out << rerun.err;
            expectEveryMessageInView(frontDoor);
        }
    }
}

TEST_F(FinishRecovery, AKillWhileZipRunsLosesNothing) {
    REQUIRE_PEER(installed("/usr/bin/zip") && installed("/usr/bin/unzip"), "zip and unzip");
    zipBundles = true;
    // The first zip runs in the background and the whole group is killed a moment later: inside
    // zip or after it. Later calls (the rerun) just run zip.
    for (bool frontDoor : {false, true}) {
        for (const char* delay : {"0", "0.002", "0.005", "0.01", "0.03"}) {
            SCOPED_TRACE(std::string(frontDoor ? "FrontDoor" : "Binkley") + ", kill after " +
                         delay);
            setUp(frontDoor, "sh ./zipkill.sh %1 %2");
            writeFile(file("zipkill.sh"),
                      std::string("#!/bin/sh\n"
                                  "[ -f killed ] && exec zip -j -q -m \"$1\" \"$2\"\n"
                                  "touch killed\n"
                                  "zip -j -q -m \"$1\" \"$2\" &\n"
                                  "sleep ") +
                          delay + "\nkill -KILL 0\n");
            RunResult killed = tidemesh();
            ASSERT_EQ(killed.status, 128 + 9) << killed.out << killed.err;
            RunResult rerun = tidemesh();
            EXPECT_EQ(rerun.status, 0) << rerun.out << rerun.err;
            expectEveryMessageInView(frontDoor);
        }
    }
}

// Runs that archive for one node in the same second, or at the same clock time a month later,
// must not replace the bundle's earlier entry (zip replaces an entry of the same name).
TEST_F(FinishRecovery, RunsInTheSameSecondOrAMonthApartKeepEveryBundleEntry) {
    REQUIRE_PEER(installed("/usr/bin/zip") && installed("/usr/bin/unzip"), "zip and unzip");
    zipBundles = true;
    setUp(false, "zip -j -q -m %1 %2");
    writeFile(file("AREAFIX.CFG"), "KILL E 104/2\r\n");
    const char* clocks[] = {"1709629623", "1709629623",
                            "1712308023"}; // 5 Mar 09:07:03, again, 5 Apr
    for (int runNumber = 0; runNumber < 3; ++runNumber) {
        if (runNumber > 0) writeFile(file("in/00000000.PKT"), inboundPacket(1000 * runNumber));
        RunResult r = run(HARNESS_BIN, {"tidemesh"}, dir->path(),
                          {{"TIDEWELL_TEST_CLOCK", clocks[runNumber]}, {"TZ", "UTC0"}});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    std::vector<std::string> subjects;
    ASSERT_TRUE(readPackets(bundleBytes(file("arc/0000ffff.MO0")), subjects));
    std::set<std::string> unique(subjects.begin(), subjects.end());
    EXPECT_EQ(unique.size(), static_cast<std::size_t>(kPackets * kPerPacket + 2 * kPerPacket));
    RunResult list = run("/usr/bin/unzip", {"-Z1", file("arc/0000ffff.MO0")}, dir->path());
    EXPECT_EQ(list.out, "05090703.pkt\n05090704.pkt\n05090705.pkt\n");
}

} // namespace
