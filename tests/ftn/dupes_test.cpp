// The duplicate base: which copies of a message share a key, and the base file's commits,
// bounds, reopening and repair.
#include "ftn/dupes.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <set>

using namespace testsupport;

namespace {

// Gives the key tests one base message to vary by a single field, so that a changed key can be
// traced to that field.
ftn::PackedMessage fields(const std::string& subject = "Meeting") {
    ftn::PackedMessage m;
    m.header.origNet = 104;
    m.header.origNode = 1;
    m.dateTime = "01 Dec 26  10:00:00";
    m.fromUserName = "Ann";
    m.toUserName = "All";
    m.subject = subject;
    return m;
}

// Holds no MSGID, so its key has to come from the message's content. Copies may vary the AREA,
// kludge, SEEN-BY and PATH lines, while the body and the origin line must count. A hex escape
// takes every hex digit that follows it, so a kludge name starting with A to F would need the
// literal split after \x01.
const std::string kText =
    "AREA:FIDONEWS\r\x01PID: X 1\r\x01TZUTC: 0100\rThe body.\r\rSecond line.\r"
    "--- X\r * Origin: Somewhere (104/1)\rSEEN-BY: 104/1 2\r\x01PATH: 104/1\r";

TEST(DupeKey, CopiesByTwoRoadsShareAKeyAndOtherMessagesDoNot) {
    const ftn::DupeKey original = ftn::messageKey("FIDONEWS", fields(), kText);
    ftn::PackedMessage otherLink = fields();
    otherLink.header.origNet = 250; // the packed header names the link it came from
    otherLink.header.destNode = 7;
    otherLink.fromUserName = "Ann";
    // The copies differ in what each link adds: SEEN-BY, PATH, kludge order, LF after CR.
    const std::string copies[] = {
        "AREA:FIDONEWS\r\x01TZUTC: 0100\r\x01PID: X 1\rThe body.\r\rSecond line.\r--- X\r"
        " * Origin: Somewhere (104/1)\rSEEN-BY: 104/1 2 250/1\rSEEN-BY: 250/3\r\x01PATH: 104/1 "
        "250/1\r",
        "AREA:FIDONEWS\r\nThe body.\r\nSecond line.\r\n--- X\r\n * Origin: Somewhere (104/1)\r\n",
        "The body.\rSecond line.\r--- X\r * Origin: Somewhere (104/1)\r",
    };
    // The lower-case area name checks that case does not matter either. The second copy has lost
    // its kludges, SEEN-BY and PATH; the third has also lost its AREA line and the empty line in
    // the body.
    for (const std::string& copy : copies)
        EXPECT_EQ(ftn::messageKey("fidonews", otherLink, copy), original) << copy;

    ftn::PackedMessage longName = fields();
    longName.fromUserName = std::string(35, 'n');
    // Copied before the name grows, so one name has 35 characters and the other the same 35 with
    // more behind them.
    ftn::PackedMessage cutName = longName;
    longName.fromUserName += "beyond the packed field";
    EXPECT_EQ(ftn::messageKey("FIDONEWS", longName, kText),
              ftn::messageKey("FIDONEWS", cutName, kText));

    // Different messages: another area, body, part of a list with the same subject, date,
    // origin line, sender.
    std::string part2 = kText;
    // The replacement is also 9 characters long, so the key has to notice the content and not a
    // changed length.
    part2.replace(part2.find("The body."), 9, "Part two.");
    ftn::PackedMessage later = fields();
    later.dateTime = "01 Dec 26  10:00:01";
    ftn::PackedMessage bob = fields();
    bob.fromUserName = "Bob";
    std::string otherOrigin = kText;
    otherOrigin.replace(otherOrigin.find("Somewhere"), 9, "Elsewhere");
    const ftn::DupeKey others[] = {
        ftn::messageKey("OTHER", fields(), kText),
        ftn::messageKey("FIDONEWS", fields(), part2),
        ftn::messageKey("FIDONEWS", later, kText),
        ftn::messageKey("FIDONEWS", bob, kText),
        ftn::messageKey("FIDONEWS", fields(), otherOrigin),
        ftn::messageKey("FIDONEWS", fields("Meeting 2"), kText),
    };
    // A set drops equal keys, so a size of 6 + 1 = 7 proves that the six differ from each other as
    // well as from the original.
    std::set<ftn::DupeKey> distinct(std::begin(others), std::end(others));
    distinct.insert(original);
    EXPECT_EQ(distinct.size(), std::size(others) + 1);
}

TEST(DupeKey, AMsgidDecidesWhateverTheBody) {
    const std::string a = "AREA:X\r\x01MSGID: 2:250/1 0000abcd\rOne text.\r";
    // Has the same id as the first text but an extra space on each side of it, no AREA line and
    // another body.
    const std::string b = "\x01MSGID:  2:250/1 0000abcd \rAnother text.\r";
    EXPECT_EQ(ftn::msgidOf(a), "2:250/1 0000abcd");
    EXPECT_EQ(ftn::msgidOf(b), "2:250/1 0000abcd");
    // Without the \x01 in front, a line that reads MSGID is ordinary text and yields no id.
    EXPECT_EQ(ftn::msgidOf("No kludge.\r MSGID: x\r"), "");
    EXPECT_EQ(ftn::messageKey("X", fields(), a), ftn::messageKey("X", fields("Else"), b));
    // The area still counts beside the id: the same message in two areas is no duplicate.
    EXPECT_NE(ftn::messageKey("X", fields(), a), ftn::messageKey("Y", fields(), a));
    EXPECT_NE(ftn::messageKey("X", fields(), a),
              ftn::messageKey("X", fields(), "\x01MSGID: 2:250/1 0000abce\rOne text.\r"));
}

class DupeBaseTest : public ::testing::Test {
  protected:
    // Clears the warning first, so what a test reads there comes from the latest open. It uses
    // EXPECT because a gtest ASSERT can't stand in a function that returns a value.
    ftn::DupeBase open(std::uint32_t capacity = 100) {
        ftn::DupeBase base;
        warning.clear();
        EXPECT_EQ(base.open(path, capacity, warning), 0);
        return base;
    }
    // Must stay declared before the path, which is initialised from it.
    TempDir dir;
    std::string path = dir.file("TIDEMESH.DPB");
    std::string warning;
};

TEST_F(DupeBaseTest, OnlyCommittedEntriesOutliveTheRun) {
    {
        ftn::DupeBase base = open();
        // The file has its full size from the start: a 32-byte header and 100 slots of 16 bytes,
        // 1632 in all.
        EXPECT_EQ(readFile(path).size(), 32u + 100u * 16u);
        base.add(11);
        base.add(12);
        EXPECT_TRUE(base.contains(11)); // at once, for a second copy in the same run
        EXPECT_EQ(base.commit(), 0);
        base.add(13);
        // The base goes out of scope without a commit, so entry 13 is in the file while the stored
        // total still says 2.
        EXPECT_EQ(base.writePending(), 0); // written, not counted: a run killed here
    }
    ftn::DupeBase base = open();
    EXPECT_EQ(warning, "");
    EXPECT_TRUE(base.contains(11));
    EXPECT_TRUE(base.contains(12));
    EXPECT_FALSE(base.contains(13));
    EXPECT_EQ(base.committedTotal(), 2u);
    base.add(14);
    base.discardPending(); // its output was taken back
    EXPECT_FALSE(base.contains(14));
    // With nothing pending a commit adds nothing: neither 14 nor the uncounted 13 gets into the
    // total.
    EXPECT_EQ(base.commit(), 0);
    EXPECT_EQ(base.committedTotal(), 2u);
}

TEST_F(DupeBaseTest, TheNewestEntriesReplaceTheOldestAndACapacityChangeKeepsTheNewest) {
    {
        ftn::DupeBase base = open(100);
        for (ftn::DupeKey k = 1; k <= 150; ++k) {
            base.add(k);
            // 100 is no multiple of 7, so the batch of 99 to 105 runs across the point where the
            // base becomes full. The last commit, after the loop, takes 148 to 150.
            if (k % 7 == 0) {
                ASSERT_EQ(base.commit(), 0);
            }
        }
        ASSERT_EQ(base.commit(), 0);
        EXPECT_EQ(base.entryCount(), 100u);
        // 150 keys in 100 slots push out the first 50, which leaves 51 to 150.
        EXPECT_FALSE(base.contains(50));
        EXPECT_TRUE(base.contains(51));
    }
    ftn::DupeBase same = open(100);
    EXPECT_FALSE(same.contains(50));
    EXPECT_TRUE(same.contains(51));
    EXPECT_TRUE(same.contains(150));
    // The object lives on to the end of the test, so it is closed by hand before another one opens
    // the same file.
    same.close();
    ftn::DupeBase smaller = open(120);
    // The count goes on: a batch's undo record compares it.
    EXPECT_EQ(smaller.committedTotal(), 150u);
    EXPECT_TRUE(smaller.contains(51));
    smaller.close();
    // The base holds exactly 100 entries here, so going back from 120 slots to 100 drops none.
    ftn::DupeBase shrunk = open(100);
    EXPECT_EQ(shrunk.entryCount(), 100u);
    shrunk.close();
    // Shrinking keeps the newest.
    ftn::DupeBase tiny;
    ASSERT_EQ(tiny.open(path, 100, warning), 0);
    for (ftn::DupeKey k = 151; k <= 160; ++k)
        tiny.add(k);
    ASSERT_EQ(tiny.commit(), 0);
    tiny.close();
    ftn::DupeBase reopened = open(100);
    // Ten more keys push out 51 to 60, so 61 is now the oldest.
    EXPECT_FALSE(reopened.contains(60));
    EXPECT_TRUE(reopened.contains(61));
    EXPECT_TRUE(reopened.contains(160));
    EXPECT_EQ(readFile(path).size(), 32u + 100u * 16u);
}

TEST_F(DupeBaseTest, ADamagedFileIsStartedAfreshWithAWarning) {
    {
        ftn::DupeBase base = open();
        base.add(5);
        ASSERT_EQ(base.commit(), 0);
    }
    const std::string sound = readFile(path);
    std::string badCheck = sound;
    badCheck[17] ^= 1; // the total, without its check
    // The garbage has the right length of 1632 bytes, so its content must give it away. An empty
    // file counts as damaged too, not as a new base.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"garbage", std::string(1632, 'x')},
        {"cut short", sound.substr(0, 1000)},
        {"bad header check", badCheck},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.bytes);
        // The helper expects 0 here as well: damage is reported through the warning, not as an
        // error.
        ftn::DupeBase base = open();
        EXPECT_EQ(warning, "the duplicate base " + path + " is damaged (" +
                               std::to_string(c.bytes.size()) +
                               " bytes, not a sound base): started afresh");
        EXPECT_FALSE(base.contains(5));
        EXPECT_EQ(readFile(path).size(), sound.size());
        base.add(6);
        EXPECT_EQ(base.commit(), 0);
        base.close();
        // Opening once more shows that the fresh file is itself sound and keeps what was committed
        // to it.
        EXPECT_TRUE(open().contains(6));
    }
}

// A base larger than one piece of the read at opening (65,536 entries) comes back whole.
TEST_F(DupeBaseTest, ABaseOfManyPiecesIsReadWhole) {
    // One full piece of 65,536 entries and a second, partial one of 4,464.
    constexpr std::uint32_t kEntries = 70000;
    {
        ftn::DupeBase base = open(kEntries);
        // All 70,010 keys wait for a single commit, ten more than there are slots, so one batch
        // has to push out its own oldest entries.
        for (ftn::DupeKey k = 1; k <= kEntries + 10; ++k)
            base.add(k * 7919);
        ASSERT_EQ(base.commit(), 0);
    }
    ftn::DupeBase base = open(kEntries);
    // No warning means that the entries were read from the file and that it was not started
    // afresh.
    EXPECT_EQ(warning, "");
    EXPECT_EQ(base.entryCount(), kEntries);
    for (ftn::DupeKey k = 1; k <= 10; ++k)
        EXPECT_FALSE(base.contains(k * 7919)) << k; // the oldest went for the newest
    for (ftn::DupeKey k = 11; k <= kEntries + 10; ++k)
        ASSERT_TRUE(base.contains(k * 7919)) << k;
}

// The table against a plain model over many commits, evictions and discards.
TEST_F(DupeBaseTest, LookupsAgreeWithAModelThroughEvictions) {
    ftn::DupeBase base = open(100);
    std::deque<ftn::DupeKey> committed;
    // Remembers every key ever tried, so that evicted and discarded keys are checked for absence
    // too.
    std::set<ftn::DupeKey> universe;
    // The fixed seed repeats the same sequence on each run, so a failing round can be reproduced.
    std::mt19937_64 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<ftn::DupeKey> added;
        int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            // Keys that collide in the table's low bits, to exercise the probing.
            ftn::DupeKey key = (random() % 512) << 20 | (random() % 3 + 1);
            universe.insert(key);
            // Skips keys already held, pending ones included, so the model never lists a key
            // twice. An evicted key may be added again and then counts as new.
            if (base.contains(key)) continue;
            base.add(key);
            added.push_back(key);
        }
        // Every fifth round (4, 9, 14 and so on) is taken back, and its keys never reach the
        // model.
        if (round % 5 == 4) {
            base.discardPending();
        } else {
            ASSERT_EQ(base.commit(), 0);
            for (ftn::DupeKey k : added)
                committed.push_back(k);
            // Trimming from the front after the whole batch leaves the newest 100, the same
            // entries the base must keep.
            while (committed.size() > 100)
                committed.pop_front();
        }
        std::set<ftn::DupeKey> model(committed.begin(), committed.end());
        for (ftn::DupeKey key : universe)
            ASSERT_EQ(base.contains(key), model.count(key) == 1) << round << " " << key;
    }
    base.close();
    ftn::DupeBase reopened = open(100);
    for (ftn::DupeKey k : committed)
        EXPECT_TRUE(reopened.contains(k));
    // The sizes can be compared directly because the model holds no duplicates.
    EXPECT_EQ(reopened.entryCount(), committed.size());
}

} // namespace
