// Areafix requests on an area table built in memory: the password and list option, add and
// remove requests with their report lines, sorted insertion, access groups, required and
// restricted areas, the full pool, the report cut at its buffer size, the test-mode trace and
// the report message prepared for the writer.
#include "tosser/areafix.h"

#include "tests/support/testsupport.h"
#include "tosser/scan.h"
#include "tosser/tosser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using ftn::NodeAddress;
using tosser::NO_AREA_NODE;
using Nodes = std::vector<NodeAddress>;

namespace {

const std::string HEAD = "AreaFix Report for 104/7\r\n";
const std::string PASSWORD_ERROR = "Password error for 104/7 - no changes will be recorded\r\n";
// Heads the area list; its presence in a report shows that the -L option was accepted.
const std::string LIST =
    "\r\nAreaname (* indicates you are set to receive it)\r\n----------       -----\r\n";
const std::string CONSOLE_HEAD = "<<<<<<<<<<<<<  AREAFIX  >>>>>>>>>>\n";
const std::string CONSOLE_TAIL = "**********************************\n";
const std::string INPUT_BANNER = "<<<<<<<<<<<<<  AREAFIX input  >>>>>>>>>>\n";
// The longest report allowed, one character less than the limit. The tests of cut reports
// calculate from it how many lines fit.
constexpr std::size_t REPORT_CAPACITY = tosser::AREAFIX_REPORT_LIMIT - 1;

// Builds the area table and the password table in memory, so the requests run without any
// configuration files. The sender is 104/7 unless a test changes it, and its access byte 0x01
// opens areas whose flags contain 0x0100.
class AreafixTest : public ::testing::Test {
  protected:
    platform::CapturingConsole console;
    // Declared after console because it is constructed with a reference to it.
    tosser::Tosser t{console};
    bool matched = false;

    AreafixTest() {
        t.config.myAddress = {104, 1};
        t.config.passwordTable.push_back({104, 7, 0x01, "Secret"});
        from(104, 7);
    }

    void from(std::int16_t net, std::int16_t node) {
        t.message.packed.header.origNet = net;
        t.message.packed.header.origNode = node;
    }

    // Appends an area and chains its receivers in the given order. With an empty pool, {104,5} and
    // {104,7} take slots 0 and 1: firstNode becomes 0, slot 0 points to 1, and slot 1 ends the
    // chain with NO_AREA_NODE. The links are indexes because a growing vector may move its
    // elements. Returns the area's index.
    int area(const std::string& tag, std::uint16_t flags, const Nodes& receivers) {
        auto& table = t.areas.echoAreaTable;
        auto& pool = t.areas.areaNodePool;
        table.push_back({'E', flags, NO_AREA_NODE, tag});
        int prev = NO_AREA_NODE;
        for (NodeAddress n : receivers) {
            pool.push_back({n.net, n.node, NO_AREA_NODE});
            int i = static_cast<int>(pool.size() - 1);
            (prev == NO_AREA_NODE ? table.back().firstNode : pool[prev].next) = i;
            prev = i;
        }
        return static_cast<int>(table.size() - 1);
    }

    // Follows the chain from firstNode, so the result shows the order of the links and not the
    // order of the slots in the pool. A slot that was unlinked does not appear, even though it is
    // still in the pool.
    Nodes receivers(int a) const {
        Nodes list;
        const auto& pool = t.areas.areaNodePool;
        for (int i = t.areas.echoAreaTable[a].firstNode; i != NO_AREA_NODE; i = pool[i].next)
            list.push_back({pool[i].net, pool[i].node});
        return list;
    }

    // The text is taken by value because building the report can delete lines from it. Whether the
    // password matched is kept in matched for the test to look at.
    std::string report(const std::string& subject, std::string text) {
        t.message.packed.subject = subject;
        std::string out;
        matched = tosser::buildAreafixReport(t, text, out);
        return out;
    }
};

// With a wrong password no access byte applies, so the list leaves out PRIVATE, which needs
// 0x0100, although the sender receives it. The list itself is still sent, because -L is read
// whatever the first word is.
TEST_F(AreafixTest, WrongOrMissingPasswordChangesNothingAndListsOnlyOpenAreas) {
    int local = area("LOCAL", 0, {{104, 5}, {104, 7}});
    int priv = area("PRIVATE", 0x0100, {{104, 7}});
    int safety = area("SAFETY", tosser::AREA_REQUIRED, {{104, 1}});
    const std::string text = "PRIVATE\r-LOCAL\rSAFETY\r";

    EXPECT_EQ(report("wrong -L", text), HEAD + PASSWORD_ERROR + LIST + "LOCAL               *\r\n" +
                                            "SAFETY              \r\n");
    EXPECT_FALSE(matched);
    // The console copy ends before the list.
    EXPECT_EQ(console.out, CONSOLE_HEAD + HEAD + PASSWORD_ERROR + CONSOLE_TAIL);

    // The right password from a node without a PASSWORD entry is no better.
    from(105, 3);
    EXPECT_EQ(report("secret", text), "AreaFix Report for 105/3\r\n"
                                      "Password error for 105/3 - no changes will be recorded\r\n");
    EXPECT_FALSE(matched);

    EXPECT_EQ(receivers(local), (Nodes{{104, 5}, {104, 7}}));
    EXPECT_EQ(receivers(priv), (Nodes{{104, 7}}));
    EXPECT_EQ(receivers(safety), (Nodes{{104, 1}}));
    // The four receivers set up above still have their slots, and the request to add SAFETY took
    // no new one.
    EXPECT_EQ(t.areas.areaNodeCount(), 4u);
}

// The password is the first word of the subject, compared without regard to case. It ends at a
// space, CR or 0x8D, so "secret-L" is one wrong word and a leading space leaves the password
// empty. The option counts only after spaces and with a capital L; more letters may follow it.
TEST_F(AreafixTest, PasswordWordAndListOption) {
    area("LOCAL", 0, {});
    struct Case {
        const char* subject;
        bool matched;
        bool list;
    } cases[] = {
        {"secret", true, false},
        {"SECRET -L", true, true},
        {"SeCrEt    -L", true, true},
        {"secret -l", true, false},
        {"secret -Lx", true, true},
        {"secret --L", true, false},
        {"secret-L", false, false},
        {" secret -L", false, false},
        {"secret\r-L", true, false},
        {"secret\x8D"
         "-L",
         true, false},
        {"", false, false},
        {"secre", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        std::string r = report(c.subject, "");
        EXPECT_EQ(matched, c.matched);
        EXPECT_EQ(r.find("Areaname") != std::string::npos, c.list);
    }
}

TEST_F(AreafixTest, MatchedEntryAccessByteDecidesVisibility) {
    // Two entries for the sender: the one whose password matched gives the access byte.
    t.config.passwordTable.push_back({104, 7, 0x02, "Other"});
    // This entry has the right word and full access but belongs to 104/8, so it must not be used
    // for 104/7.
    t.config.passwordTable.push_back({104, 8, 0xFF, "other"});
    // The access byte is compared with the high byte of the area flags. The matched entry has
    // 0x02, which opens 0x0200 but not 0x0100; the sender's other entry, with 0x01, would give the
    // opposite result.
    int two = area("GROUP2", 0x0200, {});
    int one = area("GROUP1", 0x0100, {});

    EXPECT_EQ(report("OTHER", "GROUP2\rGROUP1\r"),
              HEAD + "echo 'GROUP2' added for node 104/7\r\n" +
                  "add request for echo 'GROUP1' denied:  Echo not available\r\n");
    EXPECT_TRUE(matched);
    EXPECT_EQ(receivers(two), (Nodes{{104, 7}}));
    EXPECT_EQ(receivers(one), Nodes{});
}

// The line of three hyphens ends the requests, so MORE after it is neither added nor mentioned. It
// is not taken for a removal either, although it starts with a hyphen.
TEST_F(AreafixTest, TearLineEndsTheRequests) {
    int safety = area("SAFETY", 0, {{104, 1}});
    int local = area("LOCAL", 0, {{104, 5}, {104, 7}});
    int more = area("MORE", 0, {{104, 1}});

    EXPECT_EQ(report("secret", "SAFETY\r\n-LOCAL\r\n---\r\nMORE\r\n"),
              HEAD + "echo 'SAFETY' added for node 104/7\r\n" +
                  "Area: LOCAL - deleted 104/7 from scan\r\n");
    EXPECT_TRUE(matched);
    EXPECT_EQ(receivers(safety), (Nodes{{104, 1}, {104, 7}}));
    EXPECT_EQ(receivers(local), (Nodes{{104, 5}}));
    EXPECT_EQ(receivers(more), (Nodes{{104, 1}}));
}

// The new entry goes before the first receiver that sorts after the sender, by net and then by
// node, or at the end if there is none. For 104/7 in the list 104/5, 104/9 the walk stops at 104/9
// and links the entry before it.
TEST_F(AreafixTest, NewReceiverIsInsertedInSortedPlace) {
    struct Case {
        NodeAddress sender;
        Nodes before;
        Nodes after;
    } cases[] = {
        {{104, 7}, {{104, 5}, {104, 9}}, {{104, 5}, {104, 7}, {104, 9}}},
        {{103, 2}, {{104, 5}, {104, 9}}, {{103, 2}, {104, 5}, {104, 9}}},
        {{105, 1}, {{104, 5}, {104, 9}}, {{104, 5}, {104, 9}, {105, 1}}},
        {{104, 7}, {}, {{104, 7}}},
        // Receiving through 104/ALL is not receiving: an explicit entry follows the ALL entry.
        {{104, 7}, {{104, -1}}, {{104, -1}, {104, 7}}},
        {{104, 7}, {{104, -1}, {105, 1}}, {{104, -1}, {104, 7}, {105, 1}}},
        // Signed comparisons: net -5 sorts before 104.
        {{104, 7}, {{-5, 1}, {104, 9}}, {{-5, 1}, {104, 7}, {104, 9}}},
        // A hand-written unsorted list: before the first receiver that sorts after the sender.
        {{104, 7}, {{104, 9}, {104, 2}}, {{104, 7}, {104, 9}, {104, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sender.net) + "/" + std::to_string(c.sender.node));
        // Emptying the areas and replacing the password table lets each case start alone, with its
        // own sender and a single area.
        t.areas = {};
        t.config.passwordTable = {{c.sender.net, c.sender.node, 0, "pw"}};
        from(c.sender.net, c.sender.node);
        int a = area("ECHO", 0, c.before);
        char line[80];
        std::snprintf(line, sizeof line, "echo 'ECHO' added for node %d/%d\r\n", c.sender.net,
                      c.sender.node);
        std::string r = report("pw", "ECHO\r");
        // The heading names the sender and so differs from case to case; it is skipped up to its
        // line end, and the rest must be exactly the one report line.
        EXPECT_EQ(r.substr(r.find("\r\n") + 2), line);
        EXPECT_EQ(receivers(a), c.after);
    }
}

// The replies for HIDDEN are the same as for a tag that does not exist, so the sender cannot tell
// that the area is there, even while receiving it.
TEST_F(AreafixTest, InvisibleAreaBehavesAsIfMissing) {
    int hidden = area("HIDDEN", 0x0200, {{104, 7}});
    int shown = area("SHOWN", 0x0100, {{104, 5}});
    // Same tag apart from case: the invisible first area is passed over.
    int upper = area("ECHO", 0x8000, {});
    int lower = area("echo", 0, {});

    // Report lines repeat the tag as the sender wrote it, Echo, while the list shows the tag from
    // the area table, echo.
    EXPECT_EQ(report("secret -L", "HIDDEN\r-HIDDEN\rSHOWN\rEcho\r"),
              HEAD + "add request for echo 'HIDDEN' denied:  Echo not available\r\n" +
                  "Can't delete echo 'HIDDEN', node 104/7 not already receiving it\r\n" +
                  "echo 'SHOWN' added for node 104/7\r\n" + "echo 'Echo' added for node 104/7\r\n" +
                  LIST + "SHOWN               *\r\n" + "echo                *\r\n");
    EXPECT_EQ(receivers(hidden), (Nodes{{104, 7}}));
    EXPECT_EQ(receivers(shown), (Nodes{{104, 5}, {104, 7}}));
    EXPECT_EQ(receivers(upper), Nodes{});
    EXPECT_EQ(receivers(lower), (Nodes{{104, 7}}));
}

// Whether the sender receives the area is decided before the required flag is looked at: SAFETY is
// refused as required, but NOTMINE, also required, as not received. The entry for the whole net in
// ALLNET does not count as the sender's own.
TEST_F(AreafixTest, RemovalRefusalsAndRemovals) {
    int safety = area("SAFETY", tosser::AREA_REQUIRED, {{104, 5}, {104, 7}});
    int required = area("NOTMINE", tosser::AREA_REQUIRED, {{104, 5}});
    int allnet = area("ALLNET", 0, {{104, -1}});
    int only = area("ONLY", 0, {{104, 7}});
    // Taken before the requests, to show that a removal gives no slot back.
    std::size_t pool = t.areas.areaNodeCount();

    EXPECT_EQ(report("secret", "-safety\r-NOTMINE\r-ALLNET\r-ONLY\r-NOWHERE\r"),
              HEAD + "Area: safety - this area is required: not deleted by 104/7\r\n" +
                  "Can't delete echo 'NOTMINE', node 104/7 not already receiving it\r\n" +
                  "Can't delete echo 'ALLNET', node 104/7 not already receiving it\r\n" +
                  "Area: ONLY - deleted 104/7 from scan\r\n" +
                  "Can't delete echo 'NOWHERE', node 104/7 not already receiving it\r\n");
    EXPECT_EQ(receivers(safety), (Nodes{{104, 5}, {104, 7}}));
    EXPECT_EQ(receivers(required), (Nodes{{104, 5}}));
    EXPECT_EQ(receivers(allnet), (Nodes{{104, -1}}));
    // The last receiver is gone; its slot stays taken, and adding again takes a new one.
    EXPECT_EQ(t.areas.echoAreaTable[only].firstNode, NO_AREA_NODE);
    EXPECT_EQ(t.areas.areaNodeCount(), pool);
    report("secret", "ONLY\r");
    EXPECT_EQ(receivers(only), (Nodes{{104, 7}}));
    EXPECT_EQ(t.areas.areaNodeCount(), pool + 1);
}

// The entry between the two equal ones and the second of them keep their places, so the sender
// still receives the area after one removal.
TEST_F(AreafixTest, RemovalTakesTheFirstExactEntryOnly) {
    int a = area("TWICE", 0, {{104, 5}, {104, 7}, {104, 9}, {104, 7}});
    report("secret", "-TWICE\r");
    EXPECT_EQ(receivers(a), (Nodes{{104, 5}, {104, 9}, {104, 7}}));
}

// A plus sign has no special meaning: +LOCAL is looked up as a tag and not found. The restricted
// area refuses the sender even though it is visible.
TEST_F(AreafixTest, AdditionRefusals) {
    int local = area("LOCAL", 0, {{104, 5}, {104, 7}});
    int closed = area("CLOSED", tosser::AREA_RESTRICTED, {{104, 5}});
    EXPECT_EQ(report("secret", "LOCAL\rclosed\r+LOCAL\r"),
              HEAD + "Can't add echo 'LOCAL', node 104/7 already receiving it\r\n" +
                  "Area: closed - this is a restricted area: not added by 104/7\r\n" +
                  "add request for echo '+LOCAL' denied:  Echo not available\r\n");
    EXPECT_EQ(receivers(local), (Nodes{{104, 5}, {104, 7}}));
    EXPECT_EQ(receivers(closed), (Nodes{{104, 5}}));
}

TEST_F(AreafixTest, FullPoolRefusesAndARestrictedAreaShowsBothLines) {
    int closed = area("CLOSED", tosser::AREA_RESTRICTED, {{104, 5}});
    int open = area("OPEN", 0, {{104, 5}});
    // The fillers belong to no chain; the two areas keep slots 0 and 1. They only bring the pool
    // to its limit, so that the next addition finds no room.
    t.areas.areaNodePool.resize(tosser::MAX_AREA_NODES);
    // For CLOSED the line about room comes first and the line about the restriction follows, so
    // one request gives two lines. The failed addition to OPEN leaves nothing behind, as the
    // refused removal after it shows.
    EXPECT_EQ(report("secret", "CLOSED\rOPEN\r-OPEN\r"),
              HEAD + "Can't add echo 'CLOSED', for node 104/7 no room in internal tables\r\n" +
                  "Area: CLOSED - this is a restricted area: not added by 104/7\r\n" +
                  "Can't add echo 'OPEN', for node 104/7 no room in internal tables\r\n" +
                  "Can't delete echo 'OPEN', node 104/7 not already receiving it\r\n");
    EXPECT_EQ(receivers(closed), (Nodes{{104, 5}}));
    EXPECT_EQ(receivers(open), (Nodes{{104, 5}}));
    EXPECT_EQ(t.areas.areaNodeCount(), tosser::MAX_AREA_NODES);
}

TEST_F(AreafixTest, RequestLinesAreTrimmedCutAndSplitAtCrAndSoftCr) {
    int local = area("LOCAL", 0, {{104, 5}});
    const std::string longTag(100, 'A');
    // Spaces around the tag are dropped, also those after the hyphen, and blank lines give no
    // report line. The tag of 100 letters is cut to 80. A hyphen alone is a removal with an empty
    // tag. LOCAL is added, removed and added again, so the requests take effect one after the
    // other.
    EXPECT_EQ(report("secret", "  local  \r\n-  local \x8D"
                               "LOCAL\r\n\r\n   \r" +
                                   longTag + "\r-\r"),
              HEAD + "echo 'local' added for node 104/7\r\n" +
                  "Area: local - deleted 104/7 from scan\r\n" +
                  "echo 'LOCAL' added for node 104/7\r\n" + "add request for echo '" +
                  std::string(80, 'A') + "' denied:  Echo not available\r\n" +
                  "Can't delete echo '', node 104/7 not already receiving it\r\n");
    EXPECT_EQ(receivers(local), (Nodes{{104, 5}, {104, 7}}));
}

// Texts with bare LF line ends work too, including the hyphen line that stops the requests: MORE
// gets no answer here.
TEST_F(AreafixTest, LineFeedAloneEndsARequestLine) {
    int local = area("LOCAL", 0, {{104, 5}});
    int safety = area("SAFETY", 0, {{104, 7}});
    EXPECT_EQ(report("secret", "LOCAL\n-SAFETY \n---\nMORE\n"),
              HEAD + "echo 'LOCAL' added for node 104/7\r\n" +
                  "Area: SAFETY - deleted 104/7 from scan\r\n");
    EXPECT_EQ(receivers(local), (Nodes{{104, 5}, {104, 7}}));
    EXPECT_EQ(receivers(safety), Nodes{});
}

// The list prints one star for each entry of the sender, so two entries give two stars. Tags are
// padded to 20 characters; the tag of 24 is printed whole and its stars follow directly. An entry
// for the whole net gives no star, and GROUPED is left out because access byte 0x01 does not open
// 0x0400.
TEST_F(AreafixTest, ListMarksEveryEntryOfTheSender) {
    area("SHORT", 0, {{104, 7}});
    area("A_TAG_LONGER_THAN_TWENTY", 0, {{104, 7}, {104, 5}, {104, 7}});
    area("NOBODY", 0, {});
    area("ALLNET", 0, {{104, -1}});
    area("GROUPED", 0x0400, {{104, 7}});
    std::string list = LIST + "SHORT               *\r\n" + "A_TAG_LONGER_THAN_TWENTY**\r\n" +
                       "NOBODY              \r\n" + "ALLNET              \r\n";
    EXPECT_EQ(report("secret -L", ""), HEAD + list);
    // The list is not part of the console report.
    EXPECT_EQ(console.out, CONSOLE_HEAD + HEAD + CONSOLE_TAIL);
}

// In test mode the input is printed between banners, and after each request the whole report so
// far is printed as the reply, so the replies grow.
TEST_F(AreafixTest, TestModeTracesEveryRequest) {
    t.testMode = true;
    area("Local", 0, {{104, 5}, {104, 9}});
    const std::string text = "LOCAL\rLOCAL\r-LOCAL\r";
    std::string r = report("secret", text);

    const std::string added = "echo 'LOCAL' added for node 104/7\r\n";
    const std::string already = "Can't add echo 'LOCAL', node 104/7 already receiving it\r\n";
    const std::string deleted = "Area: LOCAL - deleted 104/7 from scan\r\n";
    EXPECT_EQ(r, HEAD + added + already + deleted);
    // The first addition looks at both receivers, since neither is the sender. The second stops at
    // 104/7 and never reaches 104/9. The removal does not name the nodes it passes. Line ends are
    // made equal on both sides before the comparison.
    EXPECT_EQ(testsupport::lf(console.out),
              testsupport::lf(INPUT_BANNER + text + INPUT_BANNER +
                              "Trying to add echo 'LOCAL'\n"
                              "Found area: Local\n"
                              "Looking at node: 104/5\n"
                              "Looking at node: 104/9\n"
                              "reply='" +
                              HEAD + added + "'\n\n" +
                              "Trying to add echo 'LOCAL'\n"
                              "Found area: Local\n"
                              "Looking at node: 104/5\n"
                              "Looking at node: 104/7\n"
                              "Found node match\n"
                              "reply='" +
                              HEAD + added + already + "'\n\n" +
                              "Trying to delete echo 'LOCAL'\n"
                              "reply='" +
                              HEAD + added + already + deleted + "'\n\n" + CONSOLE_HEAD + r +
                              CONSOLE_TAIL));
}

// The input is still printed, but after a wrong password the requests are not looked at, so no
// line says that an area is being tried.
TEST_F(AreafixTest, TestModeWithoutPasswordTracesNoRequest) {
    t.testMode = true;
    area("LOCAL", 0, {});
    report("wrong", "LOCAL\r-LOCAL\r");
    EXPECT_EQ(console.out, INPUT_BANNER + "LOCAL\r-LOCAL\r" + INPUT_BANNER + CONSOLE_HEAD + HEAD +
                               PASSWORD_ERROR + CONSOLE_TAIL);
}

TEST_F(AreafixTest, KludgeLinesAreDeletedAndIgnored) {
    int local = area("LOCAL", 0, {});
    std::string text = "\x01MSGID: 104/7 1\r\n\r\n";
    t.message.packed.subject = "secret";
    std::string r;
    // Called directly, not through the helper, because the deletion in the caller's text is what
    // is checked.
    tosser::buildAreafixReport(t, text, r);
    EXPECT_EQ(r, HEAD);
    // The kludge line is removed together with its CR LF, which leaves only the empty line that
    // followed.
    EXPECT_EQ(text, "\r\n");

    // The string is split before CHRS because C is a hexadecimal digit: in one piece the escape
    // would be read as \x01C.
    text = "\x01PID: x\r\x01"
           "CHRS: y\rLOCAL\r";
    tosser::buildAreafixReport(t, text, r);
    // r still held the first report; the result shows that a call replaces the string and does not
    // add to it.
    EXPECT_EQ(r, HEAD + "echo 'LOCAL' added for node 104/7\r\n");
    EXPECT_EQ(text, "LOCAL\r");
    EXPECT_EQ(receivers(local), (Nodes{{104, 7}}));
}

TEST_F(AreafixTest, ReportIsCutBeforeARequestWhoseLinesDoNotFit) {
    // Denied lines fill the report until the (longer) line of an addition no longer fits with
    // the cut line after it; that addition and everything after it is not carried out.
    const std::string realTag(80, 'B');
    int real = area(realTag, 0, {});
    const std::string cut = tosser::AREAFIX_REQUESTS_CUT;
    const std::string deniedTag(40, 'X');
    const std::string denied =
        "add request for echo '" + deniedTag + "' denied:  Echo not available\r\n";
    const std::string added = "echo '" + realTag + "' added for node 104/7\r\n";
    // The number of denied lines that fit between the heading and the reserved cut line. The
    // division rounds down, so the space left over is always shorter than one denied line.
    std::size_t fitting = (REPORT_CAPACITY - HEAD.size() - cut.size()) / denied.size();
    ASSERT_GT(HEAD.size() + fitting * denied.size() + added.size() + cut.size(), REPORT_CAPACITY);

    std::string text;
    for (std::size_t i = 0; i < fitting; ++i)
        text += deniedTag + "\r";
    // The area is requested twice: the first request causes the cut, and the second shows that the
    // ones after it are dropped as well.
    text += realTag + "\r" + realTag + "\r";
    std::string expected = HEAD;
    for (std::size_t i = 0; i < fitting; ++i)
        expected += denied;
    expected += cut;

    // The subject asks for the list, but a report that was cut during the requests ends with the
    // cut line and has no list.
    EXPECT_EQ(report("secret -L", text), expected);
    EXPECT_LE(expected.size(), REPORT_CAPACITY);
    // The space is checked before the request is carried out. Otherwise the sender would be added
    // with no line in the report to say so.
    EXPECT_EQ(receivers(real), Nodes{});
    EXPECT_EQ(console.out, CONSOLE_HEAD + expected + CONSOLE_TAIL);
}

TEST_F(AreafixTest, LongListIsCutAtTheReportSize) {
    std::vector<std::string> lines;
    for (int i = 0; i < 150; ++i) {
        std::string tag = std::to_string(1000 + i) + std::string(76, 'T');
        area(tag, 0, {});
        lines.push_back(tag + "\r\n");
    }
    const std::string cut = tosser::AREAFIX_LIST_CUT;
    std::string expected = HEAD + LIST;
    // Heading, list heading and cut line are taken off first; the rest is divided by the length of
    // one line.
    std::size_t fitting = (REPORT_CAPACITY - expected.size() - cut.size()) / lines[0].size();
    // Without more areas than fit, the list would not be cut and the test would prove nothing.
    ASSERT_LT(fitting, lines.size());
    for (std::size_t i = 0; i < fitting; ++i)
        expected += lines[i];
    expected += cut;
    EXPECT_EQ(report("secret -L", ""), expected);
    EXPECT_LE(expected.size(), REPORT_CAPACITY);
}

// The reply is built in the request message itself: the sender's name becomes the recipient, and
// the origin becomes the own address 104/1. The destination, date, attribute and cost hold request
// values beforehand, so the test can tell which of the checked fields are kept.
TEST_F(AreafixTest, ReportMessageIsBuiltFromTheRequest) {
    testsupport::TempDir dir; // the writer and the table save work in the current directory
    area("LOCAL", 0, {{104, 5}});
    ftn::PackedMessage& m = t.message.packed;
    m.header.destNet = 104;
    m.header.destNode = 1;
    m.header.attribute = 0x0101;
    m.header.cost = 5;
    m.dateTime = "02 Jan 24  03:04:05";
    m.toUserName = "AreaFix";
    m.fromUserName = "Sysop Seven";
    m.subject = "secret";
    // These scan results describe the request. Point 3, where it came from, has to become the
    // point that the reply goes to, and the old topt 9 must not survive.
    t.scan.fmpt = 3;
    t.scan.topt = 9;
    t.scan.originText = "Somewhere (104/7)";
    t.scan.seenByList = {{104, 7}};
    t.scan.pathList = {{104, 7}};
    t.scan.areaTag = "UNKNOWN";
    t.scan.eidText = "abc";
    std::string text = "LOCAL\r";

    tosser::processAreafixRequest(t, text);

    EXPECT_EQ(m.header.origNet, 104);
    EXPECT_EQ(m.header.origNode, 1);
    EXPECT_EQ(m.header.attribute, 0x0101);
    EXPECT_EQ(m.header.cost, 5);
    EXPECT_EQ(m.dateTime, "02 Jan 24  03:04:05");
    EXPECT_EQ(m.toUserName, "Sysop Seven");
    EXPECT_EQ(m.fromUserName, "Tidemesh v1.18 (Areafix)");
    EXPECT_EQ(m.subject, "Echo change request");
    EXPECT_EQ(t.scan.topt, 3);
    EXPECT_EQ(t.scan.fmpt, 0);
    // What the scan found in the request must not reach the writer, or the reply would carry the
    // origin, seen-by and path data of another message.
    EXPECT_TRUE(t.scan.originText.empty());
    EXPECT_TRUE(t.scan.seenByList.empty());
    EXPECT_TRUE(t.scan.pathList.empty());
    EXPECT_TRUE(t.scan.areaTag.empty());
    EXPECT_TRUE(t.scan.eidText.empty());
    EXPECT_EQ(t.scan.currentArea, tosser::NO_AREA);
    EXPECT_EQ(console.out,
              CONSOLE_HEAD + HEAD + "echo 'LOCAL' added for node 104/7\r\n" + CONSOLE_TAIL);
    // The request was also carried out on the area table, in which LOCAL is the only area and so
    // has index 0.
    EXPECT_EQ(receivers(0), (Nodes{{104, 5}, {104, 7}}));
}

} // namespace
