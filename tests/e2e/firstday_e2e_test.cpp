// What a new sysop meets on the first day: --help and --version of every program, the mistakes
// of a first TIDEMESH.CFG (each with its message and exit status), directories written without
// a trailing separator, addresses copied with their zone, and the closing line of test mode.
#include "tests/support/packets.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace testsupport;

struct Program {
    const char* name;
    const char* binary;
};
const Program kPrograms[] = {{"tidemesh", TIDEMESH_BIN},
                             {"quaymark", QUAYMARK_BIN},
                             {"beckon", BECKON_BIN},
                             {"tidepkt", TIDEPKT_BIN},
                             {"tidewwiv", TIDEWWIV_BIN}};

// quaymark's answer to a request for help.
const char* const kQuaymarkHelp =
    "usage: quaymark [-U] [-P] [-M] [-T] [-N] [-V] [-E] [-W] [-L]\n"
    "The FidoNet <-> WWIV gateway: imports packets into WWIV subs and exports new posts\n"
    "into packets, as TWCONFIG.DAT or Q7CONFIG.DAT and WWIV's files say.\n"
    "\n"
    "  -U  import the inbound packets into the subs\n"
    "  -P  export new posts of the scanned subs into packets\n"
    "  -M  work with the tosser (TWCONFIG.DAT; one hand-over packet)\n"
    "  -T  trace on standard output; inbound packets and USER.LST stay untouched\n"
    "  -N  go through every step of an import but do not save the posts\n"
    "  -V  print each post's log line on standard output\n"
    "  -E  write each imported post's log line to standard error\n"
    "  -W  queue imported posts of WWIVnet subs for WWIVnet as well\n"
    "  -L  log the run, dated, with each imported post's line, to Tidewell.log\n"
    "  --check  load the WWIV system and the configuration (as -M says), say what is\n"
    "           wrong and sum it up; touch nothing\n"
    "  --help, -h, -?  this text      --version  the version\n"
    "\n"
    "exit status: 0 done, 1 system or configuration file (or USER.LST without a\n"
    "node's user), 2 disk space or a WWIV file, 3 outbound packet or standard output,\n"
    "4 configuration error (or a deleted node user), 5 sub not available, 6 inbound\n"
    "packet or directory, 7 damaged packet, 8 message text too big, 9 another run held\n"
    "the BBS directory or (-M) the tosser's outbound. See quaymark(1).\n";

// Every program answers the standard requests on standard output, with status 0, and touches
// nothing: the directory holds a packet and configuration files that a run would use. Every
// request for help gets the same text.
TEST(FirstDay, HelpAndVersionDoNothingElse) {
    const struct {
        std::vector<std::string> args;
        bool version;
    } requests[] = {
        {{"--help"}, false},       {{"-?"}, false},
        {{"/?"}, false},           {{"-h"}, false},
        {{"-H"}, false},           {{"--version"}, true},
        {{"-T", "--help"}, false}, {{"--version", "--help"}, false},
    };
    for (const Program& program : kPrograms) {
        std::string help; // the first answer to a request for help
        for (const auto& request : requests) {
            SCOPED_TRACE(std::string(program.name) + " " + request.args.back());
            TempDir dir;
            writeFile("AREAFIX.CFG", "");
            writeFile("TIDEMESH.CFG", "MYNODE 104/1\r\n");
            const std::string packet =
                buildPacketHeader(header({104, 9}, {104, 1})) + END_MARKER_BYTES;
            writeFile("IN.PKT", packet);
            RunResult r = run(program.binary, request.args, dir.path());
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            if (request.version) {
                EXPECT_EQ(r.out, std::string(program.name) + " (Tidewell) 1.18\n");
            } else if (std::string(program.name) == "quaymark") {
                EXPECT_EQ(r.out, kQuaymarkHelp);
            } else if (help.empty()) {
                EXPECT_NE(r.out.find(program.name), std::string::npos) << r.out;
                EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
                help = r.out;
            } else {
                EXPECT_EQ(r.out, help);
            }
            EXPECT_EQ(readFile("IN.PKT"), packet);
            EXPECT_EQ(listDir(dir.path()),
                      (std::vector<std::string>{"AREAFIX.CFG", "IN.PKT", "TIDEMESH.CFG"}));
        }
    }
}

// Arguments that are not requests keep their meaning: beckon's -h with an address holds the
// node, its -h with one more character has no address; unknown switches are what they were.
TEST(FirstDay, OtherArgumentsKeepTheirMeaning) {
    TempDir dir;
    RunResult hold = run(BECKON_BIN, {"-h104/9", "-P."}, dir.path());
    EXPECT_EQ(hold.status, 0);
    EXPECT_EQ(hold.err, "Poll generated for 104/9\n");
    EXPECT_TRUE(exists("00680009.HLO"));
    RunResult shortSwitch = run(BECKON_BIN, {"-h5"}, dir.path());
    EXPECT_EQ(shortSwitch.err, "\n No address listed, skipping\n");
    RunResult unknown = run(BECKON_BIN, {"--helpme"}, dir.path());
    EXPECT_EQ(unknown.out, "I don't understand '--helpme' skipping it.\r\n");
    EXPECT_EQ(unknown.status, 0);

    RunResult tidepkt = run(TIDEPKT_BIN, {"--helpme"}, dir.path());
    EXPECT_EQ(tidepkt.status, 2);
    EXPECT_EQ(tidepkt.err.substr(0, tidepkt.err.find('\n')), "tidepkt: unknown command --helpme");
    EXPECT_EQ(run(TIDEPKT_BIN, {"post", "--help"}, dir.path()).status, 0);

    writeFile("AREAFIX.CFG", "");
    writeFile("TIDEMESH.CFG", "MYNODE 104/1\r\n");
    RunResult tidemesh = run(TIDEMESH_BIN, {"-X", "--helpme", "/home"}, dir.path());
    EXPECT_EQ(tidemesh.status, 0);
    EXPECT_EQ(tidemesh.out, "");
    EXPECT_EQ(tidemesh.err, "");
}

class FirstConfig : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile("AREAFIX.CFG", "");
        writeFile("WAITING.PKT", kWaiting);
    }
    RunResult tidemesh(const std::string& config, std::vector<std::string> args = {}) {
        writeFile("TIDEMESH.CFG", config);
        return run(TIDEMESH_BIN, args, dir.path());
    }
    const std::string kWaiting = buildPacketHeader(header({104, 9}, {104, 1})) + END_MARKER_BYTES;
    TempDir dir;
};

// Each mistake with what the sysop sees and the exit status. A run that stops leaves the
// inbound packet where it is.
TEST_F(FirstConfig, MistakesAreReported) {
    makeDir("in");
    const struct {
        const char* name;
        std::string config;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"no MYNODE at all", "INPATH in/\r\n", 1, "",
         "TIDEMESH.CFG has no MYNODE line: this system's address (MYNODE net/node) must be set "
         "before any mail is tossed\n"},
        {"a misspelt MYNODE", "MYNOD 104/1\r\nINPATH in/\r\n", 1, "",
         "TIDEMESH.CFG line 1: unknown keyword 'MYNOD', line ignored\n"
         "TIDEMESH.CFG has no MYNODE line: this system's address (MYNODE net/node) must be set "
         "before any mail is tossed\n"},
        {"an unknown keyword is only a warning", "MYNODE 104/1\r\nINBOUND in/\r\nINPATH in/\r\n", 0,
         "", "TIDEMESH.CFG line 2: unknown keyword 'INBOUND', line ignored\n"},
        {"comments stay quiet",
         "; my node\r\nMYNODE 104/1\r\nNote: nothing\r\nA comment\r\n-- ROUTE\r\nINPATH in/\r\n", 0,
         "", ""},
        {"INPATH that does not exist", "MYNODE 104/1\r\nINPATH /nonexistent/inbound/\r\n", 6,
         "error reading inbound directory: /nonexistent/inbound/. errno=2 (No such file or "
         "directory)\n",
         ""},
        {"INPATH without a separator that does not exist", "MYNODE 104/1\r\nINPATH inbound\r\n", 6,
         "error reading inbound directory: inbound. errno=2 (No such file or directory)\n", ""},
        {"INPATH naming a file", "MYNODE 104/1\r\nINPATH AREAFIX.CFG\r\n", 6,
         "error reading inbound directory: AREAFIX.CFG. errno=20 (Not a directory)\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = tidemesh(c.config);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(readFile("WAITING.PKT"), kWaiting);
    }
}

// INPATH and OUTPATH written the Linux way: the separator is added, the echo shows it, the
// packets land in the directories.
TEST_F(FirstConfig, DirectoriesWithoutTrailingSeparator) {
    makeDir("in");
    makeDir("outb");
    MessageFields m = message({104, 9}, {104, 7}, "Hello\r");
    m.subject = "Hi";
    writeFile("in/A.PKT",
              buildPacketHeader(header({104, 9}, {104, 1})) + buildMessage(m) + END_MARKER_BYTES);
    const std::string config = "MYNODE 104/1\r\nINPATH " + dir.path() + "/in\r\nOUTPATH outb\r\n";
    RunResult trace = tidemesh(config, {"-T"});
    EXPECT_NE(trace.out.find("Inbound Path is " + dir.path() + "/in/\n"), std::string::npos);
    EXPECT_NE(trace.out.find("Outbound Path is outb/\n"), std::string::npos);
    RunResult r = tidemesh(config);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "-------Processing File '" + dir.path() +
                         "/in/A.PKT'--------\n"
                         "  NETMAIL (Hi) Sent from 104/9.0 to 104/7.0\n");
    EXPECT_TRUE(exists("outb/00680007.HUT"));
    EXPECT_FALSE(exists("outb00680007.HUT"));
    // A path written with backslashes gets a backslash.
    RunResult backslashes = tidemesh("MYNODE 104/1\r\nOUTPATH .\\outb\r\n", {"-T"});
    EXPECT_NE(backslashes.out.find("Outbound Path is .\\outb\\\n"), std::string::npos);
}

// Addresses as copied from a mailer: the zone goes into the outbound packet's zone words, a
// zone that is not ours is reported, and the net/node is read right.
TEST_F(FirstConfig, ZoneAddresses) {
    writeFile("AREAFIX.CFG", "LOCAL E 2:250/20 21 3:251/1\r\n");
    MessageFields m = message({250, 9}, {250, 7}, "Hello\r");
    writeFile("A.PKT",
              buildPacketHeader(header({250, 9}, {250, 10})) + buildMessage(m) + END_MARKER_BYTES);
    RunResult r = tidemesh("MYNODE 2:250/10.0@fidonet\r\nROUTE 2:250/1 250/ALL 4:99/1\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "TIDEMESH.CFG line 2: ROUTE 250/1 250/ALL covers this system's own address 250/10; "
              "mail for 250/10 and its points is never routed away\n"
              "AREAFIX.CFG line 1: 3:251/1 is in zone 3, but MYNODE is in zone 2; tidemesh routes "
              "within one zone and reads it as net/node of zone 2\n"
              "TIDEMESH.CFG line 2: 4:99/1 is in zone 4, but MYNODE is in zone 2; tidemesh routes "
              "within one zone and reads it as net/node of zone 2\n"
              "tidemesh: 2 packets, 1 message, 0 echomail copies, 1 netmail, 0 .BAD, 0 .SEC, "
              "status 0\n");
    EXPECT_EQ(r.out, "-------Processing File 'A.PKT'--------\n"
                     "  NETMAIL (Hi) Sent from 250/9.0 to 250/7.0\n"
                     "-------Processing File 'WAITING.PKT'--------\n");
    // Routed to 250/1, from 250/10, zone 2 in both pairs of zone words.
    std::string packet = readFile("00fa0001.HUT");
    ASSERT_GE(packet.size(), 58u);
    EXPECT_EQ(toHex(packet.substr(0, 4)), toHex(hex("0a 00 01 00")));
    EXPECT_EQ(toHex(packet.substr(20, 4)), toHex(hex("fa 00 fa 00")));
    EXPECT_EQ(toHex(packet.substr(24, 34)),
              toHex(hex("2c 00 | 00 00 00 00 00 00 00 00 | 02 00 02 00 | 00 00 00 00 00 00 00 00 | "
                        "02 00 02 00 | 00 00 00 00 00 00 00 00")));
}

// Without a zone in MYNODE the zone words stay zero, as before.
TEST_F(FirstConfig, NoZoneLeavesTheZoneWordsZero) {
    MessageFields m = message({104, 9}, {104, 7}, "Hello\r");
    writeFile("A.PKT",
              buildPacketHeader(header({104, 9}, {104, 1})) + buildMessage(m) + END_MARKER_BYTES);
    std::remove("WAITING.PKT");
    RunResult r = tidemesh("MYNODE 104/1\r\n");
    EXPECT_EQ(r.status, 0);
    std::string packet = readFile("00680007.HUT");
    ASSERT_GE(packet.size(), 58u);
    EXPECT_EQ(packet.substr(25, 33), std::string(33, '\0'));
}

// Test mode ends with a line that says the inbound stays while its mail went out.
TEST_F(FirstConfig, TestModeSaysTheInboundStays) {
    RunResult r = tidemesh("MYNODE 104/1\r\n", {"-T"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "test mode: 1 inbound packet(s) left in place, but their mail was written to "
                     "the outbound: the next run tosses them again and sends it twice\n");
    ASSERT_GE(r.out.size(), 14u);
    EXPECT_EQ(r.out.substr(r.out.size() - 14), "exit_status=0\n");
    EXPECT_EQ(readFile("WAITING.PKT"), kWaiting);
    std::remove("WAITING.PKT");
    RunResult empty = tidemesh("MYNODE 104/1\r\n", {"-T"});
    EXPECT_EQ(empty.err, "");
}

// beckon reads the zone forms, and names the path of a failed flow file as it was written.
TEST(FirstDay, BeckonZonesAndPathsAsWritten) {
    TempDir dir;
    makeDir("out");
    RunResult r = run(BECKON_BIN, {"-C2:250/1", "-N2:250/1.5@fidonet", "-Pout/"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Poll generated for 250/1\nPoll generated for 250/1\n");
    EXPECT_TRUE(exists("out/00FA0001.CLO"));
    EXPECT_TRUE(exists("out/00FA0001.FLO"));
    RunResult missing = run(BECKON_BIN, {"-C104/9", "-Pnowhere/out"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out.substr(0, missing.out.find('\n') + 1),
              "Can't open FLO file (nowhere/out/00680009.CLO), errno=2\r\n");
}

} // namespace

namespace {

// "Everything through the hub", ROUTE 104/1 104/ALL on 104/2, covers the own address: the load
// warns, and mail for 104/2 (a netmail, the BBS's copy of an echo) stays here instead of going
// to the hub, while mail for other nodes of the net is routed as written.
TEST_F(FirstConfig, ARouteOverTheOwnAddressKeepsOwnMailHere) {
    writeFile("AREAFIX.CFG", "LOCAL E 104/1 2\r\n");
    MessageFields mine = message({104, 1}, {104, 2}, "For this system\r");
    mine.subject = "Mine";
    MessageFields other = message({104, 1}, {104, 9}, "For a neighbour\r");
    other.subject = "Other";
    MessageFields echo = message({104, 1}, {104, 2}, "AREA:LOCAL\rAn echo\rSEEN-BY: 104/1\r");
    echo.subject = "Echo";
    writeFile("A.PKT", buildPacket(header({104, 1}, {104, 2}), {mine, other, echo}));
    RunResult r = tidemesh("MYNODE 104/2\r\nROUTE 104/1 104/ALL\r\nNORM 104/1\r\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "TIDEMESH.CFG line 2: ROUTE 104/1 104/ALL covers this system's own address "
                     "104/2; mail for 104/2 and its points is never routed away\n"
                     "tidemesh: 2 packets, 3 messages, 1 echomail copy, 2 netmail, 0 .BAD, 0 "
                     ".SEC, status 0\n");
    // The own address's packet holds the netmail and the echo; the hub's only the neighbour's.
    ParsedPacket own = parsePacket(readFile("00680002.HUT"));
    ASSERT_TRUE(own.whole()) << own.problem;
    std::vector<std::string> subjects;
    for (const MessageFields& m : own.messages)
        subjects.push_back(m.subject);
    EXPECT_EQ(subjects, (std::vector<std::string>{"Mine", "Echo"}));
    ParsedPacket hub = parsePacket(readFile("00680001.OUT"));
    ASSERT_EQ(hub.messages.size(), 1u);
    EXPECT_EQ(hub.messages[0].subject, "Other");
}

} // namespace

namespace {

// A last line without a line end (what printf and many editors leave) is still no line, but
// every program says so, and the Areafix rewrite keeps it as it was; a Ctrl-Z alone at the end
// is DOS's end-of-file mark and passes without a word.
TEST_F(FirstConfig, AnUnterminatedLastLineIsSaidAndNeverLost) {
    writeFile("AREAFIX.CFG", "LOCAL E 104/7 9\r\nSYSOPS E 104/9");
    MessageFields request = message({104, 7}, {104, 1}, "-LOCAL\r");
    request.to = "AreaFix";
    request.subject = "SECRET";
    writeFile("A.PKT", buildPacket(header({104, 7}, {104, 1}), {request}));
    RunResult r = tidemesh("MYNODE 104/1\r\nPASSWORD 104/7 SECRET\r\nOUTPATH out/");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "AREAFIX.CFG: the last line \"SYSOPS E 104/9\" has no line end and is "
                     "ignored; end it with a line end\n"
                     "TIDEMESH.CFG: the last line \"OUTPATH out/\" has no line end and is "
                     "ignored; end it with a line end\n"
                     "tidemesh: 2 packets, 1 message, 0 echomail copies, 0 netmail, 0 .BAD, 0 "
                     ".SEC, status 0\n");
    const std::string areas = readFile("AREAFIX.CFG");
    EXPECT_EQ(areas, "LOCAL        E ^0000  104/9\r\nSYSOPS E 104/9"); // 104/7 left LOCAL

    writeFile("AREAFIX.CFG", "LOCAL E 104/9\r\n\x1A");
    RunResult quiet = tidemesh("MYNODE 104/1\r\n\x1A");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

} // namespace

namespace {

// A malformed AREAFIX.CFG line stops the run with the DOS message, and a line on standard
// error says what is wrong with it.
TEST_F(FirstConfig, AMalformedAreaLineSaysWhy) {
    struct Case {
        const char* areas;
        const char* err;
    } cases[] = {
        {"LOCAL E 104/9\r\n\r\n", "AREAFIX.CFG line 2 is blank: every line names an area (\"TAG E "
                                  "net/node ...\"); remove the blank line\n"},
        {"LOCAL\r\n", "AREAFIX.CFG line 1 \"LOCAL\" has a tag and nothing else: an area line is "
                      "\"TAG E net/node ...\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.areas);
        writeFile("AREAFIX.CFG", c.areas);
        RunResult r = tidemesh("MYNODE 104/1\r\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.rfind("error in format of areafix config file: Line ", 0), 0u) << r.out;
        EXPECT_EQ(r.err, c.err);
    }
}

} // namespace
