// tidemesh with a duplicate base (DUPEBASE): echomail that arrives by a second road, in a packet
// received twice, or again after a stopped run is sent on once; duplicates are kept for the
// sysop or dropped; a toss stopped by a full disk finishes by itself on the next run.
#include "tests/support/packets.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace testsupport;

namespace {

const std::map<std::string, std::string> kClock{{"TIDEWELL_TEST_CLOCK", "1796126400"},
                                                {"TZ", "UTC"}};

// An echomail of ECHO1 as it arrives from 104/`from`, whose SEEN-BY and PATH name the road.
MessageFields echo(int from, const std::string& subject, const std::string& body) {
    MessageFields m =
        message({104, static_cast<std::int16_t>(from)}, {104, 100},
                "AREA:ECHO1\r" + body + "\r--- x\r * Origin: Test (104/9)\rSEEN-BY: 104/9 " +
                    std::to_string(from) + "\r\x01PATH: 104/9 " + std::to_string(from) + "\r");
    m.dateTime = "01 Dec 26  10:00:00";
    m.from = "Ann";
    m.subject = subject;
    return m;
}

std::string packetFrom(int node, const std::vector<MessageFields>& messages) {
    return buildPacket(header({104, static_cast<std::int16_t>(node)}, {104, 100}), messages);
}

class DupesE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        makeDir(dir.file("in"));
        makeDir(dir.file("out"));
        configure("DUPEBASE 1000\r\n");
        writeFile(dir.file("AREAFIX.CFG"), "ECHO1 E 104/1 2 3 5\r\n");
    }
    void configure(const std::string& extra) {
        writeFile(dir.file("TIDEMESH.CFG"),
                  "MYNODE 104/100\r\nINPATH in\\\r\nOUTPATH out\\\r\n" + extra);
    }
    RunResult toss(const std::map<std::string, std::string>& extra = {}) {
        std::map<std::string, std::string> env = kClock;
        env.insert(extra.begin(), extra.end());
        return run(HARNESS_BIN, {"tidemesh"}, dir.path(), env);
    }
    // The subjects each receiver's packet holds, by its file name.
    std::map<std::string, std::vector<std::string>> received() {
        std::map<std::string, std::vector<std::string>> all;
        for (const std::string& name : listDir(dir.file("out"))) {
            ParsedPacket p = parsePacket(readFile(dir.file("out/" + name)));
            EXPECT_TRUE(p.whole()) << name << ": " << p.problem;
            for (const MessageFields& m : p.messages)
                all[name].push_back(m.subject);
        }
        return all;
    }
    TempDir dir;
};

using Subjects = std::vector<std::string>;

TEST_F(DupesE2e, AMessageFromTwoLinksIsSentOnOnceAndTheCopyKept) {
    writeFile(dir.file("in/00000001.PKT"), packetFrom(1, {echo(1, "Hello", "Hello world")}));
    // The same message by another road, and a different one with the same subject.
    writeFile(dir.file("in/00000002.PKT"),
              packetFrom(5, {echo(5, "Hello", "Hello world"), echo(5, "Hello", "Part two")}));
    RunResult r = toss();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "-------Processing File 'in\\00000001.PKT'--------\n"
                     "-------Processing File 'in\\00000002.PKT'--------\n");
    EXPECT_EQ(r.err, "duplicate in ECHO1 from 104/5: \"Hello\" not sent on (DUPES.DUP)\n"
                     "tidemesh: 2 packets, 3 messages, 1 duplicate, 6 echomail copies, 0 "
                     "netmail, 0 .BAD, 0 .SEC, status 0\n");
    std::map<std::string, Subjects> expected{{"00680001.HUT", {"Hello"}},
                                             {"00680002.HUT", {"Hello", "Hello"}},
                                             {"00680003.HUT", {"Hello", "Hello"}},
                                             {"00680005.HUT", {"Hello"}}};
    EXPECT_EQ(received(), expected);
    // The duplicate, as it arrived, in a packet of its own beside the inbound packets.
    ParsedPacket kept = parsePacket(readFile(dir.file("in/DUPES.DUP")));
    ASSERT_TRUE(kept.whole()) << kept.problem;
    ASSERT_EQ(kept.messages.size(), 1u);
    EXPECT_EQ(kept.messages[0], echo(5, "Hello", "Hello world"));

    // The same packets received again (a bundle sent twice): nothing goes out, and the log says
    // so with its DUPE lines.
    writeFile(dir.file("in/00000003.PKT"), packetFrom(1, {echo(1, "Hello", "Hello world")}));
    writeFile(dir.file("in/00000004.PKT"), packetFrom(5, {echo(5, "Hello", "Part two")}));
    r = run(HARNESS_BIN, {"tidemesh", "-L"}, dir.path(), kClock);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(received(), expected);
    std::string log = readFile(dir.file("Tidewell.log"));
    const std::string dupeLine = "DUPE: ECHO1                          ";
    std::size_t first = log.find(dupeLine);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(dupeLine, first + 1), std::string::npos) << log;
    EXPECT_NE(log.find(" ended: 2 packets, 2 messages, 2 duplicates, 0 echomail copies, "),
              std::string::npos)
        << log;
    EXPECT_EQ(parsePacket(readFile(dir.file("in/DUPES.DUP"))).messages.size(), 3u);
}

TEST_F(DupesE2e, DropThrowsDuplicatesAwayAndADamagedBaseStartsAfresh) {
    configure("DUPEBASE 1000 DROP\r\n");
    writeFile(dir.file("in/00000001.PKT"), packetFrom(1, {echo(1, "Hello", "Hello world")}));
    writeFile(dir.file("in/00000002.PKT"), packetFrom(5, {echo(5, "Hello", "Hello world")}));
    RunResult r = toss();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "duplicate in ECHO1 from 104/5: \"Hello\" not sent on (dropped)\n");
    EXPECT_EQ(listDir(dir.file("in")), Subjects{});

    writeFile(dir.file("TIDEMESH.DPB"), "not a base");
    writeFile(dir.file("in/00000003.PKT"), packetFrom(1, {echo(1, "Hello", "Hello world")}));
    r = toss();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "the duplicate base TIDEMESH.DPB is damaged (10 bytes, not a sound base): "
                     "started afresh\n"
                     "tidemesh: 1 packet, 1 message, 3 echomail copies, 0 netmail, 0 .BAD, 0 "
                     ".SEC, status 0\n");
}

// A test run (-T) leaves its packets in place but writes their mail: with the base on, the
// next run does not send that echomail again.
TEST_F(DupesE2e, ATestRunsEchomailIsNotSentAgain) {
    writeFile(dir.file("in/00000001.PKT"), packetFrom(1, {echo(1, "Hello", "Hello world")}));
    RunResult test = run(HARNESS_BIN, {"tidemesh", "-T"}, dir.path(), kClock);
    ASSERT_EQ(test.status, 0) << test.err;
    EXPECT_NE(test.err.find("test mode: 1 inbound packet(s) left in place, but their mail was "
                            "written to the outbound: the next run tosses them again and sends "
                            "their netmail twice (their echomail is in the duplicate base)\n"),
              std::string::npos)
        << test.err;
    ASSERT_EQ(toss().status, 0);
    std::map<std::string, Subjects> expected{
        {"00680002.HUT", {"Hello"}}, {"00680003.HUT", {"Hello"}}, {"00680005.HUT", {"Hello"}}};
    EXPECT_EQ(received(), expected);
}

// A run without the base removes a record a run with it left, rather than cut packets back later.
TEST_F(DupesE2e, ARecordLeftForABaseThatIsTurnedOffIsRemoved) {
    writeFile(dir.file("TIDEMESH.UND"), "TIDEMESH UNDO 1 0\n-1 out/00680002.HUT\n");
    configure("");
    writeFile(dir.file("in/00000001.PKT"), packetFrom(1, {echo(1, "Hello", "Hello world")}));
    RunResult r = toss();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "TIDEMESH.UND is removed: without DUPEBASE an interrupted batch is not taken back, "
              "and the mail it sent may go twice\n");
    EXPECT_FALSE(exists(dir.file("TIDEMESH.UND")));
    EXPECT_EQ(received()["00680002.HUT"], Subjects{"Hello"});
}

// A base that cannot be opened stops the run before anything is tossed: the sysop asked for it.
TEST_F(DupesE2e, ABaseThatCannotBeOpenedStopsTheRunUntouched) {
    makeDir(dir.file("TIDEMESH.DPB"));
    const std::string packet = packetFrom(1, {echo(1, "Hello", "Hello world")});
    writeFile(dir.file("in/00000001.PKT"), packet);
    RunResult r = toss();
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "error opening the duplicate base TIDEMESH.DPB. errno=21 (Is a directory)\n");
    EXPECT_EQ(readFile(dir.file("in/00000001.PKT")), packet);
    EXPECT_EQ(listDir(dir.file("out")), Subjects{});
}

TEST_F(DupesE2e, ABadKeywordStopsTheRun) {
    for (const char* line : {"DUPEBASE\r\n", "DUPEBASE 5\r\n", "DUPEBASE 1000 KEEP\r\n"}) {
        configure(line);
        RunResult r = toss();
        EXPECT_EQ(r.status, 1) << line;
        EXPECT_EQ(r.err.rfind("TIDEMESH.CFG line 4: DUPEBASE ", 0), 0u) << r.err;
    }
}

// A full disk stops the toss in its third packet: with the base on, every packet stays as .PKT
// and what the batch wrote is taken back; the next run, with room again, sends everything once.
TEST_F(DupesE2e, AFullDiskTossFinishesOnTheNextRunWithNothingTwice) {
    for (int p = 1; p <= 3; ++p) {
        std::vector<MessageFields> messages;
        for (int i = 0; i < 20; ++i)
            messages.push_back(echo(1, "M" + std::to_string(p * 100 + i), std::string(900, 'x')));
        writeFile(dir.file("in/0000000" + std::to_string(p) + ".PKT"), packetFrom(1, messages));
    }
    RunResult full = toss({{"TIDEWELL_TEST_FAULTS", "write:6:28:.HUT"}});
    ASSERT_EQ(full.status, 3) << full.out << full.err;
    EXPECT_NE(full.out.find("stays for the next run\n"), std::string::npos) << full.out;
    EXPECT_EQ(listDir(dir.file("in")), (Subjects{"00000001.PKT", "00000002.PKT", "00000003.PKT"}));

    RunResult again = toss();
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(listDir(dir.file("in")), Subjects{});
    for (const auto& [name, subjects] : received()) {
        if (name == "00680001.HUT") continue; // the sender gets nothing back
        EXPECT_EQ(subjects.size(), 60u) << name;
        EXPECT_EQ(std::set<std::string>(subjects.begin(), subjects.end()).size(), 60u) << name;
    }
}

} // namespace
