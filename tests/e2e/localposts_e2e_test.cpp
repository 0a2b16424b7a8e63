// Local posts and the gateway's pointers, run as a sysop's batch file runs the programs: every
// local post reaches the hand-over packet exactly once, whatever the order of -U and -P and
// whoever the node's user is, no imported post goes back to its node, and a damaged base
// (block table, STATUS.DAT, .SUB records, USER.LST) is mended or refused, never spread.
#include "tests/e2e/programs.h"
#include "tests/support/packets.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>

using namespace testsupport;
using namespace e2e;

namespace {

using Lines = std::vector<std::string>;

const char* const kBbs = "status serial=1\n"
                         "sub DEADLTR readsl=100 postsl=100 storage=2\n"
                         "sub FIDONEWS readsl=10 postsl=20 storage=2 maxmsgs=200\n"
                         "user 1 name=SYSOP sl=255 age=40 scan=0x3\n"
                         "user 2 name=FIDONET sl=100 age=30 scan=0x3\n";

// A tosser-mode BBS in bbs/: its INPATH is out/ (the tosser's outbound), its OUTPATH in/.
class LocalPostsE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* d : {"out", "in", "bbs"})
            makeDir(dir->file(d));
        auto made = makeWwivBbs(kTidewwiv, dir->file("bbs"), kBbs);
        ASSERT_EQ(made.status, 0) << made.err;
        gatewayUser(2);
    }

    void gatewayUser(int user) {
        writeFile(dir->file("bbs/TWCONFIG.DAT"),
                  "NODE 104/100\r\nUSER " + std::to_string(user) +
                      "\r\nAREA FIDONEWS\r\nDEAD 0\r\nORIGIN: Local BBS (104/100)\r\n"
                      "INPATH ..\\out\\\r\nOUTPATH ..\\in\\\r\n");
    }

    // The tosser's packet for the BBS with echomail of FIDONEWS titled `subjects`.
    void arrive(const Lines& subjects) {
        std::string name = "out/00680064.OUT";
        for (const std::string& subject : subjects) {
            writeFile(dir->file("text.txt"), "Inbound text of " + subject + ".\n");
            auto r = run(kTidepkt,
                         {"post",          name,          "--text-file", "text.txt",
                          "--packet-from", "104/1",       "--packet-to", "104/100",
                          "--from-node",   "104/1",       "--to-node",   "104/100",
                          "--from",        "Hub",         "--to",        "All",
                          "--subject",     subject,       "--area",      "FIDONEWS",
                          "--origin",      "Hub (104/1)", "--seen-by",   "104/1 100",
                          "--path",        "104/1",       "--date",      "01 Dec 26  10:00:00"},
                         dir->path());
            ASSERT_EQ(r.status, 0) << r.err;
        }
    }

    // A local post, made by tidewwiv on the test clock (so its time and date line are known).
    void post(const std::string& title, int user = 1) {
        writeFile(dir->file("body.txt"), "Local text of " + title + ".\n");
        auto r = run(kHarness,
                     {"tidewwiv", "post", dir->file("bbs"), "FIDONEWS", std::to_string(user), title,
                      dir->file("body.txt")},
                     dir->path(), kClock);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    RunResult quaymark(const Lines& args, const std::map<std::string, std::string>& extra = {}) {
        Lines all{"quaymark"};
        all.insert(all.end(), args.begin(), args.end());
        std::map<std::string, std::string> env = kClock;
        env.insert(extra.begin(), extra.end());
        return run(kHarness, all, dir->file("bbs"), env);
    }

    void expectBaseSound() {
        auto check = run(kTidewwiv, {"check", dir->file("bbs")}, dir->path());
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }

    // The subjects in the hand-over packet, sorted.
    Lines exported() {
        Lines subjects;
        if (!exists(dir->file("in/00000000.PKT"))) return subjects;
        ParsedPacket p = parsePacket(readFile(dir->file("in/00000000.PKT")));
        EXPECT_TRUE(p.whole()) << p.problem;
        for (const MessageFields& m : p.messages)
            subjects.push_back(m.subject);
        std::sort(subjects.begin(), subjects.end());
        return subjects;
    }

    std::string posts() {
        return run(kTidewwiv, {"posts", dir->file("bbs"), "FIDONEWS"}, dir->path()).out;
    }
    // The titles of the sub's posts (the "Post n \"title\"" lines of the listing), sorted.
    Lines titles() {
        std::istringstream listed(posts());
        Lines found;
        for (std::string line; std::getline(listed, line);)
            if (line.rfind("Post ", 0) == 0)
                found.push_back(
                    line.substr(line.find('"') + 1, line.rfind('"') - line.find('"') - 1));
        std::sort(found.begin(), found.end());
        return found;
    }

    // A new system in a new directory (for the cases of one test).
    void fresh() {
        dir = std::make_unique<TempDir>();
        SetUp();
    }

    std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
};

// The summary line of a quaymark run that ended with status 0.
std::string summary(int packets, int messages, int posted, int exported) {
    auto counted = [](int n, const char* what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    return "quaymark: " + counted(packets, "packet") + ", " + counted(messages, "message") + ", " +
           std::to_string(posted) + " posted, " + std::to_string(exported) +
           " exported, 0 .BAD, status 0\n";
}

Lines localTitles(int from, int to) {
    Lines titles;
    for (int n = from; n <= to; ++n)
        titles.push_back("Local " + std::to_string(n));
    return titles;
}

// Each step: "post" writes the next five local posts, "in" brings two inbound messages, any
// other step is a quaymark run with those switches.
struct OrderCase {
    const char* name;
    std::vector<Lines> steps;
};

TEST_F(LocalPostsE2e, LocalPostsGoOutOnceInEveryOrderOfImportAndExport) {
    const std::vector<OrderCase> cases = {
        {"one run", {{"post"}, {"in"}, {"-M", "-U", "-P"}, {"post"}, {"-M", "-U", "-P"}}},
        {"import then export (the README's order)",
         {{"post"},
          {"in"},
          {"-M", "-U"},
          {"-M", "-P"},
          {"post"},
          {"in"},
          {"-M", "-U"},
          {"-M", "-P"}}},
        {"export then import",
         {{"post"}, {"in"}, {"-M", "-P"}, {"-M", "-U"}, {"post"}, {"-M", "-P"}}},
        {"posts between import and export",
         {{"in"}, {"-M", "-U"}, {"post"}, {"in"}, {"-M", "-U"}, {"post"}, {"-M", "-P"}}},
    };
    for (int user : {2, 1}) {
        for (const OrderCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", node user " + std::to_string(user));
            fresh();
            // USER 1: the sysop serves the node under the account they post with.
            gatewayUser(user);
            int posted = 0, arrived = 0;
            int waitingIn = 0, waitingOut = 0; // inbound messages not imported, posts not exported
            for (const Lines& step : c.steps) {
                if (step[0] == "post") {
                    for (int i = 0; i < 5; ++i)
                        post("Local " + std::to_string(++posted));
                    waitingOut += 5;
                } else if (step[0] == "in") {
                    arrive({"Inbound " + std::to_string(arrived + 1),
                            "Inbound " + std::to_string(arrived + 2)});
                    arrived += 2;
                    waitingIn += 2;
                } else {
                    auto r = quaymark(step);
                    ASSERT_EQ(r.status, 0) << r.out << r.err;
                    // Nothing but the run's summary line: the one packet of the messages that
                    // wait, and the local posts not sent yet.
                    const bool imports = std::count(step.begin(), step.end(), "-U") > 0;
                    const bool exports = std::count(step.begin(), step.end(), "-P") > 0;
                    const int messages = imports ? waitingIn : 0;
                    const int sent = exports ? waitingOut : 0;
                    EXPECT_EQ(r.err, messages + sent == 0
                                         ? ""
                                         : summary(messages > 0 ? 1 : 0, messages, messages, sent));
                    if (imports) waitingIn = 0;
                    if (exports) waitingOut = 0;
                    expectBaseSound();
                }
                if (HasFatalFailure()) return;
            }
            Lines expected = localTitles(1, posted);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(exported(), expected);
            // Every local post and every inbound message is in the sub, once, and a further
            // export sends nothing.
            Lines all = localTitles(1, posted);
            for (int n = 1; n <= arrived; ++n)
                all.push_back("Inbound " + std::to_string(n));
            std::sort(all.begin(), all.end());
            EXPECT_EQ(titles(), all);
            auto again = quaymark({"-M", "-P"});
            EXPECT_EQ(again.status, 0);
            EXPECT_EQ(exported(), expected);
        }
    }
}

// The batch file's export fails (a full disk) and keeps the pointers; the import that follows
// must not raise them past the posts that wait, so the next export sends them all.
TEST_F(LocalPostsE2e, AFailedExportFollowedByAnImportLosesNoPost) {
    for (int n = 1; n <= 4; ++n)
        post("Local " + std::to_string(n));
    arrive({"Inbound 1"});
    auto failed = quaymark({"-M", "-P"}, {{"TIDEWELL_TEST_FAULTS", "write:1:28:00000000.QMK"}});
    ASSERT_EQ(failed.status, 3) << failed.out << failed.err;
    // Nothing half written is left for the tosser.
    EXPECT_EQ(listDir(dir->file("in")), Lines{"00000000.QMK"});
    ASSERT_EQ(quaymark({"-M", "-U"}).status, 0);
    ASSERT_EQ(quaymark({"-M", "-P"}).status, 0);
    EXPECT_EQ(exported(), localTitles(1, 4));
    expectBaseSound();
}

// A zeroed block table calls every block free: the blocks the posts reach are taken back into
// use (one line says so) before the import stores its text, so no old text is overwritten.
TEST_F(LocalPostsE2e, AZeroedBlockTableIsCorrectedBeforeATextIsStored) {
    for (int n = 1; n <= 3; ++n)
        post("Local " + std::to_string(n));
    std::string dat = readFile(dir->file("bbs/MSGS/FIDONEWS.DAT"));
    std::fill(dat.begin(), dat.begin() + 4096, '\0');
    writeFile(dir->file("bbs/MSGS/FIDONEWS.DAT"), dat);
    arrive({"Inbound 1"});

    auto r = quaymark({"-M", "-U"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "the block table of FIDONEWS.DAT gave 3 blocks that posts use as free: "
                     "corrected\n"
                     "quaymark: 1 packet, 1 message, 1 posted, 0 exported, 0 .BAD, status 0\n");
    expectBaseSound();
    // Every text whole, the inbound one in the block after them.
    const std::string before = "Post 1 \"Local 1\"\n"
                               "  status 0x00  anonymous 0  from user 1 on system 0  serial 1\n"
                               "  posted 1796126400 (2026-12-01 12:00:00 UTC)\n"
                               "  text type 2, blocks 1\n"
                               "  | SYSOP #1\n"
                               "  | Tue Dec 01 12:00:00 2026\n"
                               "  | Local text of Local 1.\n"
                               "Post 2 \"Local 2\"\n"
                               "  status 0x00  anonymous 0  from user 1 on system 0  serial 2\n"
                               "  posted 1796126400 (2026-12-01 12:00:00 UTC)\n"
                               "  text type 2, blocks 2\n"
                               "  | SYSOP #1\n"
                               "  | Tue Dec 01 12:00:00 2026\n"
                               "  | Local text of Local 2.\n"
                               "Post 3 \"Local 3\"\n"
                               "  status 0x00  anonymous 0  from user 1 on system 0  serial 3\n"
                               "  posted 1796126400 (2026-12-01 12:00:00 UTC)\n"
                               "  text type 2, blocks 3\n"
                               "  | SYSOP #1\n"
                               "  | Tue Dec 01 12:00:00 2026\n"
                               "  | Local text of Local 3.\n"
                               "Post 4 \"Inbound 1\"\n"
                               "  status 0x00  anonymous 0  from user 2 on system 0  serial 4\n"
                               "  posted 1796126400 (2026-12-01 12:00:00 UTC)\n"
                               "  text type 2, blocks 4\n"
                               "  | Hub\n"
                               "  | 01 Dec 26  10:00:00\n"
                               "  | To: All\n"
                               "  | Inbound text of Inbound 1.\n"
                               "  |  * Origin: Hub (104/1)\n"
                               "  | SEEN-BY: 104/1 100\n"
                               "  | ^aPATH: 104/1\n";
    EXPECT_EQ(posts(), "Sub 1 FIDONEWS \"FIDONEWS\", storage type 2, at most 200 posts\n"
                       "4 posts\n" +
                           before);

    // tidewwiv post follows the same rule.
    dat = readFile(dir->file("bbs/MSGS/FIDONEWS.DAT"));
    std::fill(dat.begin(), dat.begin() + 4096, '\0');
    writeFile(dir->file("bbs/MSGS/FIDONEWS.DAT"), dat);
    writeFile(dir->file("body.txt"), "Posted over a zeroed table.\n");
    auto posted = run(
        kHarness,
        {"tidewwiv", "post", dir->file("bbs"), "FIDONEWS", "1", "Local 4", dir->file("body.txt")},
        dir->path(), kClock);
    EXPECT_EQ(posted.status, 0);
    EXPECT_EQ(posted.err, "tidewwiv: the block table of FIDONEWS.DAT gave 4 blocks that posts use "
                          "as free: corrected\n");
    expectBaseSound();
    EXPECT_EQ(posts(), "Sub 1 FIDONEWS \"FIDONEWS\", storage type 2, at most 200 posts\n"
                       "5 posts\n" +
                           before +
                           "Post 5 \"Local 4\"\n"
                           "  status 0x00  anonymous 0  from user 1 on system 0  serial 5\n"
                           "  posted 1796126400 (2026-12-01 12:00:00 UTC)\n"
                           "  text type 2, blocks 5\n"
                           "  | SYSOP #1\n"
                           "  | Tue Dec 01 12:00:00 2026\n"
                           "  | Posted over a zeroed table.\n");
}

// STATUS.DAT cut to nothing or to half: the next serial is raised above the sub's serials (one
// line, written back), so the local posts made afterwards still reach the node.
TEST_F(LocalPostsE2e, ADamagedStatusFileIsCorrectedAndLaterPostsGoOut) {
    for (std::size_t keep : {std::size_t{0}, std::size_t{75}}) {
        SCOPED_TRACE(keep);
        fresh();
        for (int n = 1; n <= 3; ++n)
            post("Local " + std::to_string(n));
        arrive({"Inbound 1"});
        ASSERT_EQ(quaymark({"-M", "-U", "-P"}).status, 0);
        ASSERT_EQ(exported(), localTitles(1, 3));
        std::remove(dir->file("in/00000000.PKT").c_str());

        std::string status = readFile(dir->file("bbs/DATA/STATUS.DAT"));
        writeFile(dir->file("bbs/DATA/STATUS.DAT"), status.substr(0, keep));
        arrive({"Inbound 2"});
        auto r = quaymark({"-M", "-U"});
        EXPECT_EQ(r.status, 0) << r.out;
        // Serials 1 to 3 are the local posts, 4 the first import.
        EXPECT_EQ(r.err, "DATA\\STATUS.DAT gives the next message serial as 0, but sub FIDONEWS "
                         "holds serial 4: corrected to 5\n"
                         "quaymark: 1 packet, 1 message, 1 posted, 0 exported, 0 .BAD, status 0\n");
        auto listed = run(kTidewwiv, {"list", dir->file("bbs")}, dir->path());
        EXPECT_EQ(listed.out,
                  "CONFIG.DAT\n"
                  "  message directory   MSGS\\\n"
                  "  data directory      DATA\\\n"
                  "  temporary directory TEMP\\\n"
                  "  WWIVnet system      0\n"
                  "  user record length  700\n"
                  "STATUS.DAT: local posts 1, next message serial 6\n"
                  "SUBS.DAT: 2 subs\n"
                  "   0 DEADLTR  key - read 100 post 100 age   0 access 0x0000 max 0 storage 2 "
                  "net 0 anony 0 \"DEADLTR\"\n"
                  "   1 FIDONEWS key - read  10 post  20 age   0 access 0x0000 max 200 storage 2 "
                  "net 0 anony 0 \"FIDONEWS\"\n"
                  "USER.LST: 3 records\n"
                  "    0 -            sl   0 age   0 access 0x0000 restrict 0x0000 scan "
                  "0x00000000 posts 0 today 0 read 0 net 0 deleted\n"
                  "    1 SYSOP        sl 255 age  40 access 0x0000 restrict 0x0000 scan "
                  "0x00000003 posts 0 today 0 read 0 net 0\n"
                  "    2 FIDONET      sl 100 age  30 access 0x0000 restrict 0x0000 scan "
                  "0x00000003 posts 2 today 2 read 3 net 0\n"
                  "      last read 1:5\n"
                  "BBSDATA.NET: 0 systems\n"
                  "DIRS.DAT: 1 records\n");

        post("Local 4");
        post("Local 5");
        ASSERT_EQ(quaymark({"-M", "-P"}).status, 0);
        EXPECT_EQ(exported(), localTitles(4, 5));
        expectBaseSound();
    }
}

TEST_F(LocalPostsE2e, TidewwivPostKeepsItsSerialAboveTheSub) {
    for (int n = 1; n <= 3; ++n)
        post("Local " + std::to_string(n));
    writeFile(dir->file("bbs/DATA/STATUS.DAT"), "");
    writeFile(dir->file("body.txt"), "After the damage.\n");
    auto r = run(kTidewwiv,
                 {"post", dir->file("bbs"), "FIDONEWS", "1", "Local 4", dir->file("body.txt")},
                 dir->path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "tidewwiv: " + dir->file("bbs") +
                         "/DATA\\STATUS.DAT gives the next message serial as 0, but sub "
                         "FIDONEWS holds serial 3: corrected to 4\n");
    EXPECT_EQ(r.out, "Posted \"Local 4\" to FIDONEWS as post 4, serial 4\n");
}

// Random post records in the .SUB file: whatever their serials, the two messages the import
// posts never go back to the node.
TEST_F(LocalPostsE2e, ImportedPostsNeverGoBackThroughADamagedSub) {
    std::mt19937 random(17);
    std::string sub(100, '\0');
    for (int i = 0; i < 100 * 12; ++i)
        sub.push_back(static_cast<char>(random()));
    sub[85] = 12; // the post count
    // Texts stored nowhere, so the export has nothing real to read for them.
    for (int n = 1; n <= 12; ++n)
        sub[static_cast<std::size_t>(n * 100 + 95)] = 9;
    writeFile(dir->file("bbs/DATA/FIDONEWS.SUB"), sub);
    const std::string damaged = posts();
    const std::string twelve = "Sub 1 FIDONEWS \"FIDONEWS\", storage type 2, at most 200 posts\n"
                               "12 posts\n";
    ASSERT_EQ(damaged.rfind(twelve, 0), 0u) << damaged;
    arrive({"Inbound 1", "Inbound 2"});
    auto r = quaymark({"-M", "-U", "-P"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Nothing goes out: the damaged posts' texts are nowhere, the two new posts are the node's.
    EXPECT_EQ(exported(), Lines{});
    // The two messages follow the damaged posts, with serials above the highest of them
    // (post 12's, 4155627295).
    std::string inbound;
    for (int n : {1, 2})
        inbound += "Post " + std::to_string(12 + n) + " \"Inbound " + std::to_string(n) +
                   "\"\n"
                   "  status 0x00  anonymous 0  from user 2 on system 0  serial " +
                   std::to_string(4155627295u + static_cast<unsigned>(n)) +
                   "\n"
                   "  posted 1796126400 (2026-12-01 12:00:00 UTC)\n"
                   "  text type 2, blocks " +
                   std::to_string(n) +
                   "\n"
                   "  | Hub\n"
                   "  | 01 Dec 26  10:00:00\n"
                   "  | To: All\n"
                   "  | Inbound text of Inbound " +
                   std::to_string(n) +
                   ".\n"
                   "  |  * Origin: Hub (104/1)\n"
                   "  | SEEN-BY: 104/1 100\n"
                   "  | ^aPATH: 104/1\n";
    EXPECT_EQ(posts(), "Sub 1 FIDONEWS \"FIDONEWS\", storage type 2, at most 200 posts\n"
                       "14 posts\n" +
                           damaged.substr(twelve.size()) + inbound);
}

// Without the node user's record in USER.LST nothing can be imported or exported: the run
// names USER.LST and ends with status 1, and the packet stays as it was.
TEST_F(LocalPostsE2e, AUserFileWithoutTheNodesRecordStopsTheRun) {
    const std::string users = readFile(dir->file("bbs/DATA/USER.LST"));
    const std::string path = "DATA\\USER.LST";
    struct Case {
        const char* name;
        bool remove;
        std::size_t keep;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"missing", true, 0,
         "cannot open " + path +
             ". errno=2 (No such file or directory): WWIV user 2 of node 104/100 cannot be logged "
             "in\n"},
        {"empty", false, 0,
         path + " holds 0 user records: it has none for WWIV user 2 of node 104/100\n"},
        {"cut", false, 1400 + 300,
         path + " holds 2 user records: it has none for WWIV user 2 of node 104/100\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.remove)
            std::remove(dir->file("bbs/DATA/USER.LST").c_str());
        else
            writeFile(dir->file("bbs/DATA/USER.LST"), users.substr(0, c.keep));
        arrive({"Inbound 1"});
        const std::string packet = readFile(dir->file("out/00680064.OUT"));
        for (const Lines& switches : {Lines{"-M", "-U"}, Lines{"-M", "-P"}}) {
            auto r = quaymark(switches);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_EQ(listDir(dir->file("out")), Lines{"00680064.OUT"});
        EXPECT_EQ(readFile(dir->file("out/00680064.OUT")), packet);
        std::remove(dir->file("out/00680064.OUT").c_str());
    }
}

// A sub holding more posts than the post list takes (254), as other software may write it, is
// never written back short: the import refuses it with a message (the packet is kept as .BAD),
// tidewwiv post refuses it too, and the .SUB file stays as it was.
TEST_F(LocalPostsE2e, ASubOfMoreThan254PostsIsNeverWrittenShort) {
    post("Local 1");
    std::string sub = readFile(dir->file("bbs/DATA/FIDONEWS.SUB"));
    const std::string record = sub.substr(100, 100);
    for (int n = 2; n <= 300; ++n)
        sub += record;
    sub[85] = static_cast<char>(300 & 0xFF);
    sub[86] = static_cast<char>(300 >> 8);
    writeFile(dir->file("bbs/DATA/FIDONEWS.SUB"), sub);
    arrive({"Inbound 1"});

    auto r = quaymark({"-M", "-U"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "User 2: Sub 1 (FIDONEWS) holds 300 posts, more than the 254 a sub can be "
                     "posted to with: the message is not posted\n"
                     "quaymark: 1 packet, 1 message, 0 posted, 0 exported, 1 .BAD, status 5\n");
    EXPECT_EQ(listDir(dir->file("out")), Lines{"00680064.BAD"});
    EXPECT_EQ(readFile(dir->file("bbs/DATA/FIDONEWS.SUB")), sub);

    writeFile(dir->file("body.txt"), "One more.\n");
    auto posted =
        run(kTidewwiv, {"post", dir->file("bbs"), "FIDONEWS", "1", "More", dir->file("body.txt")},
            dir->path());
    EXPECT_EQ(posted.status, 1);
    EXPECT_EQ(posted.err, "tidewwiv: sub FIDONEWS holds 300 posts, more than the 254 a sub can "
                          "be posted to with\n");
    EXPECT_EQ(readFile(dir->file("bbs/DATA/FIDONEWS.SUB")), sub);
}

// An export killed at any write never leaves the tosser a half-written hand-over packet: under
// its .PKT name there is nothing, or a whole packet. The rerun hands every post over.
TEST_F(LocalPostsE2e, AKilledExportNeverLeavesATornHandOverPacket) {
    std::string body;
    while (body.size() < 3000)
        body += "A line of a long local post, for a packet of many writes.\n";
    for (int trial : {1, 2, 4, 8, 16}) {
        SCOPED_TRACE(trial);
        fresh();
        writeFile(dir->file("long.txt"), body);
        for (int n = 1; n <= 30; ++n) {
            auto r = run(kTidewwiv,
                         {"post", dir->file("bbs"), "FIDONEWS", "1", "Post " + std::to_string(n),
                          dir->file("long.txt")},
                         dir->path());
            ASSERT_EQ(r.status, 0) << r.err;
        }
        auto killed = quaymark(
            {"-M", "-P"},
            {{"TIDEWELL_TEST_FAULTS", "kill:0:0:00000000.:" + std::to_string(trial * 4096)}});
        EXPECT_EQ(killed.status, 128 + 9);
        if (exists(dir->file("in/00000000.PKT"))) {
            EXPECT_TRUE(parsePacket(readFile(dir->file("in/00000000.PKT"))).whole());
        }

        ASSERT_EQ(quaymark({"-M", "-P"}).status, 0);
        EXPECT_EQ(listDir(dir->file("in")), Lines{"00000000.PKT"});
        Lines got = exported();
        got.erase(std::unique(got.begin(), got.end()), got.end());
        Lines expected;
        for (int n = 1; n <= 30; ++n)
            expected.push_back("Post " + std::to_string(n));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
    }
}

// quaymark -L keeps a dated record of each run in Tidewell.log: its start, the import's post
// lines, and its end with what it did.
TEST_F(LocalPostsE2e, TheLogRecordsEachRunDated) {
    for (int n = 1; n <= 3; ++n)
        post("Local " + std::to_string(n));
    arrive({"Inbound 1", "Inbound 2"});
    auto r = quaymark({"-M", "-U", "-P", "-L"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(readFile(dir->file("bbs/Tidewell.log")),
              "2026-12-01 12:00:00 quaymark 1.18 started\r\n"
              "*Inbound 1 posted to FIDONEWS\r\n"
              "*Inbound 2 posted to FIDONEWS\r\n"
              "2026-12-01 12:00:00 quaymark 1.18 ended: 1 packet, 2 messages, 2 posted, 3 "
              "exported, 0 .BAD, status 0, 0 seconds\r\n");
}

// With MSGID, every exported message carries ^AMSGID: the own address and the post's serial, the
// same each time the post is exported.
TEST_F(LocalPostsE2e, ExportedPostsCarryAMsgidFromTheirSerial) {
    writeFile(dir->file("bbs/TWCONFIG.DAT"),
              "NODE 104/100\r\nUSER 2\r\nAREA FIDONEWS\r\nDEAD 0\r\nMSGID\r\n"
              "ORIGIN: Local BBS (104/100)\r\nINPATH ..\\out\\\r\nOUTPATH ..\\in\\\r\n");
    post("Local 1"); // serial 1
    post("Local 2"); // serial 2
    const std::string users = readFile(dir->file("bbs/DATA/USER.LST"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(quaymark({"-M", "-P"}).status, 0);
        ParsedPacket p = parsePacket(readFile(dir->file("in/00000000.PKT")));
        ASSERT_EQ(p.messages.size(), 2u);
        EXPECT_EQ(p.messages[0].text.rfind("AREA:FIDONEWS\r\n\x01MSGID: 104/100 00000001\r\n", 0),
                  0u)
            << p.messages[0].text;
        EXPECT_NE(p.messages[1].text.find("\x01MSGID: 104/100 00000002\r\n"), std::string::npos);
        // Exported again, as after a restored USER.LST: the same identities.
        std::remove(dir->file("in/00000000.PKT").c_str());
        writeFile(dir->file("bbs/DATA/USER.LST"), users);
    }
}

// The hand-over packet that cannot be given its .PKT name stays under its work name, out of the
// tosser's way, and the next export hands it over with its posts.
TEST_F(LocalPostsE2e, AHandOverPacketThatCannotBeRenamedIsHandedOverByTheNextExport) {
    post("Local 1");
    auto failed = quaymark({"-M", "-P"}, {{"TIDEWELL_TEST_FAULTS", "rename:1:5:00000000.QMK"}});
    EXPECT_EQ(failed.status, 3);
    EXPECT_EQ(failed.err,
              "error renaming ..\\in\\00000000.QMK to ..\\in\\00000000.PKT. errno=5 "
              "(Input/output error): the next export hands it over\n"
              "quaymark: 0 packets, 0 messages, 0 posted, 1 exported, 0 .BAD, status 3\n");
    EXPECT_EQ(listDir(dir->file("in")), Lines{"00000000.QMK"});
    post("Local 2");
    ASSERT_EQ(quaymark({"-M", "-P"}).status, 0);
    EXPECT_EQ(listDir(dir->file("in")), Lines{"00000000.PKT"});
    EXPECT_EQ(exported(), localTitles(1, 2));
}

} // namespace
