// Peer check against Debian's crashmail: packets written by its crashwrite tool are tossed
// correctly, and the packets tidemesh writes are tossed by crashmail without complaint.
// Skipped when crashmail is not installed, and failed then in CI (tests/support/peers.h).
#include "tests/support/packets.h"
#include "tests/support/peers.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace testsupport;

namespace {

bool haveCrashmail() {
    return installed("/usr/bin/crashwrite") && installed("/usr/bin/crashmail");
}

class CrashmailPeerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_PEER(haveCrashmail(), "crashmail");
        makeDir(dir.file("in"));
        makeDir(dir.file("out"));
        writeFile(dir.file("TIDEMESH.CFG"), "MYNODE 104/100\r\nINPATH in\\\r\nOUTPATH out\\\r\n");
        writeFile(dir.file("AREAFIX.CFG"), "ECHO1 E 104/1 2 3\r\n");
        writeFile(dir.file("msg.txt"), "Hello world\nSecond line\n");
    }
    // A packet of one echomail in ECHO1 into `into`, from `from` to `to` (with a packet password
    // when one is given).
    void crashwrite(const std::string& from = "1:104/1", const std::string& to = "1:104/100",
                    const std::string& password = "", const std::string& into = "in") {
        std::vector<std::string> args{
            "DIR",      dir.file(into), "FROMADDR", from,   "TOADDR",  to,
            "FROMNAME", "Ann",          "TONAME",   "All",  "SUBJECT", "Hello",
            "AREA",     "ECHO1",        "ORIGIN",   "Test", "TEXT",    dir.file("msg.txt"),
            "NOMSGID"};
        if (!password.empty()) args.insert(args.end(), {"PASSWORD", password});
        RunResult w = run("/usr/bin/crashwrite", args, dir.path());
        ASSERT_EQ(w.status, 0) << w.out << w.err;
    }

    // crashmail playing `aka`, with the echo ECHO1 and the netmail area as *.msg directories
    // below cm/, the packets it tosses in cm/in.
    // With `ourPassword`, crashmail requires it in our packets and gives it in its own; with
    // `otherLink`, crashmail has that second link and exports ECHO1 to it as well.
    // `dupes` replaces the prefs' "DUPEMODE IGNORE" (duplicate checking off).
    void setUpCrashmail(const std::string& aka, const std::string& ourPassword = "",
                        const std::string& otherLink = "",
                        const std::string& dupes = "DUPEMODE IGNORE") {
        for (const char* d :
             {"cm", "cm/in", "cm/out", "cm/tmp", "cm/pkt", "cm/netmail", "cm/bad", "cm/echo1"})
            makeDir(dir.file(d));
        std::string cm = dir.file("cm");
        writeFile(
            dir.file("cm/crashmail.prefs"),
            "SYSOP \"Peer\"\nLOGFILE \"" + cm + "/log\"\nLOGLEVEL 5\nSTATSFILE \"" + cm +
                "/stats\"\n" + dupes + "\nDEFAULTZONE 1\nINBOUND \"" + cm + "/in\"\nOUTBOUND \"" +
                cm + "/out\"\nTEMPDIR \"" + cm + "/tmp\"\nCREATEPKTDIR \"" + cm +
                "/tmp\"\nPACKETDIR \"" + cm + "/pkt\"\nAKA " + aka +
                "\nDOMAIN \"FidoNet\"\n"
                "NODE 1:104/100 \"\" \"" +
                ourPassword + "\"\n" +
                (otherLink.empty() ? "" : "NODE " + otherLink + " \"\" \"\"\n") +
                "NETMAIL \"NETMAIL\" " + aka + " MSG \"" + cm + "/netmail\"\nAREA \"BAD\" " + aka +
                " MSG \"" + cm + "/bad\"\nAREA \"ECHO1\" " + aka + " MSG \"" + cm +
                "/echo1\"\nEXPORT 1:104/100" + (otherLink.empty() ? "" : " " + otherLink) + "\n");
    }
    RunResult tossWithCrashmail() {
        std::string cm = dir.file("cm");
        return run("/usr/bin/crashmail", {"SETTINGS", cm + "/crashmail.prefs", "TOSS"}, cm);
    }
    // crashmail tosses what cm/in holds: `readMessages` messages, none of them bad (the counts
    // end with a space in its log, so 1 does not match 10). Returns its log.
    std::string tossCleanlyWithCrashmail(int readMessages) {
        RunResult r = tossWithCrashmail();
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::string log = readFile(dir.file("cm/log"));
        EXPECT_NE(log.find("Read messages:      " + std::to_string(readMessages) + " "),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Bad messages:      0 "), std::string::npos) << log;
        EXPECT_EQ(listDir(dir.file("cm/bad")).size(), 0u) << log;
        return log;
    }
    TempDir dir;
};

TEST_F(CrashmailPeerTest, PacketFromCrashwriteIsTossed) {
    crashwrite();
    RunResult r = run(TIDEMESH_BIN, {}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(listDir(dir.file("in")).empty());
    EXPECT_EQ(listDir(dir.file("out")), (std::vector<std::string>{"00680002.HUT", "00680003.HUT"}));
    std::string packet = readFile(dir.file("out/00680002.HUT"));
    EXPECT_NE(packet.find(std::string("Hello") + '\0' + "AREA:ECHO1\r\nHello world\rSecond line\r"),
              std::string::npos)
        << toHex(packet);
    const std::string trailer = std::string(" * Origin: Test (1:104/1.0)\r\n") +
                                "SEEN-BY: 104/1 2 3\r\n\x01PATH: 104/100\r\n" + '\0' + '\0' + '\0';
    ASSERT_GE(packet.size(), trailer.size());
    EXPECT_EQ(toHex(packet.substr(packet.size() - trailer.size())), toHex(trailer));
}

TEST_F(CrashmailPeerTest, CrashmailTossesOurPacket) {
    crashwrite();
    ASSERT_EQ(run(TIDEMESH_BIN, {}, dir.path()).status, 0);
    // crashmail plays node 104/2 and tosses the packet we wrote for it into a *.msg area.
    setUpCrashmail("1:104/2");
    writeFile(dir.file("cm/in/00000001.pkt"), readFile(dir.file("out/00680002.HUT")));
    std::string log = tossCleanlyWithCrashmail(1);
    std::vector<std::string> imported = listDir(dir.file("cm/echo1"));
    ASSERT_FALSE(imported.empty()) << log;
    std::string stored = readFile(dir.file("cm/echo1/" + imported.back()));
    EXPECT_NE(stored.find("Hello world\rSecond line\r"), std::string::npos);
}

TEST_F(CrashmailPeerTest, CrashmailTossesWhatTheGatewayExports) {
    // A BBS behind 104/100 serving 104/2: an echomail post and a netmail for the node.
    writeFile(dir.file("bbs.txt"),
              "status serial=1\nsub FIDO readsl=10 storage=2\nsub NETMAIL readsl=10 storage=2\n"
              "user 1 name=SYSOP sl=255\nuser 2 name=NODE2 sl=50 scan=0x3\n");
    ASSERT_EQ(run(TIDEWWIV_BIN, {"create", ".", "bbs.txt"}, dir.path()).status, 0);
    writeFile(dir.file("Q7CONFIG.DAT"), "NODE 104/100\r\nUSER 2,104/2 .OUT\r\nAREA FIDO :ECHO1\r\n"
                                        "ORIGIN: Peer BBS (104/100)\r\nOUTPATH out\\\r\n");
    writeFile(dir.file("echo.txt"), "Hello from the BBS\nSecond line\n");
    writeFile(dir.file("mail.txt"), "Just for you\n");
    // WWIV takes titles of 80 characters and "To:" names as long; the packed message carries
    // at most 71 and 35 of them, or crashmail would refuse the whole packet.
    const std::string title(80, 'T');
    ASSERT_EQ(run(TIDEWWIV_BIN, {"post", ".", "FIDO", "1", title, "echo.txt", std::string(60, 'R')},
                  dir.path())
                  .status,
              0);
    ASSERT_EQ(run(TIDEWWIV_BIN,
                  {"post", ".", "NETMAIL", "1", "Private", "mail.txt", "Peer @104/2 *P"},
                  dir.path())
                  .status,
              0);
    RunResult exported = run(QUAYMARK_BIN, {"-P"}, dir.path());
    ASSERT_EQ(exported.status, 0) << exported.out << exported.err;
    ASSERT_EQ(listDir(dir.file("out")), (std::vector<std::string>{"00680002.OUT"}));

    setUpCrashmail("1:104/2");
    writeFile(dir.file("cm/in/00000001.pkt"), readFile(dir.file("out/00680002.OUT")));
    std::string log = tossCleanlyWithCrashmail(2);
    std::vector<std::string> echo = listDir(dir.file("cm/echo1"));
    ASSERT_FALSE(echo.empty()) << log;
    std::string stored = readFile(dir.file("cm/echo1/" + echo.back()));
    EXPECT_NE(stored.find("Hello from the BBS\r\nSecond line\r\n"), std::string::npos)
        << toHex(stored);
    EXPECT_NE(stored.find(" * Origin: Peer BBS (104/100)"), std::string::npos);
    EXPECT_EQ(stored.substr(36, 35), std::string(35, 'R')); // the *.msg to-name field
    EXPECT_EQ(stored.substr(72, 71), std::string(71, 'T')); // its subject field
    std::vector<std::string> netmail = listDir(dir.file("cm/netmail"));
    ASSERT_FALSE(netmail.empty()) << log;
    std::string mail = readFile(dir.file("cm/netmail/" + netmail.back()));
    EXPECT_NE(mail.find("Just for you"), std::string::npos) << toHex(mail);
    EXPECT_NE(mail.find("Peer"), std::string::npos);
    // The *.msg attribute word (offset 186) carries the private bit of the "*P" marker.
    ASSERT_GE(mail.size(), 190u);
    EXPECT_EQ(mail[186] & 0x01, 0x01);
}

} // namespace

namespace {

// The packet password: a crashmail link that requires one tosses our packets only when they
// carry it, and what it sends us carries it too (in its own case).
TEST_F(CrashmailPeerTest, APasswordedLinkTossesOurPacketsAndItsForwardedCopyKeepsItsSeenBy) {
    setUpCrashmail("1:104/2", "SeCrEt", "1:104/9");
    const std::string cm = dir.file("cm");
    // Without the password crashmail refuses our packet.
    crashwrite();
    ASSERT_EQ(run(TIDEMESH_BIN, {}, dir.path()).status, 0);
    writeFile(dir.file("cm/in/00000001.pkt"), readFile(dir.file("out/00680002.HUT")));
    tossWithCrashmail();
    EXPECT_TRUE(exists(dir.file("cm/in/00000001.pkt.bad"))) << readFile(dir.file("cm/log"));
    std::remove(dir.file("cm/in/00000001.pkt.bad").c_str());
    std::remove(dir.file("out/00680002.HUT").c_str());
    std::remove(dir.file("out/00680003.HUT").c_str());

    // With it, the header carries it at offset 26 and crashmail tosses the packet.
    writeFile(dir.file("TIDEMESH.CFG"),
              "MYNODE 104/100\r\nINPATH in\\\r\nOUTPATH out\\\r\nPKTPASSWORD 104/2 secret\r\n");
    crashwrite();
    ASSERT_EQ(run(TIDEMESH_BIN, {}, dir.path()).status, 0);
    std::string ours = readFile(dir.file("out/00680002.HUT"));
    ASSERT_GT(ours.size(), 58u);
    EXPECT_EQ(toHex(ours.substr(25, 10)), toHex(std::string("\0secret\0\0\0", 10)));
    EXPECT_EQ(ours.substr(35, 23), std::string(23, '\0'));
    EXPECT_EQ(readFile(dir.file("out/00680003.HUT")).substr(25, 33), std::string(33, '\0'));
    writeFile(dir.file("cm/in/00000001.pkt"), ours);
    std::string log = tossCleanlyWithCrashmail(1);
    EXPECT_FALSE(exists(dir.file("cm/in/00000001.pkt.bad"))) << log;
    EXPECT_EQ(listDir(dir.file("cm/echo1")).size(), 1u) << log;

    // crashmail forwarded our message to 104/9; where it took out our SEEN-BY and PATH lines it
    // left their LFs. A tidemesh at 104/9 tosses that copy: every SEEN-BY entry is kept, so
    // 104/3, which had it from us, gets no second copy, and the new downlink 104/33 gets one.
    std::vector<std::string> forwarded = listDir(dir.file("cm/pkt"));
    ASSERT_EQ(forwarded.size(), 1u) << log;
    std::string copy = readFile(dir.file("cm/pkt/" + forwarded[0]));
    std::remove(dir.file("cm/pkt/" + forwarded[0]).c_str());
    ASSERT_NE(copy.find(")\r\n\n\nSEEN-BY: "), std::string::npos) << toHex(copy);
    for (const char* d : {"n9", "n9/in", "n9/out"})
        makeDir(dir.file(d));
    writeFile(dir.file("n9/TIDEMESH.CFG"), "MYNODE 104/9\r\nINPATH in/\r\nOUTPATH out/\r\n");
    writeFile(dir.file("n9/AREAFIX.CFG"), "ECHO1 E 104/2 3 33\r\n");
    writeFile(dir.file("n9/in/" + forwarded[0]), copy);
    RunResult at9 = run(TIDEMESH_BIN, {}, dir.file("n9"));
    ASSERT_EQ(at9.status, 0) << at9.out << at9.err;
    EXPECT_EQ(listDir(dir.file("n9/out")), std::vector<std::string>{"00680021.HUT"});
    std::string out = readFile(dir.file("n9/out/00680021.HUT"));
    EXPECT_NE(out.find(" * Origin: Test (1:104/1.0)\r\nSEEN-BY: 104/1 2 3 9 33 100\r\n\x01PATH: "
                       "104/100 2 9\r\n"),
              std::string::npos)
        << toHex(out);
    EXPECT_EQ(out.find("SEEN-BY", out.find("SEEN-BY") + 1), std::string::npos) << toHex(out);
    EXPECT_EQ(out.find("\n\n"), std::string::npos) << toHex(out);

    // What crashmail sends us carries its password in its own case, and is tossed.
    makeDir(dir.file("cm9"));
    crashwrite("1:104/9", "1:104/2", "", "cm9");
    for (const std::string& name : listDir(dir.file("cm9")))
        writeFile(dir.file("cm/in/" + name), readFile(dir.file("cm9/" + name)));
    tossWithCrashmail();
    forwarded = listDir(dir.file("cm/pkt"));
    ASSERT_EQ(forwarded.size(), 1u) << readFile(dir.file("cm/log"));
    copy = readFile(dir.file("cm/pkt/" + forwarded[0]));
    EXPECT_EQ(copy.substr(26, 8), std::string("SeCrEt\0\0", 8));
    writeFile(dir.file("in/" + forwarded[0]), copy);
    std::remove(dir.file("out/00680003.HUT").c_str());
    RunResult r = run(TIDEMESH_BIN, {}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, ""
                     "tidemesh: 1 packet, 1 message, 2 echomail copies, 0 netmail, 0 .BAD, 0 "
                     ".SEC, status 0\n");
    EXPECT_TRUE(listDir(dir.file("in")).empty());
    EXPECT_TRUE(exists(dir.file("out/00680003.HUT")));
}

// Inbound packets from a node with a packet password must carry it (in any case); one that
// does not is moved aside as .SEC with a message naming the node, and the run goes on.
TEST_F(CrashmailPeerTest, InboundPacketPasswords) {
    writeFile(dir.file("TIDEMESH.CFG"), "MYNODE 104/100\r\nINPATH in\\\r\nOUTPATH out\\\r\n"
                                        "PKTPASSWORD 104/2 secret\r\n");
    struct Case {
        const char* name;
        const char* from;
        const char* password;
        bool tossed;
    } cases[] = {
        {"missing", "1:104/2", "", false},
        {"wrong", "1:104/2", "secrets", false},
        {"right", "1:104/2", "secret", true},
        {"other case", "1:104/2", "SECRET", true},
        {"node without one", "1:104/1", "whatever", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        crashwrite(c.from, "1:104/100", c.password);
        std::vector<std::string> inbound = listDir(dir.file("in"));
        ASSERT_EQ(inbound.size(), 1u);
        std::string packet = readFile(dir.file("in/" + inbound[0]));
        RunResult r = run(TIDEMESH_BIN, {}, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "-------Processing File 'in\\" + inbound[0] + "'--------\n");
        if (c.tossed) {
            EXPECT_EQ(r.err, ""
                             "tidemesh: 1 packet, 1 message, 2 echomail copies, 0 netmail, 0 "
                             ".BAD, 0 .SEC, status 0\n");
            EXPECT_TRUE(listDir(dir.file("in")).empty());
            EXPECT_FALSE(listDir(dir.file("out")).empty());
        } else {
            std::string aside = inbound[0].substr(0, inbound[0].size() - 3) + "SEC";
            EXPECT_EQ(listDir(dir.file("in")), std::vector<std::string>{aside});
            EXPECT_EQ(readFile(dir.file("in/" + aside)), packet);
            EXPECT_TRUE(listDir(dir.file("out")).empty());
            EXPECT_NE(r.err.find("from 104/2: "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("moved aside as in\\" + aside), std::string::npos) << r.err;
            std::remove(dir.file("in/" + aside).c_str());
        }
        for (const std::string& f : listDir(dir.file("out")))
            std::remove(dir.file("out/" + f).c_str());
    }
}

} // namespace

namespace {

// Names as long as a packet may bring (here 40 characters) are cut to the 35 that FidoNet's
// fields hold when tidemesh writes the message on, so crashmail takes the packet.
TEST_F(CrashmailPeerTest, ALongNameReachesCrashmailCutTo35) {
    const std::string from(40, 'F'), to = "Somebody With A Name Of Forty Chars!";
    MessageFields m = message({104, 1}, {104, 100}, "AREA:ECHO1\rHello world\rSEEN-BY: 104/1\r");
    m.from = from;
    m.to = to;
    writeFile(dir.file("in/00000001.PKT"), buildPacket(header({104, 1}, {104, 100}), {m}));
    ASSERT_EQ(run(TIDEMESH_BIN, {}, dir.path()).status, 0);
    ParsedPacket ours = parsePacket(readFile(dir.file("out/00680002.HUT")));
    ASSERT_TRUE(ours.whole()) << ours.problem;
    ASSERT_EQ(ours.messages.size(), 1u);
    EXPECT_EQ(ours.messages[0].from, from.substr(0, 35));
    EXPECT_EQ(ours.messages[0].to, to.substr(0, 35));

    setUpCrashmail("1:104/2");
    writeFile(dir.file("cm/in/00000001.pkt"), readFile(dir.file("out/00680002.HUT")));
    tossCleanlyWithCrashmail(1);
    EXPECT_FALSE(listDir(dir.file("cm/echo1")).empty());
}

// With MSGID the gateway's messages carry an identity of their own: crashmail, with its
// duplicate check on, keeps one copy of an export it is fed twice.
TEST_F(CrashmailPeerTest, CrashmailDropsAnExportSentTwiceByItsMsgid) {
    writeFile(dir.file("bbs.txt"), "status serial=1\nsub FIDO readsl=10 storage=2 maxmsgs=50\n"
                                   "user 1 name=SYSOP sl=255\nuser 2 name=NODE2 sl=50 scan=0x1\n");
    ASSERT_EQ(run(TIDEWWIV_BIN, {"create", ".", "bbs.txt"}, dir.path()).status, 0);
    writeFile(dir.file("Q7CONFIG.DAT"),
              "NODE 1:104/100\r\nUSER 2,104/2 .OUT\r\nAREA FIDO :ECHO1\r\n"
              "MSGID\r\nORIGIN: Peer BBS (104/100)\r\nOUTPATH out\\\r\n");
    writeFile(dir.file("echo.txt"), "Hello from the BBS\n");
    ASSERT_EQ(run(TIDEWWIV_BIN, {"post", ".", "FIDO", "1", "Once", "echo.txt"}, dir.path()).status,
              0);
    const std::string users = readFile(dir.file("DATA/USER.LST"));
    ASSERT_EQ(run(QUAYMARK_BIN, {"-P"}, dir.path()).status, 0);
    const std::string first = readFile(dir.file("out/00680002.OUT"));
    // The same post exported again, as after a restored USER.LST.
    ::unlink(dir.file("out/00680002.OUT").c_str());
    writeFile(dir.file("DATA/USER.LST"), users);
    ASSERT_EQ(run(QUAYMARK_BIN, {"-P"}, dir.path()).status, 0);
    const std::string second = readFile(dir.file("out/00680002.OUT"));
    EXPECT_NE(first.find("\x01MSGID: 1:104/100 00000001\r"), std::string::npos);

    setUpCrashmail("1:104/2", "", "",
                   "DUPEFILE \"" + dir.file("cm/dupes") + "\" 1000\nDUPEMODE KILL");
    writeFile(dir.file("cm/in/00000001.pkt"), first);
    writeFile(dir.file("cm/in/00000002.pkt"), second);
    RunResult r = tossWithCrashmail();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(listDir(dir.file("cm/echo1")).size(), 1u) << readFile(dir.file("cm/log"));
}

} // namespace
