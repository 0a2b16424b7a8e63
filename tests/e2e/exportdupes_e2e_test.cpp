// An export killed at any moment and run again sends some posts twice (its pointers are written
// after each node's packet); a tosser with a duplicate base, tossing the hand-over packet, sends
// each post on exactly once, because the gateway's MSGIDs make the copies one message.
#include "tests/e2e/programs.h"
#include "tests/support/packets.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <signal.h>

using namespace testsupport;
using namespace e2e;

namespace {

constexpr int kPosts = 60;

TEST(ExportDupesE2e, AKilledExportRunAgainReachesEachDownlinkOnce) {
    int twiceBeforeTheTosser = 0;
    // Before the run's first write, or once so many bytes of the hand-over packet are written.
    for (const std::string kill :
         {"kill:1", "kill:2", "kill:0:0:.QMK:1000", "kill:0:0:.QMK:20000", "kill:0:0:.QMK:50000"}) {
        SCOPED_TRACE(kill);
        TempDir dir;
        for (const char* d : {"in", "out", "bbs"})
            makeDir(dir.file(d));
        ASSERT_EQ(makeWwivBbs(kTidewwiv, dir.file("bbs"),
                              "status serial=1\nsub DEADLTR storage=2\n"
                              "sub FIDONEWS readsl=10 postsl=20 storage=2 maxmsgs=254\n"
                              "user 1 name=SYSOP sl=255 scan=0x3\n"
                              "user 2 name=FIDONET sl=100 scan=0x3\n")
                      .status,
                  0);
        writeFile(dir.file("bbs/TWCONFIG.DAT"),
                  "NODE 104/100\r\nUSER 2\r\nAREA FIDONEWS\r\nDEAD 0\r\nMSGID\r\n"
                  "ORIGIN: Local BBS (104/100)\r\nINPATH ..\\out\\\r\nOUTPATH ..\\in\\\r\n");
        writeFile(dir.file("TIDEMESH.CFG"),
                  "MYNODE 104/100\r\nINPATH in\\\r\nOUTPATH out\\\r\nDUPEBASE 1000\r\n");
        writeFile(dir.file("AREAFIX.CFG"), "FIDONEWS E 104/1 2 100\r\n");
        for (int n = 1; n <= kPosts; ++n) {
            writeFile(dir.file("body.txt"),
                      "Local text " + std::to_string(n) + ".\n" + std::string(900, 'x') + "\n");
            ASSERT_EQ(run(kTidewwiv,
                          {"post", dir.file("bbs"), "FIDONEWS", "1", "Local " + std::to_string(n),
                           dir.file("body.txt")},
                          dir.path())
                          .status,
                      0);
        }
        RunResult killed = run(kHarness, {"quaymark", "-M", "-P"}, dir.file("bbs"),
                               {{"TIDEWELL_TEST_FAULTS", kill}});
        ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
        RunResult again = run(kHarness, {"quaymark", "-M", "-P"}, dir.file("bbs"), kClock);
        ASSERT_EQ(again.status, 0) << again.out << again.err;
        ParsedPacket handed = parsePacket(readFile(dir.file("in/00000000.PKT")));
        ASSERT_TRUE(handed.whole()) << handed.problem;
        twiceBeforeTheTosser += static_cast<int>(handed.messages.size()) - kPosts;

        RunResult tossed = run(TIDEMESH_BIN, {}, dir.path());
        ASSERT_EQ(tossed.status, 0) << tossed.out << tossed.err;
        for (const char* name : {"out/00680001.HUT", "out/00680002.HUT"}) {
            ParsedPacket p = parsePacket(readFile(dir.file(name)));
            ASSERT_TRUE(p.whole()) << name << ": " << p.problem;
            std::multiset<std::string> subjects;
            for (const MessageFields& m : p.messages)
                subjects.insert(m.subject);
            EXPECT_EQ(subjects.size(), static_cast<std::size_t>(kPosts)) << name;
            EXPECT_EQ(std::set<std::string>(subjects.begin(), subjects.end()).size(),
                      static_cast<std::size_t>(kPosts))
                << name;
        }
    }
    // The kills did make the export send posts twice: the tosser's base is what drops them.
    EXPECT_GT(twiceBeforeTheTosser, 0);
}

} // namespace
