// The WWIV tool's description reader: each setting lands in its record field, and each kind of
// bad line is refused with its line number.
#include "tools/tidewwiv/wwivdesc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tidewwiv::WwivDescription;

// Parses text that must be accepted, starting from the default description, so a setting the text
// leaves out keeps its default. The check is an EXPECT: on a refusal the reader's message is
// printed and the test goes on with whatever was read so far.
WwivDescription parse(const std::string& text) {
    WwivDescription d = tidewwiv::defaultDescription();
    std::string problem;
    EXPECT_TRUE(tidewwiv::parseDescription(text, d, problem)) << problem;
    return d;
}

// Empty text is valid and changes nothing, so these are the values of the default description
// itself.
TEST(WwivDescriptionTest, Defaults) {
    WwivDescription d = parse("");
    EXPECT_EQ(d.config.messageDir(), "MSGS\\");
    EXPECT_EQ(d.config.dataDir(), "DATA\\");
    EXPECT_EQ(d.config.tempDir(), "TEMP\\");
    EXPECT_EQ(d.config.userRecordLength(), 700);
    EXPECT_TRUE(d.subs.empty());
    EXPECT_TRUE(d.users.empty());
    EXPECT_EQ(d.dirCount, 1);
}

TEST(WwivDescriptionTest, EverySetting) {
    WwivDescription d =
        parse("# a comment\n"
              "\n"
              "system messages=C:\\BBS\\MSGS\\ data=D\\ temp=\"T T\\\" number=12 userlength=0\r\n"
              "level 10 posts=20\n"
              "status localposts=3 serial=0x10\n"
              "sub GENERAL name=\"General chat\" key=A readsl=10 postsl=20 age=18 access=0x3 "
              "maxmsgs=50 storage=2 nettype=7 anony=1\n"
              "user 5 name=\"Bo Bo\" sl=50 age=30 access=0x1 restrict=0x124 scan=0x80000001 "
              "lastread=0:5,31:7 posts=1 today=2 read=3 netposts=4 deleted\n"
              "netsystem 9 phone=555-1212 name=\"Other BBS\"\n"
              "dirs 3\n");
    EXPECT_EQ(d.config.messageDir(), "C:\\BBS\\MSGS\\");
    EXPECT_EQ(d.config.tempDir(), "T T\\");
    EXPECT_EQ(d.config.systemNumber(), 12);
    EXPECT_EQ(d.config.userRecordLength(), 0);
    EXPECT_EQ(d.config.maxPostsPerDay(10), 20);
    EXPECT_EQ(d.status.localPosts(), 3);
    EXPECT_EQ(d.status.nextMessageSerial(), 16u);
    ASSERT_EQ(d.subs.size(), 1u);
    const wwiv::WwivSubboard& s = d.subs[0];
    EXPECT_EQ(s.fileName(), "GENERAL");
    EXPECT_EQ(s.name(), "General chat");
    EXPECT_EQ(s.key(), 'A');
    EXPECT_EQ(s.readSl(), 10);
    EXPECT_EQ(s.postSl(), 20);
    EXPECT_EQ(s.minAge(), 18);
    EXPECT_EQ(s.accessMask(), 3);
    EXPECT_EQ(s.maxMessages(), 50);
    EXPECT_EQ(s.storageType(), 2);
    EXPECT_EQ(s.netType(), 7);
    EXPECT_EQ(s.anonymity(), 1);
    // Users are looked up by the number in their line, here 5, while subs and net systems are
    // indexed by position.
    const wwiv::WwivUser& u = d.users.at(5);
    EXPECT_EQ(u.name(), "Bo Bo");
    EXPECT_EQ(u.securityLevel(), 50);
    EXPECT_EQ(u.age(), 30);
    EXPECT_EQ(u.accessBits(), 1);
    // 0x124 is 292, more than one byte holds, and the scan mask below sets bit 31, so neither may
    // be narrowed on the way.
    EXPECT_EQ(u.restrictions(), 0x124);
    EXPECT_EQ(u.scanMask(), 0x80000001u);
    // lastread takes index:value pairs separated by commas. Indexes 0 and 31 are accepted here; 32
    // is refused in the test below.
    EXPECT_EQ(u.lastRead(0), 5u);
    EXPECT_EQ(u.lastRead(31), 7u);
    EXPECT_EQ(u.totalPosts(), 1);
    EXPECT_EQ(u.postsToday(), 2);
    EXPECT_EQ(u.messagesRead(), 3u);
    EXPECT_EQ(u.netPosts(), 4);
    EXPECT_TRUE(u.isDeleted());
    ASSERT_EQ(d.netSystems.size(), 1u);
    EXPECT_EQ(d.netSystems[0].systemNumber(), 9);
    EXPECT_EQ(d.netSystems[0].phone(), "555-1212");
    EXPECT_EQ(d.netSystems[0].name(), "Other BBS");
    EXPECT_EQ(d.dirCount, 3);
}

struct BadLine {
    const char* text;
    const char* problem;
};

TEST(WwivDescriptionTest, BadLinesAreRefusedWithTheirNumber) {
    const BadLine cases[] = {
        {"frobnicate\n", "line 1: unknown keyword frobnicate"},
        {"\nsub A colour=red\n", "line 2: unknown setting colour"},
        {"sub A readsl=256\n", "line 1: bad value for readsl: 256"},
        {"sub A readsl=-1\n", "line 1: bad value for readsl: -1"},
        {"sub A readsl=x\n", "line 1: bad value for readsl: x"},
        {"sub TOOLONGNAME\n", "line 1: expected: sub FILENAME (at most 8 characters) and settings"},
        {"sub A key=AB\n", "line 1: bad value for key: AB"},
        {"sub A name=\"open\n", "line 1: unclosed quote"},
        {"user x\n", "line 1: expected: user NUMBER and settings"},
        {"user 1 lastread=32:1\n", "line 1: bad value for lastread: 32:1"},
        {"user 1 name=1234567890123456789012345678901\n",
         "line 1: bad value for name: 1234567890123456789012345678901"},
        {"level 256 posts=1\n", "line 1: expected: level LEVEL posts=N"},
        {"dirs\n", "line 1: expected: dirs COUNT"},
        {"user 1 =5\n", "line 1: unknown setting "},
    };
    for (const BadLine& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh description for each case keeps a partly read line from reaching the next one.
        WwivDescription d = tidewwiv::defaultDescription();
        std::string problem;
        EXPECT_FALSE(tidewwiv::parseDescription(c.text, d, problem));
        EXPECT_EQ(problem, c.problem);
    }
}

} // namespace
