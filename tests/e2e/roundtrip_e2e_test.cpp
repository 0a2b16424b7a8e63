// The whole round trip through the built programs: echomail from the uplink is tossed by
// tidemesh, imported into the BBS by quaymark -M -U; the sysop answers and writes a netmail with
// tidewwiv post; quaymark -M -P exports both into the hand-over packet (checked byte by byte),
// a second export sends nothing, and tidemesh tosses the BBS's mail on to the linked nodes.
#include "tests/e2e/programs.h"
#include "tests/support/packets.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace e2e;

namespace {

using Lines = std::vector<std::string>;

const char* const kBbs = "status serial=1\n"
                         "sub DEADLTR readsl=100 postsl=100 storage=2 maxmsgs=50\n"
                         "sub FIDONEWS readsl=10 postsl=20 storage=2 maxmsgs=50\n"
                         "sub NETMAIL readsl=10 postsl=20 storage=2 maxmsgs=50\n"
                         "user 1 name=SYSOP sl=255 age=40 scan=0x7\n"
                         "user 2 name=FIDONET sl=100 age=30 scan=0x6\n";

class RoundTripE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* d : {"fido", "fido/inbound", "fido/outbound", "fido/bbs"})
            makeDir(dir.file(d));
        writeFile(dir.file("fido/TIDEMESH.CFG"),
                  "MYNODE 104/100\r\nINPATH inbound\\\r\n"
                  "OUTPATH outbound\\\r\nNORM 104/1\r\nCRASH 104/7\r\n");
        writeFile(dir.file("fido/AREAFIX.CFG"), "FIDONEWS E 104/1 7 100\r\n");
        writeFile(dir.file("bbs.txt"), kBbs);
        auto made = run(kTidewwiv, {"create", dir.file("fido/bbs"), "bbs.txt"}, dir.path());
        ASSERT_EQ(made.status, 0) << made.err;
        writeFile(dir.file("fido/bbs/TWCONFIG.DAT"),
                  "NODE 104/100\r\nUSER 2\r\nAREA FIDONEWS\r\nDEAD 0\r\nTEAR:Quaymark\r\n"
                  "ORIGIN: Round trip BBS (104/100)\r\nINPATH ..\\outbound\\\r\nOUTPATH "
                  "..\\inbound\\\r\n");
    }

    // Echomail of FIDONEWS from the uplink 104/1 into the tosser's inbound.
    void uplinkNews(const std::string& subject, const std::string& text) {
        writeFile(dir.file("news.txt"), text);
        auto made = run(kTidepkt, {"post",          "fido/inbound/00010001.PKT",
                                   "--text-file",   "news.txt",
                                   "--packet-from", "104/1",
                                   "--packet-to",   "104/100",
                                   "--from-node",   "104/1",
                                   "--to-node",     "104/100",
                                   "--from",        "FidoNews",
                                   "--to",          "All",
                                   "--subject",     subject,
                                   "--area",        "FIDONEWS",
                                   "--origin",      "Hub (104/1)",
                                   "--seen-by",     "104/1",
                                   "--path",        "104/1",
                                   "--date",        "01 Dec 26  11:00:00"},
                        dir.path());
        ASSERT_EQ(made.status, 0) << made.err;
    }

    RunResult program(const std::string& name, const Lines& args, const std::string& where) {
        Lines all{name};
        all.insert(all.end(), args.begin(), args.end());
        return run(kHarness, all, dir.file(where), kClock);
    }
    RunResult tidemesh() { return program("tidemesh", {"-V"}, "fido"); }
    RunResult quaymark(const Lines& args) { return program("quaymark", args, "fido/bbs"); }

    void post(const std::string& sub, const std::string& title, const std::string& body,
              const std::string& to) {
        writeFile(dir.file("body.txt"), body);
        auto r = run(kTidewwiv,
                     {"post", dir.file("fido/bbs"), sub, "1", title, dir.file("body.txt"), to},
                     dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
    }

    testsupport::TempDir dir;
};

TEST_F(RoundTripE2e, EchomailInRepliesAndNetmailOut) {
    uplinkNews("News", "The sample net is on the air.\n");
    if (HasFatalFailure()) return;

    // 1. The tosser hands the echo to 104/7 and to the BBS's own address.
    auto toss = tidemesh();
    ASSERT_EQ(toss.status, 0) << toss.out;
    EXPECT_EQ(listDir(dir.file("fido/outbound")), (Lines{"00680007.CUT", "00680064.HUT"}));

    // 2. The BBS imports it; the export right after has nothing to send back.
    auto import = quaymark({"-M", "-U", "-P", "-V"});
    ASSERT_EQ(import.status, 0) << import.out;
    EXPECT_EQ(import.out, "------- Processing file '..\\outbound\\00680064.HUT'--------\n"
                          "*News posted to FIDONEWS\n");
    EXPECT_EQ(listDir(dir.file("fido/outbound")), (Lines{"00680007.CUT"}));
    EXPECT_TRUE(listDir(dir.file("fido/inbound")).empty());

    // 3. The sysop answers and writes a netmail to 104/7.
    post("FIDONEWS", "Re: News", "Thanks, it reached the BBS.\n", "FidoNews");
    post("NETMAIL", "Hello", "A word from the BBS.\nSecond line.\n", "Node Seven @104/7 *CUT");
    if (HasFatalFailure()) return;

    // 4. The export packs both into the hand-over packet.
    auto exported = quaymark({"-M", "-P", "-V"});
    ASSERT_EQ(exported.status, 0) << exported.out << exported.err;
    EXPECT_EQ(exported.out, "   Re: News packed to FIDONEWS at 104/100 (104/100)\n"
                            "   Hello packed to * Net Mail * at @104/7 (104/7)\n");
    EXPECT_EQ(exported.err,
              ""
              "quaymark: 0 packets, 0 messages, 0 posted, 2 exported, 0 .BAD, status 0\n");
    const std::string handOver = readFile(dir.file("fido/inbound/00000000.PKT"));
    ParsedPacket parsed = parsePacket(handOver);
    ASSERT_TRUE(parsed.whole()) << parsed.problem;
    ASSERT_EQ(parsed.messages.size(), 2u);
    // tidewwiv post dates the posts with the real clock; the export turns that date line
    // ("Tue Dec 22 07:34:14 2026") into the FidoNet form ("22 Dec 26  07:34:14").
    for (const MessageFields& m : parsed.messages) {
        const std::string& d = m.dateTime;
        ASSERT_EQ(d.size(), 19u);
        EXPECT_EQ(d.substr(2, 1) + d.substr(6, 1) + d.substr(9, 2) + d.substr(13, 1) +
                      d.substr(16, 1),
                  "    ::")
            << d;
    }
    MessageFields reply = message({104, 100}, {104, 100},
                                  "AREA:FIDONEWS\r\n"
                                  "\r\nThanks, it reached the BBS.\r\n"
                                  "\r\n--- Quaymark\r\n * Origin: Round trip BBS (104/100)\r\n"
                                  "SEEN-BY: 104/100\r\n\r\n");
    reply.dateTime = parsed.messages[0].dateTime;
    reply.to = "FidoNews";
    reply.from = "SYSOP";
    reply.subject = "Re: News";
    MessageFields netmail =
        message({104, 100}, {104, 7}, "\r\nA word from the BBS.\r\nSecond line.\r\n\r\n");
    netmail.dateTime = parsed.messages[1].dateTime;
    netmail.to = "Node Seven";
    netmail.from = "SYSOP";
    netmail.subject = "Hello";
    netmail.attribute = 0x0002;
    EXPECT_EQ(toHex(handOver),
              toHex(buildPacket(header({104, 100}, {104, 100}, 2026, 11, 1, 12, 0, 0),
                                {reply, netmail})));

    // A second export finds nothing new.
    auto again = quaymark({"-M", "-P", "-V"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(readFile(dir.file("fido/inbound/00000000.PKT")), handOver);

    // 5. The tosser sends the reply to the echo's other nodes and the netmail to 104/7.
    auto onward = tidemesh();
    ASSERT_EQ(onward.status, 0) << onward.out;
    EXPECT_EQ(onward.out, "-------Processing File 'inbound\\00000000.PKT'--------\n"
                          "*Re: News matrixed:FIDONEWS\n"
                          "  NETMAIL (Hello) Sent from 104/100.0 to 104/7.0\n");
    EXPECT_TRUE(listDir(dir.file("fido/inbound")).empty());
    EXPECT_EQ(listDir(dir.file("fido/outbound")), (Lines{"00680001.OUT", "00680007.CUT"}));
    ParsedPacket uplink = parsePacket(readFile(dir.file("fido/outbound/00680001.OUT")));
    ASSERT_TRUE(uplink.whole()) << uplink.problem;
    ASSERT_EQ(uplink.messages.size(), 1u);
    EXPECT_EQ(uplink.messages[0].subject, "Re: News");
    EXPECT_EQ(
        uplink.messages[0].text,
        "AREA:FIDONEWS\r\n\r\nThanks, it reached the BBS.\r\n\r\n--- Quaymark\r\n"
        " * Origin: Round trip BBS (104/100)\r\nSEEN-BY: 104/1 7 100\r\n\x01PATH: 104/100\r\n");
    ParsedPacket seven = parsePacket(readFile(dir.file("fido/outbound/00680007.CUT")));
    ASSERT_TRUE(seven.whole()) << seven.problem;
    ASSERT_EQ(seven.messages.size(), 3u); // the news, the reply and the netmail
    EXPECT_EQ(seven.messages[1].subject, "Re: News");
    EXPECT_EQ(seven.messages[2].subject, "Hello");
    EXPECT_EQ(seven.messages[2].dest, (Node{104, 7}));
    EXPECT_NE(seven.messages[2].text.find("\r\nA word from the BBS.\r\nSecond line.\r\n"),
              std::string::npos);
}

// The README's batch file, step by step as it is written (the mailer left out): tidemesh -L,
// quaymark -M -U, quaymark -M -P, tidemesh -L. Replies written while echomail keeps arriving all
// reach the uplink, once each, and none of the uplink's messages goes back to it.
TEST_F(RoundTripE2e, TheReadmesBatchOrderLosesNoLocalReply) {
    std::vector<std::string> uplink;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        uplinkNews("News " + std::to_string(round),
                   "News of round " + std::to_string(round) + ".\n");
        // Replies written before the batch runs, as callers do between two polls.
        for (int n = 1; n <= 3; ++n)
            post("FIDONEWS", "Reply " + std::to_string(round) + "." + std::to_string(n),
                 "A local reply.\n", "FidoNews");
        if (HasFatalFailure()) return;

        for (const auto& [name, where, args] :
             std::vector<std::tuple<std::string, std::string, Lines>>{
                 {"tidemesh", "fido", {"-L"}},
                 {"quaymark", "fido/bbs", {"-M", "-U"}},
                 {"quaymark", "fido/bbs", {"-M", "-P"}},
                 {"tidemesh", "fido", {"-L"}}}) {
            auto r = program(name, args, where);
            ASSERT_EQ(r.status, 0) << name << r.out << r.err;
        }
        auto check = run(kTidewwiv, {"check", dir.file("fido/bbs")}, dir.path());
        EXPECT_EQ(check.status, 0) << check.out;

        // The mailer takes the uplink's packet away.
        const std::string packet = dir.file("fido/outbound/00680001.OUT");
        ASSERT_TRUE(exists(packet)) << testing::PrintToString(listDir(dir.file("fido/outbound")));
        ParsedPacket parsed = parsePacket(readFile(packet));
        ASSERT_TRUE(parsed.whole()) << parsed.problem;
        for (const MessageFields& m : parsed.messages)
            uplink.push_back(m.subject);
        std::remove(packet.c_str());
    }
    std::vector<std::string> expected;
    for (int round = 1; round <= 3; ++round)
        for (int n = 1; n <= 3; ++n)
            expected.push_back("Reply " + std::to_string(round) + "." + std::to_string(n));
    EXPECT_EQ(uplink, expected);
}

} // namespace

namespace {

// An export killed while it writes a packet loses nothing: the next run continues the packet
// after its last complete message and, since the killed run wrote no user record, sends every
// post again; the packet reads cleanly to its end marker.
TEST(ExportKillE2e, KilledExportIsSentAgainIntoAWholePacket) {
    testsupport::TempDir dir;
    writeFile(dir.file("bbs.txt"), "status serial=1\nsub FIDO readsl=10 storage=2 maxmsgs=254\n"
                                   "user 1 name=SYSOP sl=255\nuser 2 name=NODE2 sl=50 scan=0x1\n");
    ASSERT_EQ(run(kTidewwiv, {"create", ".", "bbs.txt"}, dir.path()).status, 0);
    writeFile(dir.file("Q7CONFIG.DAT"), "NODE 104/100\r\nUSER 2,104/2 .OUT\r\nAREA FIDO :ECHO\r\n"
                                        "ORIGIN: Kill test (104/100)\r\nOUTPATH out\\\r\n");
    makeDir(dir.file("out"));
    std::string body;
    while (body.size() < 4000)
        body += "A line of text for the export to pack, again and again.\n";
    writeFile(dir.file("body.txt"), body);
    constexpr int POSTS = 60; // about 250 KB of packet: more than one buffer's worth
    for (int n = 1; n <= POSTS; ++n) {
        auto posted =
            run(kTidewwiv, {"post", ".", "FIDO", "1", "Post " + std::to_string(n), "body.txt"},
                dir.path());
        ASSERT_EQ(posted.status, 0) << posted.err;
    }
    const std::string users = readFile(dir.file("DATA/USER.LST"));

    std::map<std::string, std::string> env = kClock;
    env["TIDEWELL_TEST_FAULTS"] = "kill:0:0:.OUT:200000";
    auto killed = run(kHarness, {"quaymark", "-P"}, dir.path(), env);
    EXPECT_EQ(killed.status, 128 + 9);
    EXPECT_EQ(readFile(dir.file("DATA/USER.LST")), users);
    ParsedPacket cut = parsePacket(readFile(dir.file("out/00680002.OUT")));
    EXPECT_FALSE(cut.whole());
    const std::size_t before = cut.messages.size();
    EXPECT_GT(before, 0u);
    EXPECT_LT(before, static_cast<std::size_t>(POSTS));

    auto again = run(kHarness, {"quaymark", "-P"}, dir.path(), kClock);
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    ParsedPacket whole = parsePacket(readFile(dir.file("out/00680002.OUT")));
    ASSERT_TRUE(whole.whole()) << whole.problem;
    ASSERT_EQ(whole.messages.size(), before + POSTS);
    for (int n = 1; n <= POSTS; ++n)
        EXPECT_EQ(whole.messages[before + static_cast<std::size_t>(n) - 1].subject,
                  "Post " + std::to_string(n));
    EXPECT_NE(readFile(dir.file("DATA/USER.LST")), users);
}

} // namespace
