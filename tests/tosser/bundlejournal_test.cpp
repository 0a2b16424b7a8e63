// The archiving journal: its lines written and read back, damaged lines dropped, done lines
// pruned once their bundle is gone, and the choice of a free temporary name.
#include "tosser/bundlejournal.h"

#include "platform/faults.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

using testsupport::readFile;
using testsupport::writeFile;
using tosser::BundleJournal;
using tosser::JournalEntry;

// 2024-03-05 09:07:03 UTC.
constexpr std::int64_t CLOCK = 1709629623;

class BundleJournalTest : public ::testing::Test {
  protected:
    // Pins the process to UTC. CLOCK is day 05 at 09:07:03 there, so a name built from local time
    // comes out as 05090703 whatever zone the host is in.
    BundleJournalTest() {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
    }
    // Injected faults outlive the test that sets them. Clearing them in the destructor also covers
    // a test that an ASSERT ends early.
    ~BundleJournalTest() override { platform::clearFaults(); }
    // Only the state, the temporary name and the bundle vary between the tests. The node is -1 so
    // that a negative number has to survive the trip through the text form.
    static JournalEntry entry(bool done, const std::string& temp, const std::string& bundle) {
        return {done, false, 104, -1, 2, temp, "/o/00680009.HUT", bundle};
    }
    // Bare names such as "kept.MO0" and paths from dir.file() must reach the same files, so the
    // tests rely on this directory being the current one.
    testsupport::TempDir dir;
};

TEST_F(BundleJournalTest, LinesAreWrittenAndReadBack) {
    BundleJournal journal;
    journal.entries = {entry(false, "/o/05090703.pkt", "/a/b.MO0"),
                       entry(true, "/o/05090704.pkt", "/a/b.MO1"),
                       entry(false, "/o/05090705.pkt", "/a/b.MO2")};
    journal.entries[2].newBundle = true;
    ASSERT_EQ(tosser::saveJournal(journal), 0);
    // Each entry is seven tab-separated fields ended by CR LF. The first is the state: D for done,
    // N for pending with newBundle set, P for pending otherwise.
    EXPECT_EQ(readFile("TIDEMESH.JNL"),
              "P\t104\t-1\t2\t/o/05090703.pkt\t/o/00680009.HUT\t/a/b.MO0\r\n"
              "D\t104\t-1\t2\t/o/05090704.pkt\t/o/00680009.HUT\t/a/b.MO1\r\n"
              "N\t104\t-1\t2\t/o/05090705.pkt\t/o/00680009.HUT\t/a/b.MO2\r\n");
    EXPECT_FALSE(testsupport::exists("TIDEMESH.JN$"));

    BundleJournal loaded;
    int error = 0;
    ASSERT_TRUE(tosser::loadJournal(loaded, error));
    ASSERT_EQ(loaded.entries.size(), 3u);
    EXPECT_FALSE(loaded.entries[0].done);
    EXPECT_FALSE(loaded.entries[0].newBundle);
    EXPECT_TRUE(loaded.entries[1].done);
    // N reads back as two facts, not done and newBundle; it is not a third value of done.
    EXPECT_FALSE(loaded.entries[2].done);
    EXPECT_TRUE(loaded.entries[2].newBundle);
    EXPECT_EQ(loaded.entries[0].node, -1);
    EXPECT_EQ(loaded.entries[1].bundle, "/a/b.MO1");
}

TEST_F(BundleJournalTest, AMissingJournalIsEmptyAndDamagedLinesAreDropped) {
    BundleJournal journal;
    int error = 0;
    // A journal that does not exist loads successfully as an empty one, so a first run is not an
    // error.
    ASSERT_TRUE(tosser::loadJournal(journal, error));
    EXPECT_TRUE(journal.entries.empty());

    writeFile("TIDEMESH.JNL", "X\t1\t2\t0\t/t\t/p\t/b\r\n"    // unknown state
                              "P\t1\t2\t0\t/t\t/p\r\n"        // a field short
                              "P\t1\tnode\t0\t/t\t/p\t/b\r\n" // not a number
                              "P\t1\t2\t0\t/t\t/p\t/b\n"      // LF line ends count too
                              "D\t1\t2\t0\t/t2\t/p\t/b");     // the last line without its end
    ASSERT_TRUE(tosser::loadJournal(journal, error));
    // The first three lines are dropped without failing the load. Only the LF-ended line and the
    // unended last line remain.
    ASSERT_EQ(journal.entries.size(), 2u);
    EXPECT_EQ(journal.entries[0].temp, "/t");
    EXPECT_EQ(journal.entries[1].temp, "/t2");
}

TEST_F(BundleJournalTest, AFailedSaveKeepsTheOldJournal) {
    writeFile("TIDEMESH.JNL", "old");
    // Error 28 strikes the first write to the work file TIDEMESH.JN$. The old journal survives
    // because the new text is not written over it directly.
    platform::injectFault({platform::FaultOp::Write, 1, 28, "TIDEMESH.JN$"});
    BundleJournal journal;
    journal.entries = {entry(false, "/t", "/b")};
    EXPECT_EQ(tosser::saveJournal(journal), 28);
    EXPECT_EQ(readFile("TIDEMESH.JNL"), "old");
    EXPECT_FALSE(testsupport::exists("TIDEMESH.JN$"));
}

TEST_F(BundleJournalTest, DoneLinesGoWithTheirBundle) {
    writeFile("kept.MO0", "bundle");
    BundleJournal journal;
    journal.entries = {entry(true, "/t1", dir.file("gone.MO0")),
                       entry(false, "/t2", dir.file("gone.MO0")),
                       entry(true, "/t3", dir.file("kept.MO0"))};
    // True means that at least one line was removed. The second call below finds nothing more to
    // drop and returns false.
    EXPECT_TRUE(tosser::pruneJournal(journal));
    ASSERT_EQ(journal.entries.size(), 2u);
    EXPECT_EQ(journal.entries[0].temp, "/t2"); // pending: still to be completed
    EXPECT_EQ(journal.entries[1].temp, "/t3");
    EXPECT_FALSE(tosser::pruneJournal(journal));
}

TEST_F(BundleJournalTest, TheTemporaryNameMovesOnToTheNextFreeSecond) {
    testsupport::makeDir(dir.file("out"));
    BundleJournal journal;
    EXPECT_EQ(tosser::freeTemporaryName(journal, "/b", "out/", CLOCK, ""), "05090703.pkt");
    // The last argument is a name to pass over even though neither the disk nor the journal holds
    // it.
    EXPECT_EQ(tosser::freeTemporaryName(journal, "/b", "out/", CLOCK, "05090703.pkt"),
              "05090704.pkt");
    writeFile(dir.file("out/05090703.PKT"), "a file of that name, in any case");
    EXPECT_EQ(tosser::freeTemporaryName(journal, "/b", "out/", CLOCK, ""), "05090704.pkt");
    // Traced from second 03: 03 is taken on disk, 04 by a done line of /b and 05 by a pending line
    // of /b. 06 belongs to /other, so it is the answer.
    journal.entries = {entry(true, "/o/05090704.pkt", "/b"), entry(false, "/o/05090705.pkt", "/b"),
                       entry(true, "/o/05090706.pkt", "/other")};
    // Names the bundle may hold are passed over; another bundle's names are free for this one.
    EXPECT_EQ(tosser::freeTemporaryName(journal, "/b", "out/", CLOCK, ""), "05090706.pkt");
    // The same clock time a month later is the same name.
    EXPECT_EQ(tosser::freeTemporaryName(journal, "/b", "out/", CLOCK + 31 * 86400, ""),
              "05090706.pkt");
}

} // namespace
