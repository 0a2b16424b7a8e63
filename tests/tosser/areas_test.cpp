// The echo area table: how AREAFIX.CFG lines become areas and receivers, every load error with
// its status, the test-mode listing, the exact written form, the round trip through it, and a
// failed save that must leave the old file alone.
#include "tosser/areas.h"

#include "platform/console.h"
#include "platform/faults.h"
#include "tests/support/testsupport.h"
#include "tosser/tosser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::exists;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using tosser::AreaTable;
using tosser::EchoArea;
using tosser::NO_AREA_NODE;

// The table as text, one area a line: "TAG T flags: net/node net/node".
std::string describe(const AreaTable& areas) {
    // Each area gives its tag, a blank, the type letter, four hex digits of flags and a colon,
    // then its receivers in chain order. An area without receivers ends at the colon, as in "A E
    // 0000:". Most tests compare this text instead of the tables, so a change to the format
    // changes their expected strings too.
    std::ostringstream s;
    for (const EchoArea& area : areas.echoAreaTable) {
        // With flags of up to 32 bits the longest text is 12 characters plus the NUL, so 16 bytes
        // are enough.
        char head[16];
        std::snprintf(head, sizeof head, " %c %04x:", area.type, area.flags);
        s << area.tag << head;
        // Receivers are linked by index through the shared areaNodePool, starting at firstNode and
        // ending at NO_AREA_NODE. Slots that were unlinked but still lie in the pool do not show
        // up here. A receiver for a whole net prints as node -1.
        for (int n = area.firstNode; n != NO_AREA_NODE; n = areas.areaNodePool[n].next)
            s << ' ' << areas.areaNodePool[n].net << '/' << areas.areaNodePool[n].node;
        s << '\n';
    }
    return s.str();
}

std::vector<std::string> lines(const std::string& text) {
    // getline drops the LF but keeps a CR before it, so lines of a saved file end in '\r' here. A
    // last line without LF is still returned.
    std::vector<std::string> result;
    std::istringstream s(text);
    for (std::string line; std::getline(s, line);)
        result.push_back(line);
    return result;
}

// All loads and saves of one test run on the same Tosser. A second load has to replace the table
// of the first, while exitStatus carries over until a test sets it back.
class AreasTest : public ::testing::Test {
  protected:
    // Injected faults are kept outside the fixture, so one left armed by a test would reach the
    // next test. Clearing here also covers a test that leaves early through an ASSERT.
    void TearDown() override { platform::clearFaults(); }

    // Writes AREAFIX.CFG and loads it into a fresh run state.
    void load(const std::string& bytes) {
        writeFile(dir.file("AREAFIX.CFG"), bytes);
        // Clearing before the load means console.out holds the messages of the latest load and of
        // whatever follows it.
        console.out.clear();
        // The tests expect myAddress to be -1/-1 after a load. Setting a real address first makes
        // that a visible change, not a value left from the load before.
        t.config.myAddress = {104, 1};
        tosser::loadAreaTable(t);
    }

    TempDir dir;
    // The console must be declared before the Tosser: members are built in this order, and t is
    // constructed from it.
    platform::CapturingConsole console;
    tosser::Tosser t{console};
};

// The file is a std::string so that it can hold a NUL byte; the length then comes from the string
// and not from the first NUL.
struct LoadCase {
    const char* name;
    std::string file;
    std::string table;  // describe() of the loaded table
    std::string output; // console text (warnings)
};

TEST_F(AreasTest, LinesBecomeAreasAndReceivers) {
    // The two tags differ in full (85 L's, and 80 L's followed by X) but are the same 80 L's once
    // cut. The last case therefore expects one area with both receivers, which shows that the cut
    // comes before the comparison.
    const std::string longTag(85, 'L');
    const std::string tag80(80, 'L');
    // Numbers wrap to signed 16 bits: 70000 - 65536 = 4464, and 65535 becomes -1, the same value
    // that ALL gives. Larger values saturate first: 5000000000 becomes 0x7fffffff, whose low half
    // ffff reads as -1, and ^123456789 becomes 0xffffffff, so flags ffff. The cut to 19 characters
    // leaves "104/" and 15 zeros, hence node 0. The NUL case passes its length, 14, because a
    // plain literal would end at the NUL.
    const LoadCase cases[] = {
        {"empty file", "", "", ""},
        {"net/node, bare nodes, net/all in lower case", "ECHO1 e 104/1 2 105/all 7\r\n",
         "ECHO1 E 0000: 104/1 104/2 105/-1 105/7\n", ""},
        {"bare node starts in net 0", "ECHO2 E 5\r\n", "ECHO2 E 0000: 0/5\n", ""},
        {"current net restarts at 0 on each line", "A E 104/1\r\nA E 5\r\n",
         "A E 0000: 104/1 0/5\n", ""},
        {"repeated tag merges, later type and flags win", "A E 1/1\r\nA G ^0010 1/2\r\n",
         "A G 0010: 1/1 1/2\n", ""},
        {"tags differing in case are separate areas", "A E 1/1\r\na E 1/2\r\n",
         "A E 0000: 1/1\na E 0000: 1/2\n", ""},
        {"sysop's example with leading blanks", " \t SAFETY e ^0020 104/1 2 3 105/ALL\r\n",
         "SAFETY E 0020: 104/1 104/2 104/3 105/-1\n", ""},
        {"groupmail example", "LOCALCHAT G 104/7\r\n", "LOCALCHAT G 0000: 104/7\n", ""},
        {"the written form reads back", "TAG          E ^0000  104/1 2 105/-1\r\n",
         "TAG E 0000: 104/1 104/2 105/-1\n", ""},
        {"a tab does not end the tag", "A\tB E 1/1\r\n", "A\tB E 0000: 1/1\n", ""},
        {"tabs separate entries", "T\tX E\t^8\t1/1\t2\r\n", "T\tX E 0008: 1/1 1/2\n", ""},
        {"the type letter needs no blank after it", "T E^0030 1/1\r\nU G1/2\r\n",
         "T E 0030: 1/1\nU G 0000: 1/2\n", ""},
        {"only the first three characters after the slash name ALL",
         "T E 105/Allies 105/AL 106/aLl\r\n", "T E 0000: 105/-1 105/0 106/-1\n", ""},
        {"negative numbers and non-numbers", "T E -3/-1 x/y 7z\r\n", "T E 0000: -3/-1 0/0 0/7\n",
         ""},
        {"numbers keep their low 16 bits", "T E 70000/65535\r\n", "T E 0000: 4464/-1\n", ""},
        {"flags keep their low 16 bits; no digits read as 0", "T E ^12345 1/1\r\nU E ^zz 1/2\r\n",
         "T E 2345: 1/1\nU E 0000: 1/2\n", ""},
        {"flags beyond 32 bits saturate before the low 16 bits are kept, on every host",
         "T E ^123456789 5000000000/1\r\n", "T E ffff: -1/1\n", ""},
        {"an entry is cut to 19 characters", "T E 104/0000000000000000000000001\r\n",
         "T E 0000: 104/0\n", ""},
        {"last line without a line end is ignored", "A E 1/1\r\nB E 2/2", "A E 0000: 1/1\n", ""},
        {"LF alone and CR alone end lines", "A E 1/1\nB E 2/2\rC E 3/3\r\n",
         "A E 0000: 1/1\nB E 0000: 2/2\nC E 0000: 3/3\n", ""},
        {"nothing after a NUL byte counts", std::string("A E 1/1\0 2/2\r\n", 14), "A E 0000: 1/1\n",
         ""},
        {"area sent nowhere is kept with a warning", "A E\r\nB G ^0020  \r\n",
         "A E 0000:\nB G 0020:\n",
         "Warning - area A is not sent anywhere - line 1\n"
         "Warning - area B is not sent anywhere - line 2\n"},
        {"no warning once the merged area has a receiver", "A E 1/1\r\nA G\r\n", "A G 0000: 1/1\n",
         ""},
        {"tags are cut to 80 characters, and then compared",
         longTag + " E 1/1\r\n" + tag80 + "X E 1/2\r\n", tag80 + " E 0000: 1/1 1/2\n", ""},
    };
    // The status is not reset between cases, so one case that sets it makes the later ones fail as
    // well; look at the first failure.
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.file);
        EXPECT_EQ(describe(t.areas), c.table);
        EXPECT_EQ(console.out, c.output);
        EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
        EXPECT_EQ(t.config.myAddress, (ftn::NodeAddress{-1, -1}));
    }
}

// An empty table string means that the table is not compared, not that it must be empty. The two
// limit cases use this to avoid spelling out thousands of entries.
struct ErrorCase {
    const char* name;
    std::string file;
    std::string output;
    int status;
    std::string table; // what was stored before the error
};

// A line of exactly 255 characters: the longest a line may be.
std::string line255() {
    // "A E 1/1" is 7 characters, and 7 + 248 = 255. The padding is blanks, so the line still loads
    // as a single receiver.
    return "A E 1/1" + std::string(248, ' ');
}

// Area AREAn goes to 1/n, counting from 1. All tags differ, so the file fills `count` areas and
// also takes `count` receivers.
std::string manyAreas(int count) {
    std::string file;
    for (int i = 1; i <= count; ++i) {
        std::string n = std::to_string(i);
        file.append("AREA").append(n).append(" E 1/").append(n).append("\r\n");
    }
    return file;
}

// `count` receivers in all, 50 per line, in areas R0 to R9 (each on several lines).
std::string manyReceivers(int count) {
    // A full line is "104/1" followed by the bare nodes 1 to 49, which stay in net 104, so 50
    // receivers. A count of 2500 gives 50 lines, five for each of the ten tags; 2501 adds a 51st
    // line with just 104/1. Node 1 occurs twice on a full line and nodes recur between lines, so
    // the counts rely on duplicates taking a slot of their own.
    std::string file;
    for (int line = 0; count > 0; ++line) {
        file.append("R").append(std::to_string(line % 10)).append(" E 104/1");
        --count;
        // The loop also stops when count runs out, which makes the last line shorter if count is
        // not a multiple of 50.
        for (int i = 1; i < 50 && count > 0; ++i, --count)
            file.append(" ").append(std::to_string(i));
        file += "\r\n";
    }
    return file;
}

TEST_F(AreasTest, LoadErrorsStopWithTheirMessageAndStatus) {
    // One character over the limit. The expected message quotes the first 255 characters, so the
    // added "2" must not appear in it.
    const std::string line256 = line255() + "2";
    const std::string tooMany = "Too many AREA lines in AREAFIX.CFG - need to recompile\n";
    const std::string tooManyNodes =
        "Too many area::net/node associations in AREAFIX.CFG - need to recompile\n";
    // Lines before the bad one stay in the table and lines after it are not read: in the first
    // case A is kept and B is missing. The type letter message quotes the rest of the line after
    // the wrong letter, blank included, and is empty when there is no letter at all. Format errors
    // give status 1, full tables status 4.
    const ErrorCase cases[] = {
        {"blank line", "A E 1/1\r\n\r\nB E 1/2\r\n",
         "error in format of areafix config file: Line 2\n", 1, "A E 0000: 1/1\n"},
        {"all-blank line", " \t \r\n", "error in format of areafix config file: Line 1\n", 1, ""},
        {"tag without a space after it", "ECHO\tE\r\n",
         "error in format of areafix config file: Line 1\n", 1, ""},
        {"bad type letter", "A E 1/1\r\nB X 1/2 3\r\n",
         "bad Echomail/Groupmail flag in AREAFIX.CFG Line 2 at ' 1/2 3'\n", 1, "A E 0000: 1/1\n"},
        {"missing type letter", "B  \t\r\n",
         "bad Echomail/Groupmail flag in AREAFIX.CFG Line 1 at ''\n", 1, ""},
        {"line of 256 characters", "B E 2/2\r\n" + line256 + "\r\n",
         "Line 2 too long in AREAFIX.CFG at " + line255() + "\n", 1, "B E 0000: 2/2\n"},
        {"151st area", manyAreas(150) + "NEW E 1/1\r\n", tooMany, 4, ""},
        {"2501st receiver", manyReceivers(2501), tooManyNodes, 4, ""},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // load() does not touch the status, so without this a case could pass on the status of the
        // one before.
        t.exitStatus = tosser::EXIT_OK;
        load(c.file);
        EXPECT_EQ(console.out, c.output);
        EXPECT_EQ(t.exitStatus, c.status);
        if (!c.table.empty()) {
            EXPECT_EQ(describe(t.areas), c.table);
        }
    }
}

// The counterpart of the limit cases above: 255 characters, 150 areas and 2500 receivers are the
// largest values that must still load.
TEST_F(AreasTest, FullTablesLoad) {
    load(line255() + "\r\n");
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
    EXPECT_EQ(describe(t.areas), "A E 0000: 1/1\n");

    load(manyAreas(150));
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
    EXPECT_EQ(t.areas.areaCount(), 150u);

    load(manyReceivers(2500));
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
    EXPECT_EQ(t.areas.areaNodeCount(), 2500u);
    // The 50 lines carry ten different tags, and repeated tags merge, so there are 10 areas and
    // not 50.
    EXPECT_EQ(t.areas.areaCount(), 10u);
    EXPECT_EQ(console.out, "");
}

TEST_F(AreasTest, UnreadableFileIsReportedWithItsErrno) {
    // No file has been written yet, so the open fails with errno 2 (ENOENT). load() cannot be used
    // here because it would create the file.
    tosser::loadAreaTable(t);
    EXPECT_EQ(console.out, "error opening areafix_config_file file: AREAFIX.CFG. errno=2\n");
    EXPECT_EQ(t.exitStatus, tosser::EXIT_CONFIG);
    EXPECT_EQ(t.config.myAddress, (ftn::NodeAddress{-1, -1}));

    // Now the file exists and opens, but its first read fails with errno 5 (EIO). A read error is
    // reported with the same text as an open error. TearDown removes the fault.
    platform::injectFault({platform::FaultOp::Read, 1, 5, "AREAFIX.CFG"});
    console.out.clear();
    // Set back so that the status checked below must come from the second failure.
    t.exitStatus = tosser::EXIT_OK;
    load("A E 1/1\r\n");
    EXPECT_EQ(console.out, "error opening areafix_config_file file: AREAFIX.CFG. errno=5\n");
    EXPECT_EQ(t.exitStatus, tosser::EXIT_CONFIG);
}

TEST_F(AreasTest, TestModeTracesEveryItemAndListsTheTable) {
    t.testMode = true;
    load("SAFETY e ^0020 104/1 2 105/ALL\r\nLOCAL G 104/7\r\nEMPTY E\r\nLOCAL g ^ff01 3\r\n");
    // The trace shows entries as they stand in the file ("2", "105/ALL"), while the listing shows
    // what was stored (104/2, 105/-1). The second LOCAL line adds to a chain that already has a
    // receiver, so "First node this area" does not come again; its bare 3 is in net 0, and its
    // type and flags replace the earlier ones.
    const std::vector<std::string> expected = {
        "Found area_flags = 20",
        "Area SAFETY, node: 104/1",
        "First node this area",
        "Area SAFETY, node: 2",
        "Area SAFETY, node: 105/ALL",
        "Area LOCAL, node: 104/7",
        "First node this area",
        "Warning - area EMPTY is not sent anywhere - line 3",
        "Found area_flags = ff01",
        "Area LOCAL, node: 3",
        "3 areas.",
        "Area: SAFETY type E flags 0020 sent to :104/1 104/2 105/-1 ",
        "Area: LOCAL type G flags ff01 sent to :104/7 0/3 ",
        "Area: EMPTY type E flags 0000 sent to :*NOBODY*",
    };
    EXPECT_EQ(lines(console.out), expected);
}

TEST_F(AreasTest, NoListingAfterAFailedLoad) {
    t.testMode = true;
    load("A E 1/1\r\nB\r\n");
    EXPECT_EQ(console.out, "Area A, node: 1/1\nFirst node this area\n"
                           "error in format of areafix config file: Line 2\n");
}

// A hand-written file with every feature of the format, and the exact bytes the tosser writes
// for it: merged lines come together, net/ALL becomes net/-1, a long list is split before the
// first entry that would follow more than 70 characters, an area without receivers is dropped.
const std::string HAND_WRITTEN = "SAFETY e ^0020 104/1 2 3 105/ALL\r\n"
                                 "  BIGECHO E 104/1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\r\n"
                                 "LOCAL G 104/7\r\n"
                                 "BIGECHO e 104/16 17 18 19 20 21 22 23 24 25 26 27 28 29 30\r\n"
                                 "NOBODY E ^0010\r\n"
                                 "MIXED E 104/1 105/2 3 104/all -2/-5\r\n"
                                 "A_RATHER_LONG_TAG G ^ff00 1/1\r\n";

// The tag is padded to 12 characters. For BIGECHO the head takes 21 characters, the entries up to
// 18 bring the line to 70, and 19 still fits because 70 is not more than 70. That makes 73, so 20
// starts a new line, which has to repeat the net as 104/20.
const std::string WRITTEN =
    "SAFETY       E ^0020  104/1 2 3 105/-1\r\n"
    "BIGECHO      E ^0000  104/1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19\r\n"
    "BIGECHO      E ^0000  104/20 21 22 23 24 25 26 27 28 29 30\r\n"
    "LOCAL        G ^0000  104/7\r\n"
    "MIXED        E ^0000  104/1 105/2 3 104/-1 -2/-5\r\n"
    "A_RATHER_LONG_TAG G ^ff00  1/1\r\n";

// A sysop who made AREAFIX.CFG private (it sits beside the Areafix passwords) keeps it private
// when Areafix rewrites it; a group the file was given stays as well.
TEST_F(AreasTest, SavedFileKeepsItsModeAndOwner) {
    for (mode_t mode : {0600, 0640, 0604}) {
        SCOPED_TRACE(mode);
        load("SAFETY E 104/1\r\n");
        // The mode is set after load(), which writes the file itself, and before the save, which
        // has to carry it over to the new file.
        ASSERT_EQ(::chmod(dir.file("AREAFIX.CFG").c_str(), mode), 0);
        struct stat before;
        ASSERT_EQ(::stat(dir.file("AREAFIX.CFG").c_str(), &before), 0);
        tosser::saveAreaTable(t);
        EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
        struct stat after;
        ASSERT_EQ(::stat(dir.file("AREAFIX.CFG").c_str(), &after), 0);
        // The mask drops the file type bits from st_mode and keeps the permission, set-id and
        // sticky bits.
        EXPECT_EQ(after.st_mode & 07777, mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_NE(after.st_ino, before.st_ino); // replaced, not rewritten in place
        EXPECT_EQ(readFile(dir.file("AREAFIX.CFG")), "SAFETY       E ^0000  104/1\r\n");
    }
}

TEST_F(AreasTest, SavedFormIsExactAndLoadsBackToTheSameTable) {
    load(HAND_WRITTEN);
    ASSERT_EQ(t.exitStatus, tosser::EXIT_OK);
    // Taken before the save, so it still includes NOBODY, which the written file leaves out.
    std::string before = describe(t.areas);

    tosser::saveAreaTable(t);
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
    // This warning comes from the load; the save itself must add nothing to the console.
    EXPECT_EQ(console.out, "Warning - area NOBODY is not sent anywhere - line 5\n");
    std::string saved = readFile(dir.file("AREAFIX.CFG"));
    EXPECT_EQ(saved, WRITTEN);
    // The first line once more, byte by byte.
    EXPECT_EQ(saved.substr(0, 40),
              testsupport::hex("53 41 46 45 54 59 20 20 20 20 20 20 20 45 20 5e"
                               "30 30 32 30 20 20 31 30 34 2f 31 20 32 20 33 20"
                               "31 30 35 2f 2d 31 0d 0a"));
    // The save writes to AREAFIX.$$$ and renames it over the old file, so after a success no
    // temporary may remain.
    EXPECT_FALSE(exists(dir.file("AREAFIX.$$$")));

    load(saved);
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
    EXPECT_EQ(console.out, "");
    std::string nobody = "NOBODY E 0010:\n";
    std::string expected = before;
    // The reloaded table must equal the first one without the NOBODY row, with the order of areas
    // and receivers unchanged. If that row were missing from `before`, erase would throw because
    // find returns npos.
    expected.erase(expected.find(nobody), nobody.size());
    EXPECT_EQ(describe(t.areas), expected);

    // Saving the reloaded table writes the same bytes again.
    tosser::saveAreaTable(t);
    EXPECT_EQ(readFile(dir.file("AREAFIX.CFG")), WRITTEN);
}

TEST_F(AreasTest, ExampleAreaIsWrittenWithTwoSpacesBeforeTheFirstEntry) {
    load("TAG E 104/1 2 105/ALL\r\n");
    tosser::saveAreaTable(t);
    EXPECT_EQ(readFile(dir.file("AREAFIX.CFG")), "TAG          E ^0000  104/1 2 105/-1\r\n");
}

TEST_F(AreasTest, HeadLongerThanTheBreakStillCarriesAnEntryOnEveryLine) {
    // The head alone is 80 + 9 = 89 characters, already past the break at 70. Each line must still
    // take one entry before it is split, or the writer would make no progress. As every line
    // starts afresh, the second entry is written as 1/2 and not as a bare 2.
    const std::string tag(80, 'T');
    load(tag + " E 1/1 2 3/4\r\n");
    tosser::saveAreaTable(t);
    const std::string head = tag + " E ^0000 ";
    EXPECT_EQ(readFile(dir.file("AREAFIX.CFG")),
              head + " 1/1\r\n" + head + " 1/2\r\n" + head + " 3/4\r\n");
    // The three lines share a tag, so they merge back into one area with its receivers in the old
    // order.
    load(readFile(dir.file("AREAFIX.CFG")));
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(describe(t.areas), tag + " E 0000: 1/1 1/2 3/4\n");
}

TEST_F(AreasTest, FullPoolSplitsIntoLinesThatLoadBack) {
    // Each of the ten areas gets 250 receivers, so every one of them has to be split over many
    // lines.
    load(manyReceivers(2500));
    std::string before = describe(t.areas);
    tosser::saveAreaTable(t);
    std::string saved = readFile(dir.file("AREAFIX.CFG"));
    // These lines still end in a CR, but it goes away with the last entry when the line is cut at
    // its last blank.
    for (const std::string& line : lines(saved)) {
        // Each line is over 70 characters only by its last entry.
        std::string withoutLast = line.substr(0, line.rfind(' '));
        EXPECT_LE(withoutLast.size(), 70u) << line;
    }
    load(saved);
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
    // The comparison covers order and duplicates too, so a receiver lost or moved at a line break
    // would show.
    EXPECT_EQ(describe(t.areas), before);
}

// A full table whose areas take more than one line each (as saveAreaTable writes a long list)
// loads; only a 151st tag is refused. The merged lines keep their receivers in order, and the
// last line's type and flags win.
TEST_F(AreasTest, FullTableTakesFurtherLinesOfKnownTagsAndLoadsBackWhatItSaved) {
    // Both extra lines arrive when all 150 areas are taken, so the tag has to be looked up before
    // the limit is checked. AREA7 has no receivers on its new line but keeps 1/7 from the first,
    // hence no warning.
    load(manyAreas(150) + "AREA1 G ^0010 1/2\r\nAREA7 E\r\n");
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
    EXPECT_EQ(console.out, "");
    ASSERT_EQ(t.areas.areaCount(), 150u);
    // AREAn is at index n - 1, since areas keep the order in which their tags first appear.
    EXPECT_EQ(lines(describe(t.areas))[0], "AREA1 G 0010: 1/1 1/2");
    EXPECT_EQ(lines(describe(t.areas))[6], "AREA7 E 0000: 1/7");

    // With 149 other areas BIG is the 150th and fills the table. Its first line takes 2/1 to 19,
    // which makes 71 characters, and 20 to 30 go on a second, so the saved file has 151 lines for
    // 150 areas.
    std::string big = "BIG E";
    for (int i = 1; i <= 30; ++i)
        big += " 2/" + std::to_string(i);
    load(manyAreas(149) + big + "\r\n");
    ASSERT_EQ(t.exitStatus, tosser::EXIT_OK);
    std::string before = describe(t.areas);
    tosser::saveAreaTable(t);
    ASSERT_EQ(t.exitStatus, tosser::EXIT_OK);
    std::string saved = readFile(dir.file("AREAFIX.CFG"));
    ASSERT_GT(lines(saved).size(), 150u); // BIG takes several lines
    load(saved);
    EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(describe(t.areas), before);
}

TEST_F(AreasTest, AreasWhoseReceiversWereRemovedDisappear) {
    // On a fresh load the receivers of A take neighbouring pool slots in file order; the unlinking
    // below relies on this to find 1/2 at firstNode + 1.
    load("A E 1/1 2 3\r\nB E 2/1\r\nC E 3/1\r\n");
    // As Areafix removes receivers: unlinked, the pool slots stay taken.
    EchoArea& a = t.areas.echoAreaTable[0];
    // The first receiver now points past the second, which leaves 1/1 and 1/3 in the chain.
    t.areas.areaNodePool[a.firstNode].next = t.areas.areaNodePool[a.firstNode + 1].next;
    // B has no receivers left, so the save must drop its line altogether.
    t.areas.echoAreaTable[1].firstNode = NO_AREA_NODE;
    tosser::saveAreaTable(t);
    EXPECT_EQ(readFile(dir.file("AREAFIX.CFG")),
              "A            E ^0000  1/1 3\r\nC            E ^0000  3/1\r\n");
    load(readFile(dir.file("AREAFIX.CFG")));
    EXPECT_EQ(describe(t.areas), "A E 0000: 1/1 1/3\nC E 0000: 3/1\n");
}

TEST_F(AreasTest, SaveReplacesTheFileUnderItsExistingNameAndAStaleTemporary) {
    // The lower-case name must be found on load and kept on save. load() is avoided in this test
    // because it would write a second file in upper case.
    writeFile(dir.file("areafix.cfg"), "A E 1/1\n");
    writeFile(dir.file("AREAFIX.$$$"), "left over from a crash\r\n");
    t.config.myAddress = {104, 1};
    tosser::loadAreaTable(t);
    ASSERT_EQ(describe(t.areas), "A E 0000: 1/1\n");
    tosser::saveAreaTable(t);
    // An exact listing: no upper-case AREAFIX.CFG was created beside the old file, and the stale
    // temporary is gone.
    EXPECT_EQ(testsupport::listDir(dir.path()), std::vector<std::string>{"areafix.cfg"});
    EXPECT_EQ(readFile(dir.file("areafix.cfg")), "A            E ^0000  1/1\r\n");
}

// A fault on the temporary file of a save.
platform::Fault tempFault(platform::FaultOp op, int nth, int error, long afterBytes = -1) {
    // The path part names the temporary file, so the faults are aimed at it and not at
    // AREAFIX.CFG. afterBytes stays at -1 except in the disk-full case, which passes nth 0 and a
    // limit of 100 bytes.
    platform::Fault fault;
    fault.op = op;
    fault.nth = nth;
    fault.error = error;
    fault.pathPart = "AREAFIX.$$$";
    fault.afterBytes = afterBytes;
    return fault;
}

struct SaveFault {
    const char* name;
    platform::Fault fault;
    const char* output;
};

TEST_F(AreasTest, FailedSaveLeavesTheOldFileAndSetsStatus3) {
    // The cases cover the steps of a save: create, write, sync, close and rename. Creating and
    // replacing have messages of their own; a failed sync or close is reported as a write error,
    // and both must stop the save before the old file is replaced.
    const SaveFault cases[] = {
        {"temporary file cannot be created", tempFault(platform::FaultOp::Create, 1, 13),
         "error opening areafix file. errno=13\n"},
        {"first write fails", tempFault(platform::FaultOp::Write, 1, 5),
         "error writing areafix file. errno=5 (Input/output error)\n"},
        {"disk full part way", tempFault(platform::FaultOp::Write, 0, 28, 100),
         "error writing areafix file. errno=28 (No space left on device)\n"},
        {"rename over the old file fails", tempFault(platform::FaultOp::Rename, 1, 18),
         "error replacing areafix file. errno=18 (Invalid cross-device link)\n"},
        {"sync before the rename fails", tempFault(platform::FaultOp::Sync, 1, 5),
         "error writing areafix file. errno=5 (Input/output error)\n"},
        {"closing the temporary file fails", tempFault(platform::FaultOp::Close, 1, 5),
         "error writing areafix file. errno=5 (Input/output error)\n"},
    };
    for (const SaveFault& c : cases) {
        SCOPED_TRACE(c.name);
        load(HAND_WRITTEN);
        ASSERT_EQ(t.exitStatus, tosser::EXIT_OK);
        // Removes the NOBODY warning of the load, so that what is compared below comes from the
        // save.
        console.out.clear();
        platform::injectFault(c.fault);
        tosser::saveAreaTable(t);
        // Cleared at once so that the checks below and the load of the next case run without the
        // fault.
        platform::clearFaults();
        EXPECT_EQ(console.out, c.output);
        EXPECT_EQ(t.exitStatus, tosser::EXIT_OUTPUT);
        // HAND_WRITTEN differs from the form a save would write, so a replaced file could not pass
        // as the old one.
        EXPECT_EQ(readFile(dir.file("AREAFIX.CFG")), HAND_WRITTEN);
        // A failed save must also remove its own temporary file, whichever step failed.
        EXPECT_EQ(testsupport::listDir(dir.path()), std::vector<std::string>{"AREAFIX.CFG"});
        // The next round asserts EXIT_OK right after its load, and load() leaves the status alone.
        t.exitStatus = tosser::EXIT_OK;
    }
}

} // namespace
