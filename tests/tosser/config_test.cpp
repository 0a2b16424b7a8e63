// TIDEMESH.CFG loading: keywords and their argument syntax, table capacities, line limits, the
// netmail default, and the complete test-mode echo and summary of a sample configuration.
#include "tosser/config.h"
#include "tosser/tosser.h"

#include "platform/faults.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;
using testsupport::writeFile;
using tosser::TosserConfig;

// Patterns with two or three numbers leave the rest at 0, since printf ignores surplus arguments.
// The longest pattern has four numbers of at most 11 characters and three separators, 47 in all,
// so 64 bytes are enough.
std::string format(const char* pattern, int a, int b, int c = 0, int d = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, a, b, c, d);
    return buffer;
}

// Puts one space between entries and none at the ends. An empty table gives "", which is also what
// a TableCase expects for a table it does not mention.
template <typename Table, typename Show> std::string join(const Table& table, Show show) {
    std::string text;
    for (const auto& entry : table) {
        if (!text.empty()) text += ' ';
        text += show(entry);
    }
    return text;
}

// Compact views of the tables: "201/5C", "201/-1>201/1", "201/5^1", "201/5^3f:SECRET", "201/5=50".
std::string dispositions(const TosserConfig& c) {
    // The flavour is a single character appended to the address. A node given as ALL is stored as
    // -1, so HOLD 201/ALL shows as 201/-1H.
    return join(c.dispositionTable,
                [](const auto& d) { return format("%d/%d", d.net, d.node) + d.flavour; });
}
std::string routes(const TosserConfig& c) {
    return join(c.routeTable, [](const auto& r) {
        return format("%d/%d>%d/%d", r.fromNet, r.fromNode, r.toNet, r.toNode);
    });
}
std::string arcmail(const TosserConfig& c) {
    return join(c.arcmailTable,
                [](const auto& a) { return format("%d/%d^%d", a.net, a.node, a.method); });
}
std::string passwords(const TosserConfig& c) {
    // The access byte is shown as two lower-case hex digits even when it is 0, so a line without
    // '^' gives "00:" before the password.
    return join(c.passwordTable, [](const auto& p) {
        return format("%d/%d^%02x:", p.net, p.node, p.access) + p.password;
    });
}
std::string limits(const TosserConfig& c) {
    return join(c.limitTable,
                [](const auto& l) { return format("%d/%d=%d", l.net, l.node, l.limit); });
}

// Loads `text` as TIDEMESH.CFG into a fresh run state.
struct Loaded {
    // `t` is built from `console`, so the order of these two members matters.
    platform::CapturingConsole console;
    tosser::Tosser t{console};
    Loaded(std::string_view text, bool testMode = false) {
        // The name is relative, so a test creates its TempDir before the first Loaded; otherwise
        // the file would land in whatever directory the tests run from.
        writeFile("TIDEMESH.CFG", text);
        // Must be set before loading, because the echo is printed while the lines are read.
        t.testMode = testMode;
        tosser::loadTosserConfig(t);
    }
    const TosserConfig& config() const { return t.config; }
    const std::string& out() const { return console.out; }
};

// Fields a case leaves out stay empty and are still compared, so a case also checks that its lines
// fill no other table and print nothing. Designated initializers must follow the order of the
// fields here.
struct TableCase {
    const char* name = "";
    std::string text{};
    std::string dispositions{}, routes{}, arcmail{}, passwords{}, limits{};
    std::string out{}; // console output outside test mode
};

TEST(TosserConfigTest, KeywordsAndArgumentsFillTheTables) {
    // Lines end with CR, LF or both. Leading spaces are allowed, lines starting with ';' or '*'
    // and unknown words are passed over, and a last line without a line end is not read: NORM 1/5
    // in the final case leaves no entry.
    const std::vector<TableCase> cases = {
        {.name = "crash list with current net and ALL",
         .text = "CRASH 201/5 7 9 202/ALL\r",
         .dispositions = "201/5C 201/7C 201/9C 202/-1C"},
        // A longer word counts as its keyword, and the letters after the keyword are the
        // first token of the list: CONTINUOUS is CONT with "INUOUS", read as node 0 of net 0.
        {.name = "flavour keywords by their own letters, any case",
         .text = "CONTINUOUS 1/2\rhold 3/4\rNORMAL 5/6\rcont 7/8\rNorm 9/all\r",
         .dispositions = "0/0C 1/2C 3/4H 0/0O 5/6O 7/8C 9/-1O"},
        {.name = "a first token without slash is in net 0",
         .text = "HOLD 7 201/aLl 5\r",
         .dispositions = "0/7H 201/-1H 201/5H"},
        {.name = "tabs skipped before tokens but do not end them",
         .text = "CRASH\t\t201/5\t7 \t 9\r",
         .dispositions = "201/5C 201/9C"},
        {.name = "tokens keep 19 characters",
         .text = "CRASH 201/000000000000000123 9\r",
         .dispositions = "201/0C 201/9C"},
        {.name = "route list to one target",
         .text = "ROUTE 201/1 201/ALL 202/3\r",
         .routes = "201/-1>201/1 202/3>201/1"},
        {.name = "route list starts after the first space after the target",
         .text = "ROUTE 201/1\t202/3 202/4\r",
         .routes = "202/4>201/1"},
        {.name = "route target without slash",
         .text = "ROUTE 201 202\r",
         .out = "Expecting slash at line ROUTE 201 202\n"},
        {.name = "route node is read after the first slash of the line",
         .text = "ROUTE 201 202/3 204/5\r",
         .routes = "204/5>201/3"},
        {.name = "arcmail method before any ARCTEXT",
         .text = "ARCMAIL ^1 201/5 6\r",
         .arcmail = "201/5^0 201/6^0",
         .out = "Invalid arctype at line ARCMAIL ^1 201/5 6\n"},
        {.name = "arcmail method after two ARCTEXT lines",
         .text = "ARCTEXT arc a %1 %2\rARCTEXT zip -m %1 %2\rARCMAIL ^1 201/5 6\r",
         .arcmail = "201/5^1 201/6^1"},
        {.name = "arcmail method per line, no ALL, mid-line switch",
         .text = "ARCTEXT a\rARCTEXT b\rARCMAIL 201/5 ^1 6 202/all\rARCMAIL 7\r",
         .arcmail = "201/5^0 201/6^1 202/0^1 0/7^0"},
        {.name = "arcmail method that is not a table index",
         .text = "ARCTEXT a\rARCTEXT b\rARCMAIL ^1 201/5 ^-1 6 ^2 7\r",
         .arcmail = "201/5^1 201/6^1 201/7^1",
         .out = "Invalid arctype at line ARCMAIL ^1 201/5 ^-1 6 ^2 7\n"
                "Invalid arctype at line ARCMAIL ^1 201/5 ^-1 6 ^2 7\n"},
        {.name = "12- and 15-character passwords",
         .text = "PASSWORD 201/5 ABCDEFGHIJKL\rPASSWORD 201/6 ABCDEFGHIJKLMNO\r",
         .passwords = "201/5^00:ABCDEFGHIJKL 201/6^00:ABCDEFGHIJKL"},
        {.name = "password access byte",
         .text =
             "PASSWORD 201/5 ^3f SECRET\rPASSWORD 201/6 \t^3F1\t  two words  \rPASSWORD 1/2 ^ x\r",
         .passwords = "201/5^3f:SECRET 201/6^f1:two words   1/2^00:x"},
        {.name = "password lines without address or password add nothing",
         .text = "PASSWORD 201 SECRET\rPASSWORD 201/5\rPASSWORD 201/5 ^3f\r",
         .out = "Expecting slash at line PASSWORD 201 SECRET\n"
                "Expecting slash at line PASSWORD 201/5\n"
                "Expecting slash at line PASSWORD 201/5 ^3f\n"},
        {.name = "limits",
         .text = "LIMIT 201/5 50\rLIMIT 201/6\rLIMIT 201 7\r  limit 202/ALL 3\r",
         .limits = "201/5=50 202/0=3",
         .out = "Expecting slash at line LIMIT 201/6\nExpecting slash at line LIMIT 201 7\n"},
        {.name = "comments, unknown words and a last line without line end",
         .text = "; CRASH 1/1\r* HOLD 1/2\rROUT 1/6\rCRASH 1/3\r\nHOLD 1/4\nNORM 1/5",
         .dispositions = "1/3C 1/4H"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so no case can read the TIDEMESH.CFG of the one before.
        TempDir dir;
        Loaded loaded(c.text);
        // A token without a slash takes the net of the token before it: 201/5 7 gives 201/7. A tab
        // does not end a token, so "201/5<tab>7" is one token read as 201/5 and the 7 is lost. In
        // the 19-character case the cut falls before the digits 123, which leaves node 0.
        EXPECT_EQ(dispositions(loaded.config()), c.dispositions);
        // The list begins after the first space behind the target. In "201/1<tab>202/3 202/4" that
        // space comes after 202/3, so only 202/4 is routed. With "201 202/3 204/5" the target's
        // net is 201 but its node comes from the first slash of the line, giving 201/3.
        EXPECT_EQ(routes(loaded.config()), c.routes);
        // '^n' applies to the addresses after it on the same line; the next line starts again at
        // method 0 and net 0. An index outside the ARCTEXT table is reported and the method in
        // force is kept, so ^-1 and ^2 with two ARCTEXT lines both leave 1. ALL is not understood
        // here and reads as node 0.
        EXPECT_EQ(arcmail(loaded.config()), c.arcmail);
        // Passwords are cut to 12 characters. Spaces before the text are skipped, but those after
        // it belong to the password, hence the double space behind "two words". A '^' without
        // digits means access 0.
        EXPECT_EQ(passwords(loaded.config()), c.passwords);
        // LIMIT does not know ALL either: 202/ALL becomes node 0 of net 202. A line without both
        // an address and a number adds no entry.
        EXPECT_EQ(limits(loaded.config()), c.limits);
        // A report repeats the whole line and is printed once per problem, so the line with both
        // ^-1 and ^2 appears twice.
        EXPECT_EQ(loaded.out(), c.out);
        // Mistakes in a line are reported but do not fail the run.
        EXPECT_EQ(loaded.t.exitStatus, tosser::EXIT_OK);
    }
}

TEST(TosserConfigTest, AddressesAndNetmailDefault) {
    TempDir dir;
    {
        // Leading spaces and mixed case in the keyword are accepted.
        Loaded loaded("  mYnOdE 201/5\r");
        EXPECT_EQ(loaded.config().myAddress, (ftn::NodeAddress{201, 5}));
        // Without a NETMAIL line the netmail address is taken from MYNODE.
        EXPECT_EQ(loaded.config().netmailAddress, (ftn::NodeAddress{201, 5}));
        EXPECT_EQ(loaded.config().pointNet, -1);
    }
    {
        // Net 0 counts as no netmail address, so 0/9 is replaced as a whole by MYNODE's 201/5,
        // node included.
        Loaded loaded("MYNODE 201/5\rNETMAIL 0/9\r");
        EXPECT_EQ(loaded.config().netmailAddress, (ftn::NodeAddress{201, 5}));
    }
    {
        // NETMAIL comes first here: the default must not overwrite an address given before MYNODE.
        Loaded loaded("NETMAIL 201/9\rMYNODE 201/5\rPOINTNET 4005\r");
        EXPECT_EQ(loaded.config().netmailAddress, (ftn::NodeAddress{201, 9}));
        EXPECT_EQ(loaded.config().pointNet, 4005);
    }
    {
        // Without a slash only the net is taken; the node stays as it was.
        Loaded loaded("MYNODE 1/2\rMYNODE 201\rNETMAIL 300\r");
        // The second MYNODE line changes 1/2 into 201/2. Netmail had no earlier node to keep and
        // shows 0; its net 300 is enough to hold off the default.
        EXPECT_EQ(loaded.config().myAddress, (ftn::NodeAddress{201, 2}));
        EXPECT_EQ(loaded.config().netmailAddress, (ftn::NodeAddress{300, 0}));
        EXPECT_EQ(loaded.out(),
                  "Expecting slash at line MYNODE 201\nExpecting slash at line NETMAIL 300\n");
    }
    {
        // Numbers keep their low 16 bits.
        Loaded loaded("MYNODE 65737/-1\r");
        // 65737 is 65536 + 201, so the low 16 bits are 201. The node -1 passes through unchanged.
        EXPECT_EQ(loaded.config().myAddress, (ftn::NodeAddress{201, -1}));
    }
    {
        // A number too big for 32 bits saturates before its low 16 bits are kept, on every host.
        Loaded loaded("MYNODE 1/2\rPOINTNET 5000000000\r");
        // 5000000000 becomes 2147483647, whose low 16 bits are all ones, read as -1. Plain
        // wrapping to 32 bits would give -3584 instead.
        EXPECT_EQ(loaded.config().pointNet, -1);
    }
    {
        // The argument starts right after the keyword's letters.
        Loaded loaded("MYNODES 201/5\r");
        // What is left to read is "S 201/5": the net is 0 because S is no number, and the node is
        // the 5 behind the slash.
        EXPECT_EQ(loaded.config().myAddress, (ftn::NodeAddress{0, 5}));
    }
}

// Every address of TIDEMESH.CFG may be written with a zone, a point or a domain; each reads as
// its net/node, MYNODE's zone is this system's, and the other zones are remembered for the check
// after loading.
TEST(TosserConfigTest, ZoneFormsInEveryKeyword) {
    TempDir dir;
    Loaded loaded("MYNODE 2:201/5.0@fidonet\r"
                  "NETMAIL 2:201/6\r"
                  "PASSWORD 2:201/7.1 ^3f SECRET\r"
                  "LIMIT 201/8@fidonet 20\r"
                  "ROUTE 2:201/1 3:202/ALL 7 203/4.2\r"
                  "CRASH 2:201/9 10\r"
                  "ARCTEXT zip %1 %2\r"
                  "ARCMAIL 2:201/11 ^0 4:205/1\r");
    const TosserConfig& c = loaded.config();
    EXPECT_EQ(c.myAddress, (ftn::NodeAddress{201, 5}));
    // The zone is kept apart from the address, since the tables hold only net and node.
    EXPECT_EQ(c.myZone, 2);
    EXPECT_TRUE(c.myAddressGiven);
    EXPECT_EQ(c.netmailAddress, (ftn::NodeAddress{201, 6}));
    // The point in 201/7.1 is dropped, and the access byte after the address is still found.
    EXPECT_EQ(passwords(c), "201/7^3f:SECRET");
    EXPECT_EQ(limits(c), "201/8=20");
    // A bare number after a zoned address takes its net as usual: 7 after 3:202/ALL is 202/7. The
    // zone 3 itself leaves no trace in the route.
    EXPECT_EQ(routes(c), "202/-1>201/1 202/7>201/1 203/4>201/1");
    EXPECT_EQ(dispositions(c), "201/9C 201/10C");
    EXPECT_EQ(arcmail(c), "201/11^0 205/1^0");
    EXPECT_EQ(loaded.out(), "");
    std::string mentions;
    for (const auto& m : c.zoneMentions)
        mentions += std::to_string(m.line) + ":" + std::to_string(m.zone) + ":" + m.text + " ";
    EXPECT_EQ(mentions, "2:2:2:201/6 3:2:2:201/7.1 5:2:2:201/1 5:3:3:202/ALL 6:2:2:201/9 "
                        "8:2:2:201/11 8:4:4:205/1 ");
}

// Without MYNODE, or with MYNODE's zone unknown, the check after loading says what it can.
TEST(TosserConfigTest, CheckAfterLoading) {
    TempDir dir;
    {
        // NETMAIL does not stand in for MYNODE. Loading alone does not raise this; the check is a
        // separate call that must follow it.
        Loaded loaded("NETMAIL 201/6\r");
        tosser::checkLoadedConfig(loaded.t);
        EXPECT_EQ(loaded.t.exitStatus, tosser::EXIT_CONFIG);
        EXPECT_EQ(loaded.console.err, "TIDEMESH.CFG has no MYNODE line: this system's address "
                                      "(MYNODE net/node) must be set before any mail is tossed\n");
    }
    {
        // Without a zone of our own there is nothing to compare with.
        Loaded loaded("MYNODE 201/5\rROUTE 3:201/1 202/ALL\r");
        tosser::checkLoadedConfig(loaded.t);
        EXPECT_EQ(loaded.t.exitStatus, tosser::EXIT_OK);
        EXPECT_EQ(loaded.console.err, "");
    }
    {
        // 3:201/ALL is stored as 201/-1 and so also matches the own address 201/5, although it was
        // written for another zone. That gives two warnings for one line, while 2:201/1 in the own
        // zone gives none.
        Loaded loaded("MYNODE 2:201/5\rROUTE 2:201/1 3:201/ALL\r");
        tosser::checkLoadedConfig(loaded.t);
        // Both are warnings only: the run may go on, in contrast to a missing MYNODE.
        EXPECT_EQ(loaded.t.exitStatus, tosser::EXIT_OK);
        EXPECT_EQ(loaded.console.err, "TIDEMESH.CFG line 2: ROUTE 201/1 201/ALL covers this "
                                      "system's own address 201/5; mail for 201/5 and its points "
                                      "is never routed away\n"
                                      "TIDEMESH.CFG line 2: 3:201/ALL is in zone 3, but MYNODE is "
                                      "in zone 2; tidemesh routes within one zone and reads it as "
                                      "net/node of zone 2\n");
        EXPECT_EQ(loaded.console.out, "");
    }
}

TEST(TosserConfigTest, TextsAndPathsAreCutToTheirFields) {
    TempDir dir;
    std::string long100(100, 'x');
    // VIA is followed by two spaces and ends with two, to show that the blanks before a text are
    // skipped and those after it are kept.
    Loaded loaded("VIA  Tidemesh 201/5  \rINPATH " + long100 + "\rOUTPATH OUT\\\rARCPATH ARC\\\r" +
                  "FRONTDOOR FD\\\rARCTEXT " + long100 + "\r");
    const auto& c = loaded.config();
    EXPECT_EQ(c.viaText, "Tidemesh 201/5  ");
    // A text that is too long is cut without failing the load, and the limit depends on the field:
    // 63 characters for a path, 79 for an ARCTEXT command and 80 for the VIA text.
    EXPECT_EQ(c.inboundPath, std::string(63, 'x'));
    EXPECT_EQ(c.outboundPath, "OUT\\");
    EXPECT_EQ(c.arcmailPath, "ARC\\");
    EXPECT_EQ(c.frontDoorPath, "FD\\");
    ASSERT_EQ(c.arcTextTable.size(), 1u);
    EXPECT_EQ(c.arcTextTable[0], std::string(79, 'x'));

    Loaded via("VIA " + long100 + "\r");
    EXPECT_EQ(via.config().viaText, std::string(80, 'x'));
}

// An unknown policy such as 7 is stored as given and only the echo calls it invalid. The value is
// kept in one byte, so 258, which is 256 + 2, acts as 2. A tab may separate the keyword from its
// number.
TEST(TosserConfigTest, BadOriginPolicyAndItsEcho) {
    TempDir dir;
    struct Case {
        const char* line;
        int policy;
        const char* echo;
    } cases[] = {
        {"BADORIGIN 0\r", 0, "Bad origin: no action\n"},
        {"BADORIGIN 1\r", 1, "Bad origin: truncate from right\n"},
        {"badorigin\t2\r", 2, "Bad origin: truncate from left\n"},
        {"BADORIGIN 3\r", 3, "Bad origin: Make new origin line\n"},
        {"BADORIGIN 7\r", 7, "Bad origin: -----invalid value-----\n"},
        {"BADORIGIN 258\r", 2, "Bad origin: truncate from left\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Test mode is needed here, as the policy is echoed only there.
        Loaded loaded(c.line, true);
        EXPECT_EQ(loaded.config().badOriginPolicy, c.policy);
        // Compares the first line alone, because the summary of the tables follows the echo.
        EXPECT_EQ(loaded.out().substr(0, loaded.out().find('\n') + 1), c.echo);
    }
}

TEST(TosserConfigTest, NewLimitEntriesStartAtLetterZero) {
    TempDir dir;
    Loaded loaded("LIMIT 201/5 50\r");
    ASSERT_EQ(loaded.config().limitTable.size(), 1u);
    EXPECT_EQ(loaded.config().limitTable[0].written, 0);
    // The letter is the character '0', not the number 0.
    EXPECT_EQ(loaded.config().limitTable[0].letter, '0');
    EXPECT_EQ(loaded.config().limitTable[0].limit, 50);
}

// `count` lines made by `make(i)`, each ended by CR.
template <typename Make> std::string lines(int count, Make make) {
    std::string text;
    // Counts from 1, so the node number in an entry tells which line it came from.
    for (int i = 1; i <= count; ++i)
        text += make(i) + "\r";
    return text;
}

TEST(TosserConfigTest, FullTablesReplaceTheirLastEntry) {
    TempDir dir;
    auto numbered = [](const char* keyword) {
        // Only the pointer is captured. That holds because the callers pass string literals, which
        // outlive the lambda.
        return [keyword](int i) { return std::string(keyword) + " 1/" + std::to_string(i); };
    };
    {
        Loaded loaded(lines(52, [](int i) { return "ROUTE 9/9 1/" + std::to_string(i); }));
        ASSERT_EQ(loaded.config().routeTable.size(), 50u);
        EXPECT_EQ(loaded.config().routeTable.back().fromNode, 52);
        EXPECT_EQ(loaded.config().routeTable[48].fromNode, 49);
        EXPECT_EQ(loaded.out(), std::string("Too many routing entries - must recompile\n") +
                                    "Too many routing entries - must recompile\n");
    }
    {
        Loaded loaded(lines(101, numbered("HOLD")));
        ASSERT_EQ(loaded.config().dispositionTable.size(), 100u);
        EXPECT_EQ(loaded.config().dispositionTable.back().node, 101);
        EXPECT_EQ(loaded.out(), "Too many disposition entries - must recompile\n");
    }
    {
        // The sixth ARCTEXT overwrites index 4, and ^4 is accepted afterwards because the table
        // still has five entries. Test mode is on so that the echo shows the order: arc5 is
        // stored, the message follows, then arc6 takes its place.
        Loaded loaded(lines(6, [](int i) { return "ARCTEXT arc" + std::to_string(i); }) +
                          "ARCMAIL ^4 1/1\r",
                      true);
        ASSERT_EQ(loaded.config().arcTextTable.size(), 5u);
        EXPECT_EQ(loaded.config().arcTextTable.back(), "arc6");
        EXPECT_NE(
            loaded.out().find("ARC type 3 is arc4\nARC type 4 is arc5\nToo many ARCTEXT lines\n"
                              "ARC type 4 is arc6\ntype 4\n"),
            std::string::npos)
            << loaded.out();
    }
    {
        // The first 100 lines fill the table. The extra line is reported once as a line and once
        // for each of its two addresses, and 2/2 ends up in the last place after replacing 2/1.
        Loaded loaded(lines(100, numbered("ARCMAIL")) + "ARCMAIL 2/1 2/2\r");
        ASSERT_EQ(loaded.config().arcmailTable.size(), 100u);
        EXPECT_EQ(loaded.config().arcmailTable.back().net, 2);
        EXPECT_EQ(loaded.config().arcmailTable.back().node, 2);
        EXPECT_EQ(loaded.out(), std::string("Too many ARCMAIL lines\n") +
                                    "Too many ARCmail entries - must recompile\n" +
                                    "Too many ARCmail entries - must recompile\n");
    }
    {
        Loaded loaded(lines(21, [](int i) { return "LIMIT 1/" + std::to_string(i) + " 5"; }));
        ASSERT_EQ(loaded.config().limitTable.size(), 19u);
        EXPECT_EQ(loaded.config().limitTable.back().node, 19);
        EXPECT_EQ(loaded.out(), std::string("Max number of LIMIT lines exceeded\n") +
                                    "Max number of LIMIT lines exceeded\n");
        // A full table is reported but does not fail the run; only the password table, tested
        // next, does that.
        EXPECT_EQ(loaded.t.exitStatus, tosser::EXIT_OK);
    }
}

TEST(TosserConfigTest, TheHundredAndFirstPasswordEndsLoading) {
    TempDir dir;
    std::string text =
        "; passwords\r" +
        lines(101,
              [](int i) { return "PASSWORD 1/" + std::to_string(i) + " pw" + std::to_string(i); }) +
        "MYNODE 1/1\r";
    Loaded loaded(text, true);
    EXPECT_EQ(loaded.out(), "At line 102 -- too many passwords\n");
    EXPECT_EQ(loaded.t.exitStatus, tosser::EXIT_CONFIG);
    EXPECT_EQ(loaded.config().passwordTable.size(), 100u);
    // The MYNODE line stands after the password that ended the load and was never read, so the
    // address keeps its initial -1/-1.
    EXPECT_EQ(loaded.config().myAddress, (ftn::NodeAddress{-1, -1}));
}

TEST(TosserConfigTest, LinesOfAtMost255Characters) {
    TempDir dir;
    // Four characters of "VIA " and 251 more make exactly 255, the longest line accepted.
    std::string via255 = "VIA " + std::string(251, 'v');
    {
        Loaded loaded(via255 + "\rMYNODE 1/2\r");
        EXPECT_EQ(loaded.config().viaText, std::string(80, 'v'));
        EXPECT_EQ(loaded.config().myAddress, (ftn::NodeAddress{1, 2}));
        EXPECT_EQ(loaded.t.exitStatus, tosser::EXIT_OK);
    }
    {
        // One more character makes 256. The message shows the first 255 of them, without the final
        // w, and CR LF counts as one line end, so the number is 2.
        Loaded loaded("MYNODE 1/2\r\n" + via255 + "w\r\nPOINTNET 5\r\n");
        EXPECT_EQ(loaded.out(), "Line 2 too long in TIDEMESH.CFG at " + via255 + "\n");
        EXPECT_EQ(loaded.t.exitStatus, tosser::EXIT_CONFIG);
        // Loading stops at the long line, so POINTNET behind it is not applied.
        EXPECT_EQ(loaded.config().pointNet, -1);
    }
}

TEST(TosserConfigTest, MissingFile) {
    TempDir dir;
    platform::CapturingConsole console;
    tosser::Tosser t(console);
    tosser::loadTosserConfig(t);
    // The problem goes to the normal output, not to `console.err`, and the number is the system's
    // error code, 2 for a missing file.
    EXPECT_EQ(console.out, "error opening system_config_file file: TIDEMESH.CFG. errno=2\n");
    EXPECT_EQ(t.exitStatus, tosser::EXIT_CONFIG);
}

TEST(TosserConfigTest, UnreadableFile) {
    TempDir dir;
    writeFile("TIDEMESH.CFG", "MYNODE 201/5\r");
    struct Case {
        platform::FaultOp op;
        int error;
    } cases[] = {{platform::FaultOp::Open, 13}, {platform::FaultOp::Read, 5}};
    // A failed read is reported with the same words as a failed open; only the number tells them
    // apart.
    for (const auto& c : cases) {
        platform::clearFaults();
        // Set after writeFile, so that the fault meets the loader and not the preparation of the
        // test. `pathPart` limits it to the configuration file.
        platform::injectFault({.op = c.op, .nth = 1, .error = c.error, .pathPart = "TIDEMESH.CFG"});
        platform::CapturingConsole console;
        tosser::Tosser t(console);
        tosser::loadTosserConfig(t);
        EXPECT_EQ(console.out, "error opening system_config_file file: TIDEMESH.CFG. errno=" +
                                   std::to_string(c.error) + "\n");
        EXPECT_EQ(t.exitStatus, tosser::EXIT_CONFIG);
        // The file does hold a MYNODE line; nothing of it may be used when reading fails.
        EXPECT_EQ(t.config.myAddress, (ftn::NodeAddress{-1, -1}));
    }
    // Faults are not tied to this test's objects and would otherwise reach into the tests that run
    // later.
    platform::clearFaults();
}

TEST(TosserConfigTest, FirstErrorKeepsItsStatus) {
    TempDir dir;
    platform::CapturingConsole console;
    tosser::Tosser t(console);
    // An earlier failure is set by hand. The directory has no TIDEMESH.CFG, so the load fails as
    // well, but its EXIT_CONFIG must not replace the first status.
    t.fail(tosser::EXIT_TABLES);
    tosser::loadTosserConfig(t);
    EXPECT_EQ(t.exitStatus, tosser::EXIT_TABLES);
}

// Garbage built from keywords, numbers and separators never crashes the loader or overfills a
// table or field (run under the sanitizers).
TEST(TosserConfigTest, GarbageStaysWithinTheTables) {
    TempDir dir;
    const std::vector<std::string> pieces = {"MYNODE",
                                             "PASSWORD",
                                             "NETMAIL",
                                             "POINTNET",
                                             "LIMIT",
                                             "ROUTE",
                                             "CRASH",
                                             "CONT",
                                             "HOLD",
                                             "NORM",
                                             "VIA",
                                             "ARCTEXT",
                                             "ARCMAIL",
                                             "INPATH",
                                             "BADORIGIN",
                                             " ",
                                             "\t",
                                             "/",
                                             "^",
                                             "ALL",
                                             "-",
                                             "99999999999",
                                             "7",
                                             "ff",
                                             "\r",
                                             "\n",
                                             "\r\n",
                                             std::string(70, 'x'),
                                             std::string(1, '\0')};
    // A fixed seed gives the same texts on each run, so a failing round can be repeated.
    unsigned seed = 12345;
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (int i = 0; i < 400; ++i) {
            // Unsigned arithmetic wraps without undefined behaviour. The piece is picked from the
            // upper bits, because the low bits of such a generator repeat after a short period.
            seed = seed * 1103515245u + 12345u;
            text += pieces[(seed >> 16) % pieces.size()];
        }
        // Every other round runs in test mode, so the echo and the summary also meet the garbage.
        Loaded loaded(text, round % 2 == 0);
        const auto& c = loaded.config();
        EXPECT_LE(c.routeTable.size(), tosser::MAX_ROUTES);
        EXPECT_LE(c.dispositionTable.size(), tosser::MAX_DISPOSITIONS);
        EXPECT_LE(c.arcTextTable.size(), tosser::MAX_ARCTEXT);
        EXPECT_LE(c.arcmailTable.size(), tosser::MAX_ARCMAIL);
        EXPECT_LE(c.passwordTable.size(), tosser::MAX_PASSWORDS);
        EXPECT_LE(c.limitTable.size(), tosser::MAX_LIMITS);
        EXPECT_LE(c.viaText.size(), tosser::VIA_TEXT_LIMIT);
        EXPECT_LE(c.inboundPath.size(), tosser::PATH_LIMIT);
        // Methods index the ARCTEXT table. With no ARCTEXT lines at all method 0 is still allowed,
        // hence the minimum of 1 in the bound.
        for (const auto& a : c.arcmailTable)
            EXPECT_LT(a.method, std::max<std::size_t>(c.arcTextTable.size(), 1));
        for (const auto& p : c.passwordTable)
            EXPECT_LE(p.password.size(), tosser::PASSWORD_LIMIT);
    }
}

// Mixes good lines with two faulty ones: ROUTE 202 203 lacks a slash and LIMIT 202/3 lacks a
// number. The first password has 14 characters, two more than are kept.
const char* const SAMPLE_CONFIG = "; Tidemesh configuration for 201/5\r\n"
                                  "  MyNode 201/5\r\n"
                                  "POINTNET 4005\r\n"
                                  "NETMAIL 201/6\r\n"
                                  "VIA Tidemesh 201/5\r\n"
                                  "INPATH IN\\\r\n"
                                  "OUTPATH OUT\\\r\n"
                                  "ARCPATH ARC\\\r\n"
                                  "BADORIGIN 1\r\n"
                                  "; routes\r\n"
                                  "ROUTE 201/1 201/ALL 202/3\r\n"
                                  "ROUTE 202 203\r\n"
                                  "CRASH 201/7 9\r\n"
                                  "HOLD 202/ALL\r\n"
                                  "NORM 203/4\r\n"
                                  "ARCTEXT pkzip -m %1 %2\r\n"
                                  "ARCTEXT arc a %1 %2\r\n"
                                  "ARCMAIL 201/7 ^1 202/3 4\r\n"
                                  "PASSWORD 201/7 ^3f SECRETWORDLONG\r\n"
                                  "PASSWORD 202/3 hello\r\n"
                                  "LIMIT 201/7 50\r\n"
                                  "LIMIT 202/3\r\n";

// Up to the LIMIT message the lines appear in the order of the file, as they are read; from "4
// dispositions." on comes the summary of the finished tables. ^1 shows at once as "type 1", and in
// the summary applies to 202/3 and 202/4 but not to 201/7 before it. The summary gives a
// password's node and access byte, not its text.
const char* const SAMPLE_ECHO = "Mynode is 201/5\n"
                                "Point Net is 4005\n"
                                "Netmail node is 201/6\n"
                                "Via Line is Tidemesh 201/5\n"
                                "Inbound Path is IN\\\n"
                                "Outbound Path is OUT\\\n"
                                "ARCmail Path is ARC\\\n"
                                "Bad origin: truncate from right\n"
                                "Routing to node 201/1\n"
                                "Expecting slash at line ROUTE 202 203\n"
                                "ARC type 0 is pkzip -m %1 %2\n"
                                "ARC type 1 is arc a %1 %2\n"
                                "type 1\n"
                                "Found password AR = 3f\n"
                                "Expecting slash at line LIMIT 202/3\n"
                                "4 dispositions.\n"
                                "Disposition of 201/7 is C\n"
                                "Disposition of 201/9 is C\n"
                                "Disposition of 202/-1 is H\n"
                                "Disposition of 203/4 is O\n"
                                "2 routes.\n"
                                "Routing 201/-1 to 201/1\n"
                                "Routing 202/3 to 201/1\n"
                                "3 ARCmail entries\n"
                                "Arcing mail to 201/7 by method 0\n"
                                "Arcing mail to 202/3 by method 1\n"
                                "Arcing mail to 202/4 by method 1\n"
                                "2 passwords\n"
                                "Password for 201/7 access 3f\n"
                                "Password for 202/3 access 00\n"
                                "1 limits\n"
                                "Limit node 201/7 to 50 messages\n";

TEST(TosserConfigTest, SampleConfigurationInTestMode) {
    TempDir dir;
    Loaded loaded(SAMPLE_CONFIG, true);
    EXPECT_EQ(loaded.out(), SAMPLE_ECHO);
    // The echo is compared in full above; these two checks state the rule by itself, so that an
    // updated SAMPLE_ECHO cannot let a password through.
    EXPECT_EQ(loaded.out().find("SECRET"), std::string::npos);
    EXPECT_EQ(loaded.out().find("hello"), std::string::npos);
    EXPECT_EQ(loaded.t.exitStatus, tosser::EXIT_OK);
    // The passwords are in the table, the first cut to 12 characters, so their absence from the
    // echo is not due to a failed load.
    EXPECT_EQ(passwords(loaded.config()), "201/7^3f:SECRETWORDLO 202/3^00:hello");
}

TEST(TosserConfigTest, SampleConfigurationOutsideTestModePrintsOnlyProblems) {
    TempDir dir;
    Loaded loaded(SAMPLE_CONFIG);
    // The two faulty lines are reported in either mode; the echo and the summary belong to test
    // mode only.
    EXPECT_EQ(loaded.out(),
              "Expecting slash at line ROUTE 202 203\nExpecting slash at line LIMIT 202/3\n");
}

} // namespace

namespace {

// The keywords of the tosser among its peers: packet passwords, the unpack command and the two
// waits; and the warning for a LIMIT line whose node no mailer sends .LM packets to.
TEST(TosserConfigTest, PeerKeywords) {
    TempDir dir;
    // PASSWORD and PKTPASSWORD both name 104/7, to show that the two tables do not mix. The
    // ARCMAIL line for 104/6 comes after its LIMIT line on purpose.
    Loaded loaded("PKTPASSWORD 104/7 secret\r"
                  "pktpassword 104/8 ABCDEFGHIJK\r"
                  "PKTPASSWORD 104/9\r"
                  "PASSWORD 104/7 AREAFIX\r"
                  "UNPACK unzip -q -o %1 -d %2\r"
                  "LOCKWAIT 7\r"
                  "BUSYWAIT -3\r"
                  "LIMIT 104/5 2\r"
                  "LIMIT 104/6 2\r"
                  "ARCTEXT zip %1 %2\r"
                  "ARCMAIL 104/6\r");
    const TosserConfig& c = loaded.config();
    // Two entries from three lines: the one for 104/9 has no password and is ignored.
    ASSERT_EQ(c.packetPasswordTable.size(), 2u);
    EXPECT_EQ(c.packetPasswordTable[0].password, "secret");
    // Packet passwords are cut to 8 characters, with a warning, whereas those of PASSWORD keep 12.
    EXPECT_EQ(c.packetPasswordTable[1].password, "ABCDEFGH");
    // The lookup returns the entry inside the table, not a copy, and null for a node without one.
    EXPECT_EQ(tosser::findPacketPassword(c, 104, 8), &c.packetPasswordTable[1]);
    EXPECT_EQ(tosser::findPacketPassword(c, 104, 9), nullptr);
    EXPECT_EQ(passwords(c), "104/7^00:AREAFIX");
    EXPECT_EQ(c.unpackCommand, "unzip -q -o %1 -d %2");
    EXPECT_EQ(c.lockWaitSeconds, 7);
    // A negative wait counts as no wait.
    EXPECT_EQ(c.busyWaitSeconds, 0);
    EXPECT_EQ(loaded.out(), "");
    // Only 104/5 draws the LIMIT warning. 104/6 becomes an ARCmail node on the last line, so the
    // test for it has to run after the whole file is read; made line by line it would warn about
    // 104/6 too.
    EXPECT_EQ(loaded.console.err,
              "packet password for 104/8 cut to its first 8 characters\n"
              "PKTPASSWORD needs an address and a password at line 3; line ignored\n"
              "LIMIT 104/5: not an ARCmail node; no mailer sends its .LM packets - make it an "
              "ARCmail node\n");
}

TEST(TosserConfigTest, WaitsHaveTheirDefaults) {
    TempDir dir;
    // A configuration that mentions neither wait nor UNPACK leaves both waits at their named
    // defaults and the command empty.
    Loaded loaded("MYNODE 1/2\r");
    EXPECT_EQ(loaded.config().lockWaitSeconds, tosser::DEFAULT_LOCK_WAIT);
    EXPECT_EQ(loaded.config().busyWaitSeconds, tosser::DEFAULT_BUSY_WAIT);
    EXPECT_TRUE(loaded.config().unpackCommand.empty());
}

} // namespace
