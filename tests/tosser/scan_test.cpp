// Message text scanning: which lines are taken out, what their contents become, and what stays
// in the body.
#include "tosser/scan.h"

#include "tosser/tosser.h"

#include <gtest/gtest.h>

namespace {

using ftn::NodeAddress;
using tosser::Tosser;

class ScanTest : public ::testing::Test {
  protected:
    ScanTest() : t(console) {
        addArea("ECHO1", 0x0008);
        addArea("Echo2", 0);
    }
    void addArea(const char* tag, std::uint16_t flags) {
        tosser::EchoArea area;
        area.tag = tag;
        area.flags = flags;
        t.areas.echoAreaTable.push_back(area);
    }
    std::string scan(std::string text) {
        tosser::scanMessageText(t, text);
        return text;
    }
    platform::CapturingConsole console;
    Tosser t;
};

TEST_F(ScanTest, SeenByEntriesTakeTheNetOfThePreviousEntry) {
    EXPECT_EQ(scan("SEEN-BY: 201/5 7 202/1 3\r\nbody\r"), "body\r");
    EXPECT_EQ(t.scan.seenByList,
              (std::vector<NodeAddress>{{201, 5}, {201, 7}, {202, 1}, {202, 3}}));

    scan("\x01SEEN-BY: 7\r");
    EXPECT_EQ(t.scan.seenByList, (std::vector<NodeAddress>{{0, 7}}));

    // Only blanks separate entries; a tab stays in the token, and a token keeps 19 characters.
    scan("SEEN-BY:  104/1\t9   -3 x 0000000000000000002/4\r");
    EXPECT_EQ(t.scan.seenByList,
              (std::vector<NodeAddress>{{104, 1}, {104, -3}, {104, 0}, {104, 2}}));
}

TEST_F(ScanTest, PathListsAndTheirEntryLimits) {
    std::string seenBy = "SEEN-BY:";
    for (int i = 1; i <= 251; ++i)
        seenBy += " 1/" + std::to_string(i);
    std::string path = "\x01PATH:";
    for (int i = 1; i <= 102; ++i)
        path += " 2/" + std::to_string(i);
    EXPECT_EQ(scan(seenBy + "\r" + path + "\r"), "");
    ASSERT_EQ(t.scan.seenByList.size(), 250u);
    EXPECT_EQ(t.scan.seenByList[248], (NodeAddress{1, 249}));
    EXPECT_EQ(t.scan.seenByList[249], (NodeAddress{1, 251}));
    ASSERT_EQ(t.scan.pathList.size(), 100u);
    EXPECT_EQ(t.scan.pathList[99], (NodeAddress{2, 102}));
    EXPECT_EQ(console.out, "Too many SEEN-BY entries - must recompile\n"
                           "Too many PATH entries - must recompile\n"
                           "Too many PATH entries - must recompile\n");
}

TEST_F(ScanTest, OnlyTheFirstAreaLineCountsAndTagsMatchWithoutCase) {
    t.testMode = true;
    EXPECT_EQ(scan("AREA: echo1\r\nHello\r\nAREA:ECHO2\r\n"), "Hello\r\nAREA:ECHO2\r\n");
    EXPECT_EQ(t.scan.areaTag, "echo1");
    EXPECT_EQ(t.scan.currentArea, 0);
    EXPECT_EQ(console.out, "calling get_AREA(+5)\nin get_AREA\ncurr_area=0, areaflags=0008\n");

    console.out.clear();
    EXPECT_EQ(scan("\x01"
                   "AREA:ECHO2 rest\rtext\r"),
              "text\r");
    EXPECT_EQ(t.scan.areaTag, "ECHO2");
    EXPECT_EQ(t.scan.currentArea, 1);
    EXPECT_EQ(console.out, "calling get_AREA(+6)\nin get_AREA\ncurr_area=1, areaflags=0000\n");

    // An unknown tag is kept, with no area (and so no area flags to show).
    console.out.clear();
    EXPECT_EQ(scan("AREA:NOWHERE\r"), "");
    EXPECT_EQ(t.scan.areaTag, "NOWHERE");
    EXPECT_EQ(t.scan.currentArea, tosser::NO_AREA);
    EXPECT_EQ(console.out, "calling get_AREA(+5)\nin get_AREA\ncurr_area=-1, areaflags=0000\n");
}

TEST_F(ScanTest, KeywordsAreMatchedWithCaseAndOnlyAtTheStartOfALine) {
    const std::string text = "area:ECHO1\rseen-by: 1/1\r \x01PATH: 1/2\rx * Origin: no\r"
                             "\x01MSGID: 1/1 abc\r--- tear\r";
    EXPECT_EQ(scan(text), text);
    EXPECT_TRUE(t.scan.areaTag.empty());
    EXPECT_TRUE(t.scan.seenByList.empty());
    EXPECT_TRUE(t.scan.pathList.empty());
    EXPECT_TRUE(t.scan.originText.empty());
}

TEST_F(ScanTest, PointKludgesEidAndTheirLastOccurrence) {
    struct Case {
        const char* line;
        std::int16_t topt, fmpt;
    } cases[] = {
        {"\x01"
         "FMPT 3\r",
         0, 3},
        {"\x01"
         "FMPT: 3\r",
         0, 3},
        {"\x01"
         "FMPT:3\r",
         0, 3},
        {"\x01TOPT    12\r", 12, 0},
        {"\x01TOPT: 7\r", 7, 0},
        {"\x01TOPT\r5\r", 0, 0},
    };
    for (const Case& c : cases) {
        std::string rest = scan(c.line);
        EXPECT_EQ(t.scan.topt, c.topt) << c.line;
        EXPECT_EQ(t.scan.fmpt, c.fmpt) << c.line;
        // The number is read within its line; the next line stays as body.
        EXPECT_EQ(rest, c.topt == 0 && c.fmpt == 0 ? "5\r" : "") << c.line;
    }

    EXPECT_EQ(scan("\x01"
                   "EID:   ab12 cd\r\nx\r\x01TOPT 1\r\x01TOPT 2\r"),
              "x\r");
    EXPECT_EQ(t.scan.eidText, "ab12 cd");
    EXPECT_EQ(t.scan.topt, 2);

    scan("\x01"
         "EID: " +
         std::string(90, 'e') + "\r");
    EXPECT_EQ(t.scan.eidText, std::string(80, 'e'));
}

TEST_F(ScanTest, OriginLinesLastOneWinsAndLongTextsAreCut) {
    EXPECT_EQ(scan("body\r * Origin: First (1/1)\r\n * Origin:   Second (2/2)\r\n"), "body\r");
    EXPECT_EQ(t.scan.originText, "Second (2/2)");

    scan(" * Origin: " + std::string(300, 'o') + "\r");
    EXPECT_EQ(t.scan.originText, std::string(254, 'o'));

    scan("AREA:" + std::string(100, 'T') + "\r");
    EXPECT_EQ(t.scan.areaTag, std::string(80, 'T'));
}

TEST_F(ScanTest, BlankLinesBelowOriginAndSeenByAreDeleted) {
    // A blank line between the body and the origin stays; blank lines after both markers go.
    EXPECT_EQ(scan("Hi\r\n\r\n--- ed\r\n * Origin: Somewhere (1/1)\r\nSEEN-BY: 1/1\r\n\r\n"
                   "\x01PATH: 1/1\r\n\r\n"),
              "Hi\r\n\r\n--- ed\r\n");
    // An origin line without text still sets its marker.
    EXPECT_EQ(scan("x\r * Origin:\r\nSEEN-BY: 1/2\r\n\r\n\r\n"), "x\r");
    EXPECT_EQ(t.scan.originText, "");
    EXPECT_EQ(t.scan.seenByList, (std::vector<NodeAddress>{{1, 2}}));
    // Without an origin line blank lines after SEEN-BY stay, and only CR LF blanks are deleted.
    EXPECT_EQ(scan("x\rSEEN-BY: 1/2\r\n\r\n"), "x\r\r\n");
    EXPECT_EQ(scan(" * Origin: a\rSEEN-BY: 1/2\r\r"), "\r");
}

TEST_F(ScanTest, AreaTagEndsAtABareLineFeed) {
    EXPECT_EQ(scan("AREA:ECHO1\nSEEN-BY: 1/1\r"), "");
    EXPECT_EQ(t.scan.areaTag, "ECHO1");
    EXPECT_EQ(t.scan.currentArea, 0);
    EXPECT_EQ(t.scan.seenByList, (std::vector<NodeAddress>{{1, 1}}));
}

// A line feed ends a line, and the forms are recognised after the LFs that lead a line.
TEST_F(ScanTest, LinesAfterLineFeedsAreRecognised) {
    struct Case {
        const char* text;
        const char* body;
        std::vector<NodeAddress> seenBy;
        std::vector<NodeAddress> path;
        const char* origin;
    } cases[] = {
        // What a forwarding tosser left: LFs between the origin and the SEEN-BY lines.
        {"Hi\r\n * Origin: O (33/1)\r\n\n\n\nSEEN-BY: 33/1 45/1\r\n\n\x01PATH: 33/1\r",
         "Hi\r\n",
         {{33, 1}, {45, 1}},
         {{33, 1}},
         "O (33/1)"},
        // Bare LF line ends throughout.
        {"Hi\nthere\n * Origin: O (1/2)\nSEEN-BY: 1/2 3\n\x01PATH: 1/2\n",
         "Hi\nthere\n",
         {{1, 2}, {1, 3}},
         {{1, 2}},
         "O (1/2)"},
        // A body line ended by LF does not hide the SEEN-BY line after it.
        {"body\nSEEN-BY: 5/5\r", "body\n", {{5, 5}}, {}, ""},
        // LFs inside the body stay.
        {"a\n\nb\r", "a\n\nb\r", {}, {}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scan(c.text), c.body) << c.text;
        EXPECT_EQ(t.scan.seenByList, c.seenBy) << c.text;
        EXPECT_EQ(t.scan.pathList, c.path) << c.text;
        EXPECT_EQ(t.scan.originText, c.origin) << c.text;
    }
}

TEST(RemoveLine, TakesTheLineWithItsLineEnd) {
    struct Case {
        std::string text;
        std::size_t pos;
        std::string after;
    } cases[] = {
        {"a\r\nLINE\r\nb", 3, "a\r\nb"}, {"LINE\x8D\nb", 0, "b"}, {"LINE\nb", 0, "b"},
        {"LINE\r\r\nb", 0, "\r\nb"},     {"LINE\n\nb", 0, "\nb"}, {"a\rLINE", 2, "a\r"},
        {"LINE\r\n\nb", 0, "\nb"},       {"x", 5, "x"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        tosser::removeLine(text, c.pos);
        EXPECT_EQ(text, c.after) << c.text;
    }
}

TEST_F(ScanTest, AWholeMessageLeavesItsBody) {
    const std::string text = "AREA:ECHO1\r\n\x01MSGID: 1/1 1234\r\n\x01"
                             "FMPT 2\r\nHello all\r\n"
                             "\r\n--- Editor\r\n * Origin: Tidewell test (104/1)\r\n"
                             "SEEN-BY: 104/1 2 105/3\r\n\x01PATH: 104/1\r\n";
    EXPECT_EQ(scan(text), "\x01MSGID: 1/1 1234\r\nHello all\r\n\r\n--- Editor\r\n");
    EXPECT_EQ(t.scan.areaTag, "ECHO1");
    EXPECT_EQ(t.scan.fmpt, 2);
    EXPECT_EQ(t.scan.originText, "Tidewell test (104/1)");
    EXPECT_EQ(t.scan.seenByList, (std::vector<NodeAddress>{{104, 1}, {104, 2}, {105, 3}}));
    EXPECT_EQ(t.scan.pathList, (std::vector<NodeAddress>{{104, 1}}));

    // The next scan starts afresh.
    scan("plain\r");
    EXPECT_TRUE(t.scan.areaTag.empty());
    EXPECT_EQ(t.scan.currentArea, tosser::NO_AREA);
    EXPECT_TRUE(t.scan.seenByList.empty());
    EXPECT_EQ(t.scan.fmpt, 0);
}

} // namespace
