// tidemesh with real AREAFIX.CFG files: every load error ends the run with its line and status
// before any packet is touched, and test mode traces and lists a good table. The area table is
// read before TIDEMESH.CFG, so its lines come first; what the configuration loader prints after
// them is not checked here.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using testsupport::exists;
using testsupport::readFile;
using testsupport::run;
using testsupport::TempDir;
using testsupport::writeFile;

// The runs below must end before this packet is read: its bytes have to come back unchanged, and
// no WAITING.BAD may appear beside it.
const std::string WAITING_PACKET = testsupport::hex("01 02 03 04 00 00");

// Each area gets exactly one receiver, so 151 areas hold only 151 associations. The area limit is
// therefore what stops the run, well short of the 2501 receivers needed for the other limit.
std::string manyAreas(int count) {
    std::string file;
    for (int i = 1; i <= count; ++i) {
        std::string n = std::to_string(i);
        file.append("AREA").append(n).append(" E 104/").append(n).append("\r\n");
    }
    return file;
}

// 2501 receivers in one area, 50 to a line.
std::string tooManyReceivers() {
    std::string file;
    for (int line = 0; line < 51; ++line) {
        file.append("BIG E ").append(std::to_string(200 + line)).append("/1");
        for (int i = 2; i <= 50 && line * 50 + i <= 2501; ++i)
            file.append(" ").append(std::to_string(i));
        file.append("\r\n");
    }
    return file;
}

struct ErrorRun {
    const char* name;
    const char* areafix; // nullptr: no AREAFIX.CFG
    std::string out;     // the run's output begins with this
    // 1 when the file cannot be opened or a line is malformed, 4 when a table is full.
    int status;
    std::map<std::string, std::string> env; // set: run through the harness
};

TEST(AreasE2eTest, LoadErrorsEndTheRunWithTheirStatus) {
    // The line is 12 + 260 + 1 = 273 characters long. The expected message quotes 12 + 243 = 255
    // of them, so the final "2" must not show up in it.
    const std::string longLine = "LONG E 104/1" + std::string(260, ' ') + "2";
    // These strings need names of their own: the table below stores only their c_str() pointers,
    // which would dangle if the strings were temporaries.
    const std::string areas151 = manyAreas(151);
    const std::string receivers2501 = tooManyReceivers();
    const std::string longFile = "OK E 104/1\r\n" + longLine + "\r\n";
    const ErrorRun runs[] = {
        {"missing file",
         nullptr,
         "error opening areafix_config_file file: AREAFIX.CFG. errno=2\n",
         1,
         {}},
        {"unopenable file",
         "A E 104/1\r\n",
         "error opening areafix_config_file file: AREAFIX.CFG. errno=13\n",
         1,
         {{"TIDEWELL_TEST_FAULTS", "open:1:13:AREAFIX.CFG"}}},
        {"over-long line",
         longFile.c_str(),
         "Line 2 too long in AREAFIX.CFG at LONG E 104/1" + std::string(243, ' ') + "\n",
         1,
         {}},
        {"bad type letter",
         "OK E 104/1\r\nBAD Q 104/2\r\n",
         "bad Echomail/Groupmail flag in AREAFIX.CFG Line 2 at ' 104/2'\n",
         1,
         {}},
        {"blank line",
         "OK E 104/1\r\n   \r\nMORE E 104/2\r\n",
         "error in format of areafix config file: Line 2\n",
         1,
         {}},
        {"151st area",
         areas151.c_str(),
         "Too many AREA lines in AREAFIX.CFG - need to recompile\n",
         4,
         {}},
        {"2501st receiver",
         receivers2501.c_str(),
         "Too many area::net/node associations in AREAFIX.CFG - need to recompile\n",
         4,
         {}},
    };
    for (const ErrorRun& r : runs) {
        SCOPED_TRACE(r.name);
        // A new directory for each run keeps the AREAFIX.CFG of one case from reaching the
        // "missing file" case or any other.
        TempDir dir;
        writeFile(dir.file("TIDEMESH.CFG"), "MYNODE 104/1\r\n");
        writeFile(dir.file("WAITING.PKT"), WAITING_PACKET);
        if (r.areafix) writeFile(dir.file("AREAFIX.CFG"), r.areafix);

        // Injected faults need the harness, which takes the name of the program to run as its
        // first argument. The other cases start the built program directly.
        auto result = r.env.empty() ? run(TIDEMESH_BIN, {}, dir.path())
                                    : run(HARNESS_BIN, {"tidemesh"}, dir.path(), r.env);
        EXPECT_EQ(result.status, r.status);
        EXPECT_EQ(result.out.substr(0, r.out.size()), r.out);
        EXPECT_EQ(readFile(dir.file("WAITING.PKT")), WAITING_PACKET);
        EXPECT_FALSE(exists(dir.file("WAITING.BAD")));
        if (r.areafix) {
            EXPECT_EQ(readFile(dir.file("AREAFIX.CFG")), r.areafix);
        } else {
            // Failing to open the table must not create an empty one.
            EXPECT_FALSE(exists(dir.file("AREAFIX.CFG")));
        }
    }
}

TEST(AreasE2eTest, TestModeTracesAndListsTheTable) {
    TempDir dir;
    writeFile(dir.file("TIDEMESH.CFG"), "MYNODE 104/1\r\n");
    // The second SAFETY line extends the area of the first: it adds a receiver without another
    // "First node" trace, and as it has no flags of its own the listing shows 0000 instead of
    // 0020. A net carries over only within a line, so "2" becomes 104/2 but the later "3" becomes
    // 0/3. The last line has no line end, and the expected output neither traces nor counts it,
    // which leaves 3 areas.
    const std::string areafix =
        "SAFETY e ^0020 104/1 2 105/ALL\n" // edited on Linux: LF alone ends the line
        "LOCALCHAT G 104/7\r\n"
        "QUIET E\r\n"
        "SAFETY E 3\r\n"
        "UNFINISHED E 104/9";
    writeFile(dir.file("AREAFIX.CFG"), areafix);
    auto result = run(TIDEMESH_BIN, {"-T"}, dir.path());
    const std::string expected = "test mode enabled\n"
                                 "Found area_flags = 20\n"
                                 "Area SAFETY, node: 104/1\n"
                                 "First node this area\n"
                                 "Area SAFETY, node: 2\n"
                                 "Area SAFETY, node: 105/ALL\n"
                                 "Area LOCALCHAT, node: 104/7\n"
                                 "First node this area\n"
                                 "Warning - area QUIET is not sent anywhere - line 3\n"
                                 "Area SAFETY, node: 3\n"
                                 "3 areas.\n"
                                 "Area: SAFETY type E flags 0000 sent to :104/1 104/2 105/-1 0/3 \n"
                                 "Area: LOCALCHAT type G flags 0000 sent to :104/7 \n"
                                 "Area: QUIET type E flags 0000 sent to :*NOBODY*\n";
    EXPECT_EQ(result.out.substr(0, expected.size()), expected);
    // Loading never rewrites the file.
    EXPECT_EQ(readFile(dir.file("AREAFIX.CFG")), areafix);
    EXPECT_FALSE(exists(dir.file("AREAFIX.$$$")));
}

TEST(AreasE2eTest, WarningIsPrintedWithoutTestMode) {
    TempDir dir;
    writeFile(dir.file("TIDEMESH.CFG"), "MYNODE 104/1\r\n");
    writeFile(dir.file("AREAFIX.CFG"), "QUIET E ^0010\r\nLOUD E 104/2\r\n");
    // Without -T the warning has to be the very first output, so a "Found area_flags" trace for
    // ^0010 would fail the comparison.
    auto result = run(TIDEMESH_BIN, {}, dir.path());
    const std::string expected = "Warning - area QUIET is not sent anywhere - line 1\n";
    EXPECT_EQ(result.out.substr(0, expected.size()), expected);
    EXPECT_EQ(result.out.find("area LOUD"), std::string::npos);
}

} // namespace
