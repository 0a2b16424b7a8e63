// End-to-end runs of tidemesh over an inbound directory: which packets are tossed, deleted, kept
// or moved aside as .BAD, the console lines of the inbound loop, the switches, the exit status,
// injected open/read/rename failures and damaged packets.
//
// The messages are echomail of a groupmail area, which message processing neither writes nor
// reports, so the console shows exactly the lines of the inbound loop.
#include "tests/support/packets.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using namespace testsupport;
using Lines = std::vector<std::string>;

namespace {

const char* const kAreafixCfg = "LOCALGRP G 104/2\r\n";
const char* const kTidemeshCfg = "MYNODE 104/1\r\n";

// 104/9 to 104/1, 25 Dec 1990 13:05:59.
std::string packetHeader() {
    return buildPacketHeader(header({104, 9}, {104, 1}));
}

// A message from 104/9 to 104/1 in the groupmail area.
std::string message(const std::string& subject = "Hi",
                    const std::string& text = "AREA:LOCALGRP\rHello\r") {
    MessageFields m = testsupport::message({104, 9}, {104, 1}, text);
    m.from = "Bo";
    m.subject = subject;
    return buildMessage(m);
}

std::string goodPacket() {
    return packetHeader() + message() + message("Second") + END_MARKER_BYTES;
}

// What test mode says at its end on standard error when it tossed packets and left them in place.
std::string testModeClosing(int packets) {
    return "test mode: " + std::to_string(packets) +
           " inbound packet(s) left in place, but their mail was written to the outbound: the "
           "next run tosses them again and sends it twice\n";
}

std::string processing(const std::string& name) {
    return "-------Processing File '" + name + "'--------\n";
}

// The lines the inbound loop itself prints, in order (test mode adds trace lines of its own and of
// the other modules; these are the ones that say what happened to each packet).
Lines loopLines(const std::string& out) {
    static const char* const prefixes[] = {"test mode enabled",      "ready to search for PKT",
                                           "-------Processing File", "error opening incoming",
                                           "error reading incoming", "invalid message header ID",
                                           "Error renaming file",    "<<<end of message packet>>>",
                                           "just unlinked",          "exit_status="};
    Lines lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        for (const char* p : prefixes) {
            if (line.rfind(p, 0) == 0) {
                lines.push_back(line);
                break;
            }
        }
    }
    return lines;
}

class TidemeshRun : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile("AREAFIX.CFG", kAreafixCfg);
        writeFile("TIDEMESH.CFG", kTidemeshCfg);
    }
    RunResult tidemesh(const std::vector<std::string>& args = {}) {
        return run(TIDEMESH_BIN, args, dir.path());
    }
    RunResult withFaults(const std::string& faults, std::vector<std::string> args = {}) {
        args.insert(args.begin(), "tidemesh");
        return run(HARNESS_BIN, args, dir.path(), {{"TIDEWELL_TEST_FAULTS", faults}});
    }
    TempDir dir;
};

TEST_F(TidemeshRun, EmptyInbound) {
    RunResult r = tidemesh();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");

    r = tidemesh({"-T"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(loopLines(r.out),
              (Lines{"test mode enabled", "ready to search for PKT files with pattern:*.PKT",
                     "exit_status=0"}));
    EXPECT_EQ(r.out.rfind("test mode enabled\n", 0), 0u);
    ASSERT_GE(r.out.size(), 14u);
    EXPECT_EQ(r.out.substr(r.out.size() - 14), "exit_status=0\n");
}

TEST_F(TidemeshRun, GoodPacketsAreTossedAndDeleted) {
    writeFile("B.PKT", goodPacket());
    writeFile("a.pkt", packetHeader() + END_MARKER_BYTES); // header and end marker only
    writeFile("c.PKT", packetHeader());                    // header only, no end marker
    writeFile("notes.txt", "not a packet");
    RunResult r = tidemesh();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, processing("B.PKT") + processing("a.pkt") + processing("c.PKT"));
    EXPECT_FALSE(exists("B.PKT"));
    EXPECT_FALSE(exists("a.pkt"));
    EXPECT_FALSE(exists("c.PKT"));
    EXPECT_TRUE(exists("notes.txt"));
}

TEST_F(TidemeshRun, BadMessageTypeStopsTheRun) {
    const struct {
        const char* word;
        const char* shown;
    } cases[] = {{"03 00", "3"}, {"01 00", "1"}, {"ff ff", "FFFF"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string bad =
            packetHeader() + message() + hex(c.word) + message() + END_MARKER_BYTES;
        writeFile("1.PKT", goodPacket());
        writeFile("2.PKT", goodPacket());
        writeFile("3.PKT", bad);
        writeFile("4.PKT", goodPacket());
        writeFile("5.pkt", goodPacket());
        RunResult r = tidemesh();
        EXPECT_EQ(r.status, 7);
        EXPECT_EQ(r.out, processing("1.PKT") + processing("2.PKT") + processing("3.PKT") +
                             "invalid message header ID = " + c.shown + "\n");
        EXPECT_FALSE(exists("1.PKT"));
        EXPECT_FALSE(exists("2.PKT"));
        EXPECT_FALSE(exists("3.PKT"));
        EXPECT_EQ(toHex(readFile("3.BAD")), toHex(bad));
        EXPECT_EQ(readFile("4.PKT"), goodPacket());
        EXPECT_EQ(readFile("5.pkt"), goodPacket());
        ::unlink("3.BAD");
        ::unlink("4.PKT");
        ::unlink("5.pkt");
    }
}

TEST_F(TidemeshRun, AnEarlierBadPacketIsNeverReplaced) {
    writeFile("X.BAD", "the first bad packet");
    const std::string bad = packetHeader() + hex("03 00") + END_MARKER_BYTES;
    writeFile("X.PKT", bad);
    RunResult r = tidemesh();
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, processing("X.PKT") + "invalid message header ID = 3\n");
    EXPECT_EQ(r.err, "X.BAD is taken: the packet is kept as X.BA1\n"
                     "tidemesh: 1 packet, 0 messages, 0 echomail copies, 0 netmail, 1 .BAD, 0 "
                     ".SEC, status 7\n");
    EXPECT_EQ(readFile("X.BAD"), "the first bad packet");
    EXPECT_EQ(readFile("X.BA1"), bad);
    EXPECT_FALSE(exists("X.PKT"));
}

TEST_F(TidemeshRun, TestModeLeavesEveryPacketInPlace) {
    writeFile("A.PKT", goodPacket());
    writeFile("B.PKT", packetHeader());
    const std::string bad = packetHeader() + hex("ff ff");
    writeFile("C.PKT", bad);
    writeFile("D.PKT", goodPacket());
    RunResult r = tidemesh({"-T"});
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(loopLines(r.out), (Lines{
                                    "test mode enabled",
                                    "ready to search for PKT files with pattern:*.PKT",
                                    "-------Processing File 'A.PKT'--------",
                                    "<<<end of message packet>>>",
                                    "just unlinked 'A.PKT'",
                                    "-------Processing File 'B.PKT'--------",
                                    "<<<end of message packet>>>",
                                    "just unlinked 'B.PKT'",
                                    "-------Processing File 'C.PKT'--------",
                                    "invalid message header ID = FFFF",
                                    "just unlinked 'C.PKT'",
                                    "exit_status=7",
                                }));
    // The header dump and the message dump, exactly.
    EXPECT_NE(r.out.find(processing("A.PKT") +
                         "orig_node=104/9\n"
                         "dest_node=104/1\n"
                         "packet date=1990/11/25\n"
                         "packet time=13:05:59\n"
                         "baud=0\n"
                         "packet_type=2\n"
                         "product_code=44\n"
                         "ID=2\n"
                         "orig =(104/9)  dest =(104/1)Attr=0Cost=0datetime=25 Dec 90  13:05:59\n"
                         "To:All\n"
                         "From:Bo\n"
                         "Title:Hi\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Title:Second\n"), std::string::npos);
    EXPECT_EQ(readFile("A.PKT"), goodPacket());
    EXPECT_EQ(readFile("B.PKT"), packetHeader());
    EXPECT_EQ(readFile("C.BAD"), bad); // a failing packet is still moved aside
    EXPECT_EQ(readFile("D.PKT"), goodPacket());
}

TEST_F(TidemeshRun, SubjectLimitSeenInTheTrace) {
    writeFile("A.PKT", packetHeader() + message(std::string(72, 'S')) +
                           message(std::string(100000, 'L')) + message("Third") + END_MARKER_BYTES);
    RunResult r = tidemesh({"/t"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Title:" + std::string(60, 'S') + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("Title:" + std::string(60, 'L') + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("Title:Third\n"), std::string::npos);
    EXPECT_EQ(r.out.find(std::string(61, 'S')), std::string::npos);
}

TEST_F(TidemeshRun, Switches) {
    const struct {
        std::vector<std::string> args;
        bool log;
        bool test;
    } cases[] = {
        {{"-l"}, true, false},   {{"/L"}, true, false},
        {{"-Log"}, true, false}, {{"-X"}, false, false},
        {{"L"}, false, false},   {{"Log"}, false, false},
        {{"-"}, false, false},   {{"/"}, false, false},
        {{"-t"}, false, true},   {{"/Test"}, false, true},
        {{"T"}, false, false},   {{"x", "/l", "-e", "-v"}, true, false},
        {{"-1L"}, false, false}, {{"-T", "-L"}, true, true},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& a : c.args)
            label += a + " ";
        SCOPED_TRACE(label);
        ::unlink("Tidewell.log");
        writeFile("A.PKT", goodPacket());
        RunResult r = tidemesh(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(exists("Tidewell.log"), c.log);
        EXPECT_EQ(r.out.rfind("test mode enabled\n", 0) == 0, c.test);
        if (!c.test) {
            EXPECT_EQ(r.out, processing("A.PKT"));
        }
        EXPECT_EQ(exists("A.PKT"), c.test);
        ::unlink("A.PKT");
    }
}

TEST_F(TidemeshRun, InboundPacketThatCannotBeOpened) {
    writeFile("A.PKT", goodPacket());
    writeFile("B.PKT", goodPacket());
    writeFile("C.PKT", goodPacket());
    RunResult r = withFaults("open:1:13:B.PKT");
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.out, processing("A.PKT") + processing("B.PKT") +
                         "error opening incoming file: B.PKT. errno=13\n");
    EXPECT_FALSE(exists("A.PKT"));
    EXPECT_EQ(readFile("B.PKT"), goodPacket()); // stays under its name
    EXPECT_FALSE(exists("B.BAD"));
    EXPECT_EQ(readFile("C.PKT"), goodPacket()); // never looked at
}

TEST_F(TidemeshRun, InboundPacketThatCannotBeRead) {
    // A read error is not the end of the packet: it is kept as .BAD, not deleted.
    writeFile("A.PKT", goodPacket());
    writeFile("B.PKT", goodPacket());
    RunResult r = withFaults("read:1:5:A.PKT");
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.out, processing("A.PKT") +
                         "error reading incoming file: A.PKT. errno=5 (Input/output error)\n");
    EXPECT_EQ(readFile("A.BAD"), goodPacket());
    EXPECT_EQ(readFile("B.PKT"), goodPacket());
}

TEST_F(TidemeshRun, RenameToBadFails) {
    const std::string bad = packetHeader() + hex("03 00");
    writeFile("X.PKT", bad);
    RunResult r = withFaults("rename:1:13:.PKT");
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, processing("X.PKT") + "invalid message header ID = 3\n" +
                         "Error renaming file to .BAD, errno=13\n");
    EXPECT_EQ(readFile("X.PKT"), bad);
    EXPECT_FALSE(exists("X.BAD"));
}

TEST_F(TidemeshRun, LogFileThatCannotBeOpened) {
    writeFile("A.PKT", goodPacket());
    RunResult r = withFaults("open:1:13:Tidewell.log", {"-L"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error opening log file\n");
    EXPECT_EQ(readFile("A.PKT"), goodPacket());

    // A real failure: the log's name is taken by a directory.
    makeDir("Tidewell.log");
    r = tidemesh({"-L"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error opening log file\n");
    EXPECT_EQ(readFile("A.PKT"), goodPacket());
    // Without -L the log is not touched and the packet is tossed.
    r = tidemesh();
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(exists("A.PKT"));
}

// A packet that ends inside a message (its header, a field, or a text without its NUL) is kept as
// .BAD with status 7, and the cut message is not sent on; one that only stops after a complete
// message (no end marker, or one byte of it) is tossed whole. Every damaged packet is read as
// far as it goes.
TEST_F(TidemeshRun, DamagedPacketsAreReadAsFarAsTheyGo) {
    const std::string m = message("Subject", "AREA:LOCALGRP\rSome text\r");
    const std::size_t subjectAt = 14 + 20 + 4 + 3; // header, date, "All", "Bo"
    const std::size_t textAt = subjectAt + 8;
    // Each case with the number of messages the trace shows for it and whether it ends as .BAD.
    const struct {
        const char* name;
        std::string bytes;
        int messages;
        bool bad;
        const char* warning;  // the end of the line on standard error, or nothing
        const char* cut = ""; // the line that says a message was cut
    } cases[] = {
        {"empty", "", 0, false, " is empty (0 bytes): it holds no mail"},
        {"shorter than a header", packetHeader().substr(0, 30), 0, true,
         " is shorter than a packet header (30 bytes); the packet is kept as .BAD"},
        {"header only", packetHeader(), 0, false, nullptr},
        {"end marker missing", packetHeader() + message() + message(), 2, false, nullptr},
        {"one byte of a type word", packetHeader() + message() + hex("02"), 1, false, nullptr},
        {"cut in the message header", packetHeader() + m.substr(0, 9), 1, true, ""},
        {"cut in the subject", packetHeader() + m.substr(0, subjectAt + 3), 1, true, ""},
        {"cut in the text", packetHeader() + m.substr(0, textAt + 6), 1, true, ""},
        {"strings without NUL",
         packetHeader() + hex("02 00 09 00 01 00 68 00 68 00 00 00 00 00") + std::string(300, 'x'),
         1, true, ""},
        {"100 KB subject",
         packetHeader() + message(std::string(100 * 1024, 's')) + END_MARKER_BYTES, 1, false,
         nullptr},
        {"text over 32000",
         packetHeader() + message("Long", "AREA:LOCALGRP\r" + std::string(40000, 't')) + message() +
             END_MARKER_BYTES,
         2, false, nullptr, "message 'Long' from 104/9 cut to 32000 characters (8014 dropped)\n"},
        {"0xFF bytes without any NUL",
         packetHeader() + hex("02 00 ff ff ff ff ff ff ff ff 00 00 ff ff") +
             std::string(500, '\xff'),
         1, true, ""},
    };
    const std::string cutWarning =
        "D.PKT ends inside a message: the messages before it were "
        "tossed, the cut message is not sent on; the packet is kept as .BAD\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string warning;
        if (c.warning) warning = *c.warning ? "D.PKT" + std::string(c.warning) + "\n" : cutWarning;
        writeFile("D.PKT", c.bytes);
        RunResult t = tidemesh({"-T"});
        int dumps = 0;
        for (std::size_t at = 0; (at = t.out.find("\nID=", at)) != std::string::npos; ++at)
            ++dumps;
        EXPECT_EQ(dumps, c.messages);
        if (c.bad) {
            EXPECT_EQ(t.status, 7);
            EXPECT_EQ(loopLines(t.out), (Lines{"test mode enabled",
                                               "ready to search for PKT files with pattern:*.PKT",
                                               "-------Processing File 'D.PKT'--------",
                                               "just unlinked 'D.PKT'", "exit_status=7"}));
            EXPECT_EQ(t.err, warning);
            EXPECT_FALSE(exists("D.PKT"));
            EXPECT_EQ(toHex(readFile("D.BAD")), toHex(c.bytes));
            std::remove("D.BAD");
            continue;
        }
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(loopLines(t.out),
                  (Lines{"test mode enabled", "ready to search for PKT files with pattern:*.PKT",
                         "-------Processing File 'D.PKT'--------", "<<<end of message packet>>>",
                         "just unlinked 'D.PKT'", "exit_status=0"}));
        EXPECT_EQ(t.err, c.cut + warning + testModeClosing(1));
        EXPECT_EQ(toHex(readFile("D.PKT")), toHex(c.bytes));

        RunResult r = tidemesh();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, processing("D.PKT"));
        // Outside test mode the empty packet goes, and the warning says so.
        if (!warning.empty()) warning.insert(warning.size() - 1, " and is deleted");
        const std::string summary = "tidemesh: 1 packet, " + std::to_string(c.messages) +
                                    (c.messages == 1 ? " message" : " messages") +
                                    ", 0 echomail copies, 0 netmail, 0 .BAD, 0 .SEC, status 0\n";
        EXPECT_EQ(r.err, c.cut + warning + summary);
        EXPECT_FALSE(exists("D.PKT"));
        EXPECT_FALSE(exists("D.BAD"));
    }
}

// The messages before the cut one are tossed; the cut one is not sent on, and the packet stays
// as .BAD for the sysop, who can look at it and toss it again once repaired.
TEST_F(TidemeshRun, CutMessageIsNotSentOnButTheOnesBeforeItAre) {
    MessageFields first = testsupport::message({104, 9}, {104, 7}, "First netmail\r");
    first.subject = "one";
    MessageFields second = testsupport::message({104, 9}, {104, 7}, "Second netmail\r");
    second.subject = "two";
    std::string cut = buildMessage(second);
    writeFile("D.PKT", packetHeader() + buildMessage(first) + cut.substr(0, cut.size() - 5));
    RunResult r = tidemesh();
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, processing("D.PKT") + "  NETMAIL (one) Sent from 104/9.0 to 104/7.0\n");
    EXPECT_EQ(r.err, "D.PKT ends inside a message: the messages before it were tossed, the cut "
                     "message is not sent on; the packet is kept as .BAD\n"
                     "tidemesh: 1 packet, 2 messages, 0 echomail copies, 1 netmail, 1 .BAD, 0 "
                     ".SEC, status 7\n");
    EXPECT_TRUE(exists("D.BAD"));
    ParsedPacket out = parsePacket(readFile("00680007.HUT"));
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0].subject, "one");
}

// The inbound path is a plain prefix of the pattern and of every name, resolved without regard to
// case.
TEST_F(TidemeshRun, InboundPathIsAPrefix) {
    makeDir("inbound.dir");
    writeFile("inbound.dir/a.pkt", goodPacket());
    const std::string bad = packetHeader() + hex("03 00");
    writeFile("inbound.dir/B.PKT", bad);
    writeFile("C.PKT", goodPacket()); // not in the inbound directory

    writeFile("TIDEMESH.CFG", std::string(kTidemeshCfg) + "INPATH INBOUND.DIR\\\r\n");
    RunResult t = tidemesh({"-T"});
    EXPECT_EQ(t.status, 7);
    EXPECT_EQ(loopLines(t.out), (Lines{
                                    "test mode enabled",
                                    "ready to search for PKT files with pattern:INBOUND.DIR\\*.PKT",
                                    "-------Processing File 'INBOUND.DIR\\B.PKT'--------",
                                    "invalid message header ID = 3",
                                    "just unlinked 'INBOUND.DIR\\B.PKT'",
                                    "exit_status=7",
                                }));
    // The dot in the directory name is not the packet's extension.
    EXPECT_EQ(listDir("inbound.dir"), (Lines{"B.BAD", "a.pkt"}));

    writeFile("TIDEMESH.CFG", std::string(kTidemeshCfg) + "INPATH Inbound.Dir/\r\n");
    RunResult u = tidemesh();
    EXPECT_EQ(u.status, 0);
    EXPECT_EQ(u.out.substr(0, processing("Inbound.Dir/a.pkt").size()),
              processing("Inbound.Dir/a.pkt"));
    EXPECT_EQ(listDir("inbound.dir"), Lines{"B.BAD"});
    EXPECT_TRUE(exists("C.PKT"));
}

} // namespace
