// The gateway configuration: every keyword, the fixed argument positions, the two USER forms,
// ORIGIN with and without ^tag, AREA flags and tags, the capacities, each error with its status
// and the lines that are not read after it, and the rejection of texts that do not fit.
#include "gateway/config.h"
#include "tests/gateway/gatewayfixture.h"

#include <gtest/gtest.h>

#include <memory>

using gatewayfixture::GatewayTest;

namespace {

// Feeds short configuration texts to the gateway's reader and compares the resulting settings, run
// status and both console streams. The constructor registers three subs, so that AREA lines have
// names to resolve and their list positions 0, 1 and 2 become the expected sub numbers. A test
// with one text goes through read() on the shared gateway. Tables of cases go through readFresh(),
// which copies the subs into a separate gateway with its own console, so no row sees settings,
// errors or output of an earlier one. Most tests pass the text straight in; the file name test
// goes through loadGatewayConfig() and real files.
class ConfigTest : public GatewayTest {
  protected:
    ConfigTest() {
        for (const char* name : {"GENERAL", "FIDO", "LOCAL"}) {
            wwiv::WwivSubboard sub;
            sub.setFileName(name);
            g.wwiv.subs.push_back(sub);
        }
    }
    // Works on the fixture's own gateway and does not reset it, so a test that needs a clean start
    // for a second text should use readFresh() instead.
    void read(const std::string& text, bool tosserMode = false) {
        // The mode has to be set before the text is read: it decides how a USER line is understood
        // and which file name the warnings carry.
        g.tosserMode = tosserMode;
        gateway::readGatewayConfig(g, text);
    }
    // A run of its own over the fixture's subs, with its own console, that has read `text`:
    // for tables of cases, each starting from nothing.
    struct FreshRun {
        // Members are initialised in the order they are declared, so the console must stand before
        // the gateway that is constructed over it. Swapping the two would hand the gateway a
        // console that does not exist yet.
        platform::CapturingConsole out;
        gateway::Gateway run{out};
    };
    std::unique_ptr<FreshRun> readFresh(const std::string& text, bool tosserMode = false) {
        // The run lives on the heap, so the console given to the gateway keeps its address while
        // the pointer is passed back to the test.
        auto fresh = std::make_unique<FreshRun>();
        // Without the copied subs every AREA line in a case table would fail with status 4,
        // because the name lookup would find nothing.
        fresh->run.wwiv = g.wwiv;
        fresh->run.tosserMode = tosserMode;
        gateway::readGatewayConfig(fresh->run, text);
        return fresh;
    }
};

// An empty text leaves the preset values in place. Net and node are -1 until a NODE line sets
// them, while the dead-letter sub starts at 0, which is also a usable sub number, so 0 does not
// show whether a DEAD line was read.
TEST_F(ConfigTest, DefaultsBeforeAnyLine) {
    read("");
    EXPECT_EQ(g.config.ownNet, -1);
    EXPECT_EQ(g.config.ownNode, -1);
    EXPECT_EQ(g.config.tearText, "Tidewell/Quaymark v1.17");
    EXPECT_EQ(g.config.inPath, "");
    EXPECT_EQ(g.config.deadSub, 0);
}

// A zone of 0 means that the line named none. The out text is what standard output must hold,
// empty when the line is accepted silently.
struct NodeCase {
    const char* line;
    int net, node, zone;
    const char* text;
    const char* out;
};

// Addresses copied from a mailer's configuration or a nodelist carry a zone, a point or a
// domain: each is read as net/node, and the text that goes into SEEN-BY and PATH lines keeps
// net/node only.
TEST_F(ConfigTest, NodeLines) {
    // The character after the keyword is dropped unseen, so in NODE170/203 the 1 is lost and the
    // net becomes 70. Without a slash the net is still stored, 104 or 0 for an empty line, and the
    // node stays -1. Zone and domain are cut from the node text, but a point stays in it, as in
    // 104/100.5.
    const NodeCase cases[] = {
        {"NODE 170/203\r", 170, 203, 0, "170/203", ""},
        {"node 170/203\r", 170, 203, 0, "170/203", ""},
        {"NODE170/203\r", 70, 203, 0, "70/203", ""}, // one separator skipped, whatever it is
        {"NODE    104/1\r", 104, 1, 0, "104/1", ""},
        {"NODE 104\r", 104, -1, 0, "104", "Expecting slash at line NODE 104\n"},
        {"NODE\r", 0, -1, 0, "", "Expecting slash at line NODE\n"},
        {"NODE 1:104/100\r", 104, 100, 1, "104/100", ""},
        {"NODE 2:250/10\r", 250, 10, 2, "250/10", ""},
        {"NODE 1:104/100.5\r", 104, 100, 1, "104/100.5", ""},
        {"NODE 1:104/100@fidonet\r", 104, 100, 1, "104/100", ""},
        {"NODE 104/100@fidonet\r", 104, 100, 0, "104/100", ""},
        {"NODE 104/100\r", 104, 100, 0, "104/100", ""},
    };
    for (const NodeCase& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = readFresh(c.line);
        // A missing slash in NODE is only reported: the status stays 0 and loading goes on, unlike
        // a USER line with the same mistake, which ends the run with status 4.
        EXPECT_EQ(r->run.runStatus, 0);
        EXPECT_EQ(r->run.config.ownNet, c.net);
        EXPECT_EQ(r->run.config.ownNode, c.node);
        EXPECT_EQ(r->run.config.ownZone, c.zone);
        EXPECT_EQ(r->run.config.ownNodeText, c.text);
        EXPECT_EQ(r->out.out, c.out);
        EXPECT_EQ(r->out.err, "");
    }
}

TEST_F(ConfigTest, UserLinesInNormalMode) {
    // The three lines differ in what surrounds the address. With a blank before the extension the
    // node text ends at that blank; in 104/9.PKT there is none, so the extension is found and also
    // remains in the text. A blank after the comma does not disturb the number, and net 200 is
    // still read.
    read("USER 5,170/203 .OUT\rUSER 6,104/9.PKT\rUSER 7, 200/3 .HUT\r");
    ASSERT_EQ(g.config.nodeUsers.size(), 3u);
    const gateway::NodeUser& a = g.config.nodeUsers[0];
    EXPECT_EQ(a.userNumber, 5);
    EXPECT_EQ(a.net, 170);
    EXPECT_EQ(a.node, 203);
    EXPECT_EQ(a.packetExt, ".OUT");
    EXPECT_EQ(a.nodeText, "170/203");
    EXPECT_EQ(g.config.nodeUsers[1].nodeText, "104/9.PKT");
    EXPECT_EQ(g.config.nodeUsers[1].packetExt, ".PKT");
    EXPECT_EQ(g.config.nodeUsers[2].nodeText, " 200/3"); // leading blank kept, cut after it
    EXPECT_EQ(g.config.nodeUsers[2].net, 200);
}

TEST_F(ConfigTest, UserLineInTosserModeTakesTheOwnAddress) {
    // The own address is copied at the moment the USER line is read, not looked up later, so a
    // USER line standing before NODE gets the -1 presets and the NODE line after it does not
    // repair the entry.
    read("USER 9\rNODE 104/1\r", true);
    ASSERT_EQ(g.config.nodeUsers.size(), 1u);
    EXPECT_EQ(g.config.nodeUsers[0].net, -1); // before NODE
    EXPECT_EQ(g.config.nodeUsers[0].nodeText, "-1/-1");

    // In the right order the entry takes 104/1 from NODE. The 1/2 and .OUT written on the line
    // itself are ignored, and the extension is .PKT.
    const auto r = readFresh("NODE 104/1\rUSER 9,1/2 .OUT\r", true);
    ASSERT_EQ(r->run.config.nodeUsers.size(), 1u);
    const gateway::NodeUser& u = r->run.config.nodeUsers[0];
    EXPECT_EQ(u.userNumber, 9);
    EXPECT_EQ(u.net, 104);
    EXPECT_EQ(u.node, 1);
    EXPECT_EQ(u.packetExt, ".PKT");
    EXPECT_EQ(u.nodeText, "104/1");
}

struct FailCase {
    const char* text;
    bool tosserMode;
    const char* out;
};

TEST_F(ConfigTest, BadLinesStopLoadingWithStatus4) {
    std::string seventeen, thirtyThree;
    // Seventeen users are one more than the list takes: numbers 0 to 15 are stored and the line
    // for 16 must fail.
    for (int i = 0; i < 17; ++i)
        seventeen += "USER " + std::to_string(i) + ",1/" + std::to_string(i) + " .OUT\r";
    // The areas all name the same sub under different tags, which is allowed, so the only thing
    // that can stop them is the limit of 32 entries.
    for (int i = 0; i < 33; ++i)
        thirtyThree += "AREA GENERAL :TAG" + std::to_string(i) + "\r";
    // Each text ends in a valid INPATH line whose absence from the result proves that reading
    // stopped. In 5,1.2/3 the only period stands before the slash and does not count as the start
    // of an extension. GENERAL:FIDO lacks the blank before the colon, so the whole word is looked
    // up as a sub name.
    const FailCase cases[] = {
        {"USER 5 170/203 .OUT\rINPATH X\\\r", false,
         "Expecting comma at line:USER 5 170/203 .OUT\n"},
        {"USER 5,170 203 .OUT\rINPATH X\\\r", false,
         "Expecting slash at line:USER 5,170 203 .OUT\n"},
        {"USER 5,170/203 OUT\rINPATH X\\\r", false,
         "Expecting period at line:USER 5,170/203 OUT\n"},
        {"USER 5,1.2/3\rINPATH X\\\r", false, "Expecting period at line:USER 5,1.2/3\n"},
        {"USER 5\rUSER 6\rINPATH X\\\r", true, "Only one USER line allowed with Tidemesh\n"},
        {"AREA GENERAL:FIDO\rINPATH X\\\r", false,
         "Failed to locate WWIV message sub for echo GENERAL:FIDO\n"},
        {"AREA NOSUCH\rINPATH X\\\r", false, "Failed to locate WWIV message sub for echo NOSUCH\n"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = readFresh(c.text, c.tosserMode);
        EXPECT_EQ(r->run.runStatus, 4);
        EXPECT_EQ(r->out.out, c.out);
        EXPECT_EQ(r->run.config.inPath, ""); // the line after the bad one is never read
    }
    // The rows above ran in gateways of their own, so the shared one is still empty here and the
    // count of 16 comes from this text alone.
    read(seventeen);
    EXPECT_EQ(g.runStatus, 4);
    EXPECT_EQ(g.config.nodeUsers.size(), 16u);
    EXPECT_EQ(console.out, "Too many USER lines - need to recompile\n");

    const auto r = readFresh(thirtyThree);
    EXPECT_EQ(r->run.runStatus, 4);
    EXPECT_EQ(r->run.config.gateAreas.size(), 32u);
    EXPECT_EQ(r->out.out, "Too many AREA lines - need to recompile\n");
}

TEST_F(ConfigTest, ThirtyThirdAreaNamingNoSubFailsOnTheSubFirst) {
    std::string text;
    for (int i = 0; i < 32; ++i)
        text += "AREA FIDO\r";
    // The list is already full with 32 entries, yet the message is about the sub: the name is
    // looked up before the capacity is checked. Exchanging these two checks in the loader would
    // change the output.
    read(text + "AREA NOSUCH\r");
    EXPECT_EQ(console.out, "Failed to locate WWIV message sub for echo NOSUCH\n");
}

// The expected sub is the position in the fixture's list: GENERAL is 0, FIDO 1 and LOCAL 2.
struct AreaCase {
    const char* line;
    int sub;
    int flags;
    const char* tag;
};

TEST_F(ConfigTest, AreaLines) {
    // Sub names match without regard to case, and a line without a tag uses the name as typed, so
    // general stays in lower case. In the TAG^2 row the 2 is still taken as the flags although it
    // also remains in the tag, together with the trailing blank.
    const AreaCase cases[] = {
        {"AREA GENERAL\r", 0, 0, "GENERAL"},
        {"AREA general\r", 0, 0, "general"},
        {"AREA  \tFIDO\r", 1, 0, "FIDO"},
        {"AREA GENERAL^3 :FIDO_GENERAL\r", 0, 3, "FIDO_GENERAL"},
        {"AREA GENERAL :FIDO_GENERAL\r", 0, 0, "FIDO_GENERAL"},
        {"AREA LOCAL :TAG^2 \r", 2, 2, "TAG^2 "}, // flags after the colon are part of the tag
        {"AREA FIDO^1\r", 1, 1, "FIDO"},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = readFresh(c.line);
        ASSERT_EQ(r->run.config.gateAreas.size(), 1u);
        const gateway::GateArea& a = r->run.config.gateAreas[0];
        EXPECT_EQ(a.subNumber, c.sub);
        EXPECT_EQ(a.areaFlags, c.flags);
        EXPECT_EQ(a.echoTag, c.tag);
        EXPECT_EQ(a.areaOrigin, "");
    }
}

TEST_F(ConfigTest, OriginLines) {
    // Trace mode makes the loader print a line for each area origin it assigns, so the single
    // expected line also shows that the early and the wrongly cased ORIGIN lines matched nothing.
    g.traceMode = true;
    // An origin can only attach to an area that has been read already, and its tag is compared
    // with case. Both areas share one tag here to show that the search ends at the first. Blanks
    // before the ^ and before the text are skipped.
    read("ORIGIN:^FIDO_GENERAL Too early\r"
         "AREA GENERAL :FIDO_GENERAL\r"
         "AREA FIDO :FIDO_GENERAL\r"
         "ORIGIN:^fido_general Wrong case\r"
         "ORIGIN:  ^FIDO_GENERAL   My BBS\r"
         "ORIGIN:   The default\r");
    ASSERT_EQ(g.config.gateAreas.size(), 2u);
    EXPECT_EQ(g.config.gateAreas[0].areaOrigin, "My BBS");
    EXPECT_EQ(g.config.gateAreas[1].areaOrigin, ""); // only the first matching entry
    EXPECT_EQ(g.config.defaultOrigin, "The default");
    EXPECT_EQ(console.out, "Found Origin for area FIDO_GENERAL = My BBS\n");
}

TEST_F(ConfigTest, TearDeadAndPaths) {
    // TEAR keeps the blank after its colon, whereas ORIGIN drops it.
    read("TEAR: My tear\rDEAD 2\rOUTPATH C:\\OUT\\\rINPATH C:\\IN\\\r");
    EXPECT_EQ(g.config.tearText, " My tear");
    EXPECT_EQ(g.config.deadSub, 2);
    EXPECT_EQ(g.config.outPath, "C:\\OUT\\");
    EXPECT_EQ(g.config.inPath, "C:\\IN\\");
    EXPECT_EQ(g.runStatus, 0);
}

TEST_F(ConfigTest, LineEnds) {
    read("DEAD 1\r\nINPATH A\\\nOUTPATH B\\"); // CR LF, lone LF, last line without an end
    EXPECT_EQ(g.config.deadSub, 1);
    EXPECT_EQ(g.config.inPath, "A\\");
    EXPECT_EQ(g.config.outPath, "");
}

TEST_F(ConfigTest, CommentsAndUnknownLinesAreIgnored) {
    // Keywords count only at the very start of a line, so the blank before DEAD 3 turns it into an
    // ignored line, and the empty line between two CRs is harmless.
    read("; NODE 1/1\r\rHello\r DEAD 3\r");
    EXPECT_EQ(g.config.ownNet, -1);
    EXPECT_EQ(g.config.deadSub, 0);
    EXPECT_EQ(console.out, "");
}

// These texts are refused on standard error, whereas the syntax errors of
// BadLinesStopLoadingWithStatus4 go to standard output.
struct TooLongCase {
    std::string text;
    const char* why;
    std::string err; // what standard error says
};

TEST_F(ConfigTest, TextsThatDoNotFitAreRejected) {
    // The first line is 6 + 76 = 82 characters long, and its message quotes just the first 81,
    // hence 75 blanks in the expected text. The extension limit of 4 includes the period, so .OUT
    // fits and .OUTX does not.
    const TooLongCase cases[] = {
        {"DEAD 1" + std::string(76, ' ') + "\r", "a line of 82 characters",
         "Line 1 longer than 81 characters:DEAD 1" + std::string(75, ' ') + "\n"},
        {"INPATH " + std::string(64, 'x') + "\r", "a path of 64",
         "Path longer than 63 characters at line:INPATH " + std::string(64, 'x') + "\n"},
        {"OUTPATH " + std::string(64, 'x') + "\r", "a path of 64",
         "Path longer than 63 characters at line:OUTPATH " + std::string(64, 'x') + "\n"},
        {"USER 5,1/2 .OUTX\r", "an extension of 5",
         "Packet extension longer than 4 characters at line:USER 5,1/2 .OUTX\n"},
        {"USER 5,1/2222222222222222222 .OUT\r", "a node text of 20",
         "Node text longer than 19 characters at line:USER 5,1/2222222222222222222 .OUT\n"},
        {"NODE 1/2222222222222222222222\r", "an own address of 22",
         "Node address longer than 21 characters at line:NODE 1/2222222222222222222222\n"},
    };
    for (const TooLongCase& c : cases) {
        SCOPED_TRACE(c.why);
        const auto r = readFresh(c.text + "DEAD 7\r");
        EXPECT_EQ(r->run.runStatus, 4);
        // Still 0 for two reasons: the appended DEAD 7 was not reached, and in the first row the
        // overlong DEAD 1 was not applied either.
        EXPECT_EQ(r->run.config.deadSub, 0);
        EXPECT_EQ(r->out.out, "");
        EXPECT_EQ(r->out.err, c.err);
    }
    // At their limits they fit.
    read("DEAD 1" + std::string(75, ' ') + "\rINPATH " + std::string(63, 'x') +
         "\rUSER 5,1/222222222222222 .OUT\rNODE 1/2222222222222222222\r");
    EXPECT_EQ(g.runStatus, 0) << console.err;
    EXPECT_EQ(g.config.inPath.size(), 63u);
}

TEST_F(ConfigTest, FileNameByModeAndMissingFile) {
    makeBbs();
    g.traceMode = true;
    gateway::loadGatewayConfig(g);
    // A missing file gives status 1, apart from the 4 of a file with a bad line; errno 2 is
    // ENOENT.
    EXPECT_EQ(g.runStatus, 1);
    EXPECT_EQ(console.out, "Opening configuration file Q7CONFIG.DAT\n"
                           "error opening Q7config file: Q7CONFIG.DAT. errno=2\n");

    // Only tosser mode reads this file name, so the value 1 in deadSub proves which file was
    // opened.
    write("TWCONFIG.DAT", "DEAD 1\r");
    platform::CapturingConsole out;
    gateway::Gateway run(out);
    run.tosserMode = true;
    gateway::loadGatewayConfig(run);
    EXPECT_EQ(run.runStatus, 0);
    EXPECT_EQ(run.config.deadSub, 1);
}

} // namespace

namespace {

// A USER line's address may carry a zone, a point or a domain as well: the node text keeps
// net/node (and a ".point" or an extension written onto it).
struct ZoneUserCase {
    const char* line;
    int net, node;
    const char* ext;
    const char* text;
};

TEST_F(ConfigTest, UserLinesWithZonePointAndDomain) {
    // The extension starts at the last period after the address, so in 170/203.4 .OUT the .4 stays
    // a point in the node text. The period inside the domain fido.net must not be mistaken for it.
    // Only when no other period follows is the point itself taken as the extension.
    const ZoneUserCase cases[] = {
        {"USER 5,1:170/203 .OUT\r", 170, 203, ".OUT", "170/203"},
        {"USER 5,1:170/203.OUT\r", 170, 203, ".OUT", "170/203.OUT"},
        {"USER 5,1:170/203.4 .OUT\r", 170, 203, ".OUT", "170/203.4"},
        {"USER 5,170/203@fidonet .HUT\r", 170, 203, ".HUT", "170/203"},
        {"USER 5,1:170/203.4@fido.net .OUT\r", 170, 203, ".OUT", "170/203.4"},
        {"USER 5,170/203.4\r", 170, 203, ".4", "170/203.4"}, // no other period: as it stands
    };
    for (const ZoneUserCase& c : cases) {
        SCOPED_TRACE(c.line);
        // NODE names zone 1 first, so that the zone 1 addresses in the table agree with it and
        // standard error can be expected empty.
        const auto r = readFresh(std::string("NODE 1:104/1\r") + c.line);
        EXPECT_EQ(r->run.runStatus, 0) << r->out.out << r->out.err;
        ASSERT_EQ(r->run.config.nodeUsers.size(), 1u);
        const gateway::NodeUser& u = r->run.config.nodeUsers[0];
        EXPECT_EQ(u.net, c.net);
        EXPECT_EQ(u.node, c.node);
        EXPECT_EQ(u.packetExt, c.ext);
        EXPECT_EQ(u.nodeText, c.text);
        EXPECT_EQ(r->out.err, "");
    }
}

TEST_F(ConfigTest, AUserAddressInAnotherZoneIsReportedOnce) {
    // Only the first USER line disagrees: the second names the same zone and the third names none.
    // The mismatch is a warning, so status 0 remains and the entry is stored as 250/10 without its
    // zone.
    read("NODE 1:104/1\rUSER 5,2:250/10 .OUT\rUSER 6,1:104/2 .OUT\rUSER 7,104/3 .OUT\r");
    EXPECT_EQ(g.runStatus, 0);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "Q7CONFIG.DAT line 2: 2:250/10 is in zone 2, but NODE is in zone 1; "
                           "quaymark works within one zone and reads it as net/node of zone 1\n");
    ASSERT_EQ(g.config.nodeUsers.size(), 3u);
    EXPECT_EQ(g.config.nodeUsers[0].net, 250);
    EXPECT_EQ(g.config.nodeUsers[0].node, 10);
}

TEST_F(ConfigTest, WithoutAZoneInNodeNoZoneIsReported) {
    // With no zone in NODE there is nothing to compare a user's zone with, so zone 2 passes
    // silently.
    read("NODE 104/1\rUSER 5,2:250/10 .OUT\r");
    EXPECT_EQ(console.err, "");
}

struct KeywordCase {
    const char* text;
    const char* err; // standard error; standard output stays empty
};

TEST_F(ConfigTest, LinesThatLookLikeKeywordsAreWarnedAbout) {
    // The warned lines begin with a word in capitals; Hello, Note: and the single letter A do not
    // trigger it. ORIGIN and TEAR count as keywords only with their colon. In AREAS GENERAL the S
    // is skipped as the separator. The accepted ORIGIN line carries (1/2) because an origin
    // without an address would bring a warning of its own.
    const KeywordCase cases[] = {
        {"NOD 104/1\r", "Q7CONFIG.DAT line 1: unknown keyword 'NOD', line ignored\n"},
        {"INBOUND /srv\r", "Q7CONFIG.DAT line 1: unknown keyword 'INBOUND', line ignored\n"},
        {"ORIGIN My BBS\r", "Q7CONFIG.DAT line 1: unknown keyword 'ORIGIN', line ignored\n"},
        {"TEAR\r", "Q7CONFIG.DAT line 1: unknown keyword 'TEAR', line ignored\n"},
        {"DEAD 1\rPATH x\r", "Q7CONFIG.DAT line 2: unknown keyword 'PATH', line ignored\n"},
        // Keyword lines as the loader takes them, and comments, are not warned about.
        {"NODE170/203\rnode 1/2\rORIGIN:x (1/2)\rTEAR:x\rDEAD\rINPATH\rOUTPATH\r", ""},
        {"AREAS GENERAL\r", ""}, // begins with AREA: an AREA line (sub GENERAL)
        {"; NODE 1/1\r\rHello\r DEAD 3\rNote: text\rA comment\r", ""},
    };
    for (const KeywordCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = readFresh(c.text);
        EXPECT_EQ(r->run.runStatus, 0);
        EXPECT_EQ(r->out.out, "");
        EXPECT_EQ(r->out.err, c.err);
    }
}

TEST_F(ConfigTest, TheWarningNamesTheFileOfTosserMode) {
    // MYNODE is a keyword of the tosser's configuration, not of this one, and the NODE inside it
    // does not count because a keyword must start the line.
    read("MYNODE 104/1\r", true);
    EXPECT_EQ(console.err, "TWCONFIG.DAT line 1: unknown keyword 'MYNODE', line ignored\n");
}

struct PathCase {
    const char* line;
    const char* inPath;
};

TEST_F(ConfigTest, AnExistingDirectoryGetsItsSeparator) {
    // The table uses relative paths, so these directories must lie where the test's working
    // directory finds them.
    testsupport::makeDir(dir.file("in"));
    testsupport::makeDir(dir.file("in/sub"));
    // A plain file shows that existing is not enough: only a directory gets a separator.
    write("file", "x");
    // The added separator follows the style of the path: a backslash if the text uses them,
    // otherwise a slash. One that is already there is not doubled, and an empty path stays empty
    // instead of turning into the root directory.
    const PathCase cases[] = {
        {"INPATH in\r", "in/"},
        {"INPATH in/\r", "in/"},
        {"INPATH in/sub\r", "in/sub/"},
        {"INPATH in\\sub\r", "in\\sub\\"}, // written with backslashes: a backslash
        {"INPATH missing\r", "missing"},   // no directory: left as written
        {"INPATH file\r", "file"},
        {"INPATH \r", ""},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = readFresh(c.line);
        EXPECT_EQ(r->run.config.inPath, c.inPath);
    }
    read("OUTPATH in\r");
    EXPECT_EQ(g.config.outPath, "in/");
}

} // namespace

namespace {

// The gateway's last line without a line end is ignored, as every reader does, and said.
TEST_F(ConfigTest, AnUnterminatedLastLineIsSaid) {
    // The second row ends in a lone 0x1A, the DOS end-of-file mark. It has no line end either, but
    // is not reported as a lost line.
    struct Case {
        const char* text;
        const char* err;
    } cases[] = {
        {"NODE 104/1\r\nOUTPATH out\\",
         "Q7CONFIG.DAT: the last line \"OUTPATH out\\\" has no line end and is ignored; end it "
         "with a line end\n"},
        {"NODE 104/1\r\n\x1A", ""},
        {"NODE 104/1\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto fresh = readFresh(c.text);
        EXPECT_EQ(fresh->out.err, c.err);
        // Holds for each row: the unfinished OUTPATH line is reported but not applied, and the
        // other two texts have none.
        EXPECT_EQ(fresh->run.config.outPath, "");
    }
}

} // namespace

namespace {

// An ORIGIN text without "(net/node)" makes peers file our echomail as from 0:0/0: said at load.
TEST_F(ConfigTest, AnOriginWithoutAnAddressIsWarnedAbout) {
    // Both the default origin and one tied to an area are checked. The warning quotes the origin
    // text alone, without ^GENERAL, so the same wording serves both rows. An address with zone,
    // point and domain in the parentheses is accepted as well.
    struct Case {
        const char* text;
        int warnedLine; // 0: no warning
    } cases[] = {
        {"ORIGIN: My BBS\r", 1},
        {"AREA GENERAL\rORIGIN:^GENERAL My BBS\r", 2},
        {"ORIGIN: My BBS (104/1)\r", 0},
        {"ORIGIN: My BBS (1:104/1.0@fidonet)\r", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto fresh = readFresh(c.text);
        const std::string warning =
            c.warnedLine == 0
                ? ""
                : "Q7CONFIG.DAT line " + std::to_string(c.warnedLine) +
                      ": the origin \"My BBS\" carries no address in parentheses; peers file "
                      "such echomail as from 0:0/0 - end it with (net/node)\n";
        EXPECT_EQ(fresh->out.err, warning);
    }
    // Spells the message out in full, independent of the string assembled in the loop, so a slip
    // in that assembly cannot hide a change in the wording.
    auto one = readFresh("ORIGIN: My BBS\r");
    EXPECT_EQ(one->out.err, "Q7CONFIG.DAT line 1: the origin \"My BBS\" carries no address in "
                            "parentheses; peers file such echomail as from 0:0/0 - end it with "
                            "(net/node)\n");
}

} // namespace
