// Parsing a post's header lines and its netmail recipient, and the FidoNet date string.
#include "gateway/exportconv.h"

#include "ftn/numbers.h"
#include "ftn/packet.h"

#include <gtest/gtest.h>

using namespace gateway;

// Runs three text parsers over tables of cases: one splits a post's first chunk into header fields
// and a body offset, one takes a netmail recipient apart, and one rebuilds a date line in fixed
// width. They take text and return values, with no files or shared state, so rows can be added in
// any order. The checks use EXPECT with the row's name or text, so a failing row is identified and
// the remaining rows still run.
TEST(ExportConv, HeaderLines) {
    struct Case {
        const char* name;
        std::string chunk;
        std::string sender, date, recipient, body;
        bool noEcho;
    } cases[] = {
        {"TO: line: body begins with its CR",
         "SYSOP #1\r\nWed Jan 02 02:03:55 1980\r\n\r\nTO: Fred\r\nHello\r\n", "SYSOP",
         "Wed Jan 02 02:03:55 1980", "Fred", "\r\nHello\r\n", false},
        {"no TO: line: ALL, blank lines dropped", "JOHN DOE #12\r\ndate\r\n\r\n\r\nHello\r\n",
         "JOHN DOE", "date", "ALL", "Hello\r\n", false},
        {"to: any case, blanks and tabs skipped", "A\r\nd\r\nto: \t Bob\r\nx", "A", "d", "Bob",
         "\r\nx", false},
        {"sender of 40 characters keeps 35", std::string(40, 'S') + "\r\nd\r\nx",
         std::string(35, 'S'), "d", "ALL", "x", false},
        {"# at the start leaves an empty name", "#5\r\nd\r\nx", "", "d", "ALL", "x", false},
        {"noecho in lower case", "A\r\nd\r\n\r\nnoecho please\r\n", "A", "d", "ALL",
         "noecho please\r\n", true},
        {"NOECHO after a TO: line", "A\r\nd\r\nTO: B\r\n\r\nNOECHO\r\n", "A", "d", "B",
         "\r\n\r\nNOECHO\r\n", true},
        {"date line of 90 characters keeps 81", "A\r\n" + std::string(90, 'D') + "\r\nx", "A",
         std::string(81, 'D'), "ALL", "x", false},
        {"a chunk without any CR", "only a name", "only a name", "", "ALL", "", false},
    };
    for (const Case& c : cases) {
        PostHeaderLines h = parsePostHeader(c.chunk);
        // The name ends before the # and loses the blank in front of it, so "SYSOP #1" gives
        // "SYSOP".
        EXPECT_EQ(h.sender, c.sender) << c.name;
        EXPECT_EQ(h.dateLine, c.date) << c.name;
        EXPECT_EQ(h.recipient, c.recipient) << c.name;
        // bodyStart is an offset into the chunk. After a TO: line it points at that line's own CR;
        // otherwise it is past the blank lines. Without any CR it equals the chunk's length, which
        // substr accepts and returns as empty.
        EXPECT_EQ(c.chunk.substr(h.bodyStart), c.body) << c.name;
        EXPECT_EQ(h.noEcho, c.noEcho) << c.name;
    }
}

TEST(ExportConv, NetmailRecipients) {
    struct Case {
        const char* text;
        bool addressed;
        int net, node, point;
        bool routed;
        int routeNet, routeNode;
        // Zero when no flavour was recognised; the star words count in capitals only, so "*cut"
        // sets nothing.
        char flavour;
        std::uint16_t attribute;
        std::string nodeText, name;
    } cases[] = {
        {"JOHN SMITH @123/45.6 VIA 123/1 *CUT *P", true, 123, 45, 6, true, 123, 1, 'C', 0x0003,
         "@123/45.6", "JOHN SMITH"},
        {"Bob @250/12", true, 250, 12, 0, false, 0, 0, 0, 0, "@250/12", "Bob"},
        {"Bob @250/12.3", true, 250, 12, 3, false, 0, 0, 0, 0, "@250/12.3", "Bob"},
        {"Bob @250/12 via 250/1 *HUT", true, 250, 12, 0, true, 250, 1, 'H', 0, "@250/12", "Bob"},
        {"Bob @250/12 Via 0/1", true, 250, 12, 0, false, 0, 0, 0, 0, "@250/12", "Bob"},
        {"Bob @250/12 VIA 250", true, 250, 12, 0, false, 0, 0, 0, 0, "@250/12", "Bob"},
        {"Bob @0/12", false, 0, 0, 0, false, 0, 0, 0, 0, "", "Bob"},
        {"Bob @250", false, 0, 0, 0, false, 0, 0, 0, 0, "", "Bob @250"},
        {"Plain Name", false, 0, 0, 0, false, 0, 0, 0, 0, "", "Plain Name"},
        {"X @1/2 *REQ*RRQ *IRR *FUR *DUT *OUT", true, 1, 2, 0, false, 0, 0, 'O', 0x3800 | 0x8000,
         "@1/2", "X"},
        {"Y @1/2 *ATT", true, 1, 2, 0, false, 0, 0, 0, ftn::ATTR_FILE_ATTACHED, "@1/2", "Y"},
        {"Z @1/2 *cut", true, 1, 2, 0, false, 0, 0, 0, 0, "@1/2", "Z"},
        {"Long @12345/12345.1234567", true, 12345, 12345, ftn::low16(1234567), false, 0, 0, 0, 0,
         "@12345/12345.123456", "Long"},
    };
    for (const Case& c : cases) {
        NetmailAddress a = parseNetmailRecipient(c.text);
        EXPECT_EQ(a.addressed, c.addressed) << c.text;
        EXPECT_EQ(a.net, c.net) << c.text;
        EXPECT_EQ(a.node, c.node) << c.text;
        EXPECT_EQ(a.point, c.point) << c.text;
        EXPECT_EQ(a.routed, c.routed) << c.text;
        EXPECT_EQ(a.routeNet, c.routeNet) << c.text;
        EXPECT_EQ(a.routeNode, c.routeNode) << c.text;
        EXPECT_EQ(a.flavour, c.flavour) << c.text;
        EXPECT_EQ(a.attribute, c.attribute) << c.text;
        EXPECT_EQ(a.nodeText, c.nodeText) << c.text;
        EXPECT_EQ(a.name, c.name) << c.text;
    }
}

// Every result is 19 characters long. A line is rearranged only if it starts with a day name, in
// any case, and has a colon at index 13. "02 Jan 90  13:45:12" has the colon but no day name, so
// it is copied. Other lines are cut or padded with blanks, and a missing year leaves two blanks in
// its place.
TEST(ExportConv, FidoDate) {
    struct Case {
        std::string line, expected;
    } cases[] = {
        {"Wed Jan 02 02:03:55 1980", "02 Jan 80  02:03:55"},
        {"Tue Jan 02 13:45:12 1990", "02 Jan 90  13:45:12"},
        {"tue Jan 02 13:45:12 1990", "02 Jan 90  13:45:12"},
        {"02 Jan 90  13:45:12", "02 Jan 90  13:45:12"},
        {"short", "short              "},
        {"", "                   "},
        {"Wed but no colon at 14 here", "Wed but no colon at"},
        {"Fri Mar 05 10:11:12", "05 Mar     10:11:12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fidoDate(c.line), c.expected) << c.line;
}
