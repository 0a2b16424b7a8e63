// tidemesh with real TIDEMESH.CFG files: a missing file, an over-long line and too many
// passwords end the run with status 1 before any packet or log is touched; a sample
// configuration is echoed in test mode and its inbound path is searched.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::exists;
using testsupport::makeDir;
using testsupport::readFile;
using testsupport::run;
using testsupport::TempDir;
using testsupport::writeFile;

// A packet-shaped file that a run which stops at the configuration must leave alone.
const std::string WAITING_PACKET = testsupport::hex("01 02 03 04 00 00");

// The directory with an empty echo area table and a waiting packet in the current directory.
void prepare(const TempDir& dir) {
    // The table file exists but is empty, so it adds no message of its own; the tests below
    // compare the whole output exactly and would fail on an extra line.
    writeFile(dir.file("AREAFIX.CFG"), "");
    writeFile(dir.file("WAITING.PKT"), WAITING_PACKET);
}

// Call this after the run, on a directory set up by prepare(). It looks for three separate traces:
// changed packet bytes, a WAITING.BAD beside the packet, and a log file.
void expectNothingTouched(const TempDir& dir) {
    EXPECT_EQ(readFile(dir.file("WAITING.PKT")), WAITING_PACKET);
    EXPECT_FALSE(exists(dir.file("WAITING.BAD")));
    EXPECT_FALSE(exists(dir.file("Tidewell.log")));
}

// prepare() writes no TIDEMESH.CFG, so the open fails with errno 2 (no such file). The number is
// part of the expected text, which sets this case apart from the refused open in the next test.
TEST(ConfigE2eTest, MissingConfigurationEndsTheRun) {
    TempDir dir;
    prepare(dir);
    auto result = run(TIDEMESH_BIN, {"-L"}, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "error opening system_config_file file: TIDEMESH.CFG. errno=2\n");
    expectNothingTouched(dir);
}

TEST(ConfigE2eTest, UnopenableConfigurationEndsTheRun) {
    TempDir dir;
    prepare(dir);
    // The file is present and its content is valid, so the injected fault is the one thing that
    // can stop this run.
    writeFile(dir.file("TIDEMESH.CFG"), "MYNODE 201/5\r\n");
    // The harness gets the program name as its first argument and the fault through the
    // environment. The 13 in the fault string is the errno that must come back in the message, in
    // place of the 2 for a missing file.
    auto result = run(HARNESS_BIN, {"tidemesh", "-L"}, dir.path(),
                      {{"TIDEWELL_TEST_FAULTS", "open:1:13:TIDEMESH.CFG"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "error opening system_config_file file: TIDEMESH.CFG. errno=13\n");
    expectNothingTouched(dir);
}

TEST(ConfigE2eTest, OverLongLineEndsTheRun) {
    TempDir dir;
    prepare(dir);
    // 4 characters of keyword and space plus 300 of text make 304, well past the 255 that the
    // message quotes.
    std::string longLine = "VIA " + std::string(300, 'v');
    // The long line sits between two ordinary ones, so the reported number must be 2, and the run
    // must end there instead of skipping on to INPATH.
    writeFile(dir.file("TIDEMESH.CFG"), "MYNODE 201/5\r\n" + longLine + "\r\nINPATH IN\\\r\n");
    auto result = run(TIDEMESH_BIN, {"-L"}, dir.path());
    EXPECT_EQ(result.status, 1);
    // Just the first 255 characters are echoed: "VIA " and 251 of the 300 v's.
    EXPECT_EQ(result.out, "Line 2 too long in TIDEMESH.CFG at " + longLine.substr(0, 255) + "\n");
    expectNothingTouched(dir);
}

TEST(ConfigE2eTest, HundredAndFirstPasswordEndsTheRun) {
    TempDir dir;
    prepare(dir);
    std::string text = "MYNODE 201/5\n; Areafix passwords\n";
    for (int i = 1; i <= 101; ++i)
        text += "PASSWORD 201/" + std::to_string(i) + " ^1 secret\n";
    writeFile(dir.file("TIDEMESH.CFG"), text);
    auto result = run(TIDEMESH_BIN, {}, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "At line 103 -- too many passwords\n");
    expectNothingTouched(dir);
}

// The echo area table is read first and TIDEMESH.CFG after it even when the table failed, so
// both files' problems are reported in that order; the first error's status is the run's.
TEST(ConfigE2eTest, AreaTableIsReadFirstAndItsStatusStands) {
    // One run with both files in play. The expected output is the complete text, so it fixes the
    // order of the messages as well as their wording.
    struct Case {
        const char* name;
        std::string areafix;
        std::string config; // empty: no TIDEMESH.CFG
        std::string out;
        int status;
    };
    // One area more than the table takes: the 151st line triggers the "Too many AREA lines" error
    // and status 4.
    std::string areas151;
    for (int i = 1; i <= 151; ++i)
        areas151 += "A" + std::to_string(i) + " E 104/" + std::to_string(i) + "\r\n";
    std::string passwords101 = "MYNODE 201/5\r\n";
    for (int i = 1; i <= 101; ++i)
        passwords101 += "PASSWORD 201/" + std::to_string(i) + " secret\r\n";
    // The second case is the one that tells the two statuses apart: 4 from the table must win over
    // the 1 that too many passwords give alone. In the third, neither the unsent area nor the node
    // without a slash is fatal, so both are reported and the status stays 0.
    const Case cases[] = {
        {"bad area line, then a missing configuration", "OK E 104/1\r\nBAD Q 104/2\r\n", "",
         "bad Echomail/Groupmail flag in AREAFIX.CFG Line 2 at ' 104/2'\n"
         "error opening system_config_file file: TIDEMESH.CFG. errno=2\n",
         1},
        {"full area table (4), then too many passwords (1)", areas151, passwords101,
         "Too many AREA lines in AREAFIX.CFG - need to recompile\n"
         "At line 102 -- too many passwords\n",
         4},
        {"area warning, then a configuration problem", "QUIET E\r\n", "MYNODE 201\r\n",
         "Warning - area QUIET is not sent anywhere - line 1\n"
         "Expecting slash at line MYNODE 201\n",
         0},
    };
    // Each case gets its own directory, so no file from an earlier case can be read by a later
    // one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir.file("AREAFIX.CFG"), c.areafix);
        if (!c.config.empty()) writeFile(dir.file("TIDEMESH.CFG"), c.config);
        auto result = run(TIDEMESH_BIN, {"-L"}, dir.path());
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        // The log must be absent just for runs that failed; a run with status 0 gets past the
        // configuration, so nothing is claimed about its log.
        if (c.status != 0) {
            EXPECT_FALSE(exists(dir.file("Tidewell.log")));
        }
    }
}

// Keep this in step with SAMPLE_ECHO, which depends on the values and on the order of the lines.
const char* const SAMPLE_CONFIG = "; Tidemesh configuration for 201/5\r\n"
                                  "MYNODE 201/5\r\n"
                                  "POINTNET 4005\r\n"
                                  "VIA Tidemesh 201/5\r\n"
                                  "INPATH IN\\\r\n"
                                  "OUTPATH OUT\\\r\n"
                                  "ARCPATH ARC\\\r\n"
                                  "BADORIGIN 3\r\n"
                                  "ROUTE 201/1 202/ALL\r\n"
                                  "CRASH 201/7\r\n"
                                  "HOLD 203/ALL\r\n"
                                  "ARCTEXT zip -mj %1 %2\r\n"
                                  "ARCMAIL ^0 201/7 9\r\n"
                                  "PASSWORD 201/7 ^ff letmein\r\n"
                                  "LIMIT 201/9 20\r\n"
                                  "this last line has no line end, so it is not read: MYNODE 1/1";

// Lines echoed while reading come first, then the finished tables. ALL is shown as node -1, so
// "HOLD 203/ALL" becomes "203/-1 is H". A bare node number takes the net before it: "ARCMAIL ^0
// 201/7 9" gives two entries, 201/7 and 201/9, both with method 0. The password entry shows its
// node and access but not the password.
const char* const SAMPLE_ECHO = "Mynode is 201/5\n"
                                "Point Net is 4005\n"
                                "Via Line is Tidemesh 201/5\n"
                                "Inbound Path is IN\\\n"
                                "Outbound Path is OUT\\\n"
                                "ARCmail Path is ARC\\\n"
                                "Bad origin: Make new origin line\n"
                                "Routing to node 201/1\n"
                                "ARC type 0 is zip -mj %1 %2\n"
                                "type 0\n"
                                "Found password AR = ff\n"
                                "2 dispositions.\n"
                                "Disposition of 201/7 is C\n"
                                "Disposition of 203/-1 is H\n"
                                "1 routes.\n"
                                "Routing 202/-1 to 201/1\n"
                                "2 ARCmail entries\n"
                                "Arcing mail to 201/7 by method 0\n"
                                "Arcing mail to 201/9 by method 0\n"
                                "1 passwords\n"
                                "Password for 201/7 access ff\n"
                                "1 limits\n"
                                "Limit node 201/9 to 20 messages\n"
                                "ready to search for PKT files with pattern:IN\\*.PKT\n";

TEST(ConfigE2eTest, SampleConfigurationInTestMode) {
    TempDir dir;
    prepare(dir);
    // These match INPATH, OUTPATH and ARCPATH in the sample, which end in a backslash there. IN
    // stays empty, so the search finds no packet to process.
    makeDir(dir.file("IN"));
    makeDir(dir.file("OUT"));
    makeDir(dir.file("ARC"));
    writeFile(dir.file("TIDEMESH.CFG"), SAMPLE_CONFIG);
    auto result = run(TIDEMESH_BIN, {"-T"}, dir.path());
    EXPECT_EQ(result.status, 0) << result.out;
    // The echo area loader runs before and may print its own lines in test mode.
    EXPECT_EQ(result.out.rfind("test mode enabled\n", 0), 0u) << result.out;
    // The echo is looked for as one unbroken block, so a line added, dropped or moved inside it
    // fails the test, while output before or after it is allowed.
    EXPECT_NE(result.out.find(SAMPLE_ECHO), std::string::npos) << result.out;
    // The password from the sample must not appear anywhere in the output, including the parts
    // outside the block checked above.
    EXPECT_EQ(result.out.find("letmein"), std::string::npos);
    EXPECT_EQ(result.out.find("Mynode is 1/1"), std::string::npos);
    // INPATH is searched, so the packet in the current directory is not looked at.
    EXPECT_EQ(readFile(dir.file("WAITING.PKT")), WAITING_PACKET);
}

} // namespace
