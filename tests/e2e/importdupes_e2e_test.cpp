// quaymark's import with a duplicate base (DUPEBASE in Q7CONFIG.DAT): a packet imported again
// (received twice, a .BAD renamed back) posts nothing twice, netmail is never a duplicate, and an
// import stopped by a full disk stays as .PKT and finishes on the next run.
#include "tests/e2e/programs.h"
#include "tests/support/packets.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testsupport;
using namespace e2e;

namespace {

using Lines = std::vector<std::string>;

// Only area, subject and body vary; addresses, sender and date are fixed, so two calls with the
// same arguments build identical messages. The body is passed without a trailing "\r", because the
// Origin line brings its own.
MessageFields echo(const std::string& area, const std::string& subject, const std::string& body) {
    MessageFields m = message({104, 1}, {104, 100},
                              "AREA:" + area + "\r" + body +
                                  "\r * Origin: Hub (104/1)\r"
                                  "SEEN-BY: 104/1 100\r");
    m.dateTime = "01 Dec 26  10:00:00";
    m.from = "Ann";
    m.subject = subject;
    return m;
}

// Each test gets its own temporary directory and a newly made BBS, so no posts or duplicate
// records carry over from one test to another.
class ImportDupesE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        makeDir(dir.file("in"));
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // half-made BBS.
        ASSERT_EQ(makeWwivBbs(kTidewwiv, dir.path(),
                              "status serial=1\nsub DEADLET storage=2 maxmsgs=254\nsub GENERAL "
                              "storage=2 maxmsgs=254\n"
                              "sub OTHER storage=2 maxmsgs=254\nuser 1 name=SYSOP sl=255\n"
                              "user 2 name=UPLINK sl=50\n")
                      .status,
                  0);
        writeFile(dir.file("Q7CONFIG.DAT"), "NODE 104/100\r\nUSER 2,104/1 .PKT\r\nDEAD 0\r\n"
                                            "AREA GENERAL\r\nAREA OTHER\r\nINPATH in\\\r\n"
                                            "DUPEBASE 1000\r\n");
    }
    RunResult import(const std::map<std::string, std::string>& extra = {}) {
        std::map<std::string, std::string> env = kClock;
        // insert() keeps existing keys, so extra can add variables such as a fault setting but
        // cannot replace one that kClock already sets.
        env.insert(extra.begin(), extra.end());
        return run(kHarness, {"quaymark", "-U"}, dir.path(), env);
    }
    // The titles of a sub's posts, in order.
    Lines titles(const std::string& sub) {
        std::string listed = run(kTidewwiv, {"posts", ".", sub}, dir.path()).out;
        Lines found;
        for (std::size_t at = listed.find("\nPost "); at != std::string::npos;
             at = listed.find("\nPost ", at + 1)) {
            // The title is what stands between the first two quotes after "Post". With quotes at
            // 10 and 14 the length is 14 - 10 - 1 = 3, as for "One". A title that itself holds a
            // quote would be cut short there.
            std::size_t open = listed.find('"', at);
            found.push_back(listed.substr(open + 1, listed.find('"', open + 1) - open - 1));
        }
        return found;
    }
    TempDir dir;
};

TEST_F(ImportDupesE2e, APacketImportedAgainPostsNothingTwice) {
    MessageFields netmail = message({104, 1}, {104, 100}, "Private words\r");
    netmail.subject = "Netmail";
    // "One" goes to two areas with the same text, and both copies must be posted: a match counts
    // only within its own area.
    const std::string packet =
        buildPacket(header({104, 1}, {104, 100}),
                    {echo("GENERAL", "One", "First text"), echo("OTHER", "One", "First text"),
                     echo("GENERAL", "Two", "Second text"), netmail});
    writeFile(dir.file("in/00000001.PKT"), packet);
    RunResult first = import();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(first.err,
              "quaymark: 1 packet, 4 messages, 4 posted, 0 exported, 0 .BAD, status 0\n");

    // Received again, and once more as a .BAD renamed back by the sysop.
    for (const char* name : {"in/00000002.PKT", "in/00000003.PKT"}) {
        // The same bytes arrive under a new name each time, so the file name cannot be what gives
        // the duplicate away.
        writeFile(dir.file(name), packet);
        RunResult again = import();
        ASSERT_EQ(again.status, 0) << again.out << again.err;
        // The three echomail messages are refused and the netmail is posted again, which accounts
        // for all 4.
        EXPECT_EQ(again.err,
                  "duplicate in GENERAL from 104/1: \"One\" not posted (already in GENERAL)\n"
                  "duplicate in OTHER from 104/1: \"One\" not posted (already in OTHER)\n"
                  "duplicate in GENERAL from 104/1: \"Two\" not posted (already in GENERAL)\n"
                  "quaymark: 1 packet, 4 messages, 3 duplicates, 1 posted, 0 exported, 0 .BAD, "
                  "status 0\n");
    }
    EXPECT_EQ(titles("GENERAL"), (Lines{"One", "Two"}));
    EXPECT_EQ(titles("OTHER"), (Lines{"One"}));
    // Netmail is never taken for a duplicate.
    EXPECT_EQ(titles("DEADLET"), (Lines{"Netmail", "Netmail", "Netmail"}));
    EXPECT_EQ(run(kTidewwiv, {"check", "."}, dir.path()).status, 0);
}

TEST_F(ImportDupesE2e, ABaseThatCannotBeOpenedStopsTheImportUntouched) {
    // A directory under the base's name makes opening it fail with EISDIR, which is 21 on Linux.
    makeDir(dir.file("QUAYMARK.DPB"));
    const std::string packet =
        buildPacket(header({104, 1}, {104, 100}), {echo("GENERAL", "One", "First text")});
    writeFile(dir.file("in/00000001.PKT"), packet);
    RunResult r = import();
    EXPECT_EQ(r.status, 2);
    // Only the first line is compared. Without any newline, npos + 1 wraps to 0 and the empty
    // result fails the comparison.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "error opening the duplicate base QUAYMARK.DPB. errno=21 (Is a directory)\n");
    EXPECT_EQ(readFile(dir.file("in/00000001.PKT")), packet);
    EXPECT_EQ(titles("GENERAL"), Lines{});
}

TEST_F(ImportDupesE2e, AFullDiskImportStaysAsPktAndFinishesOnceOnTheNextRun) {
    std::vector<MessageFields> messages;
    // Bodies are identical, so the subjects M0 to M29 are all that tells these messages apart.
    for (int i = 0; i < 30; ++i)
        messages.push_back(echo("GENERAL", "M" + std::to_string(i), std::string(600, 'x')));
    writeFile(dir.file("in/00000001.PKT"), buildPacket(header({104, 1}, {104, 100}), messages));
    // Error 28 is ENOSPC on Linux, applied to writes of GENERAL.DAT.
    RunResult full = import({{"TIDEWELL_TEST_FAULTS", "write:40:28:GENERAL.DAT"}});
    ASSERT_EQ(full.status, 2) << full.out << full.err;
    EXPECT_NE(full.err.find("in\\00000001.PKT stays for the next run\n"), std::string::npos)
        << full.err;
    EXPECT_EQ(listDir(dir.file("in")), Lines{"00000001.PKT"});
    // Some posts but not all must be there. With 0 or 30, the next run would not show that an
    // import resumes part way.
    const std::size_t before = titles("GENERAL").size();
    EXPECT_GT(before, 0u);
    EXPECT_LT(before, 30u);

    // No fault is passed this time, so the packet left in place can be read to its end.
    RunResult again = import();
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(listDir(dir.file("in")), Lines{});
    Lines expected;
    for (int i = 0; i < 30; ++i)
        expected.push_back("M" + std::to_string(i));
    // Comparing the whole list catches a lost post, a repeated one and a wrong order alike.
    EXPECT_EQ(titles("GENERAL"), expected);
    EXPECT_EQ(run(kTidewwiv, {"check", "."}, dir.path()).status, 0);
}

} // namespace
