// Peer check against Debian's crashmail: packets written by its crashwrite tool are tossed
// correctly, and the packets tidemesh writes are tossed by crashmail without complaint.
// Skipped when crashmail is not installed (.ci/run installs it).
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace testsupport;

namespace {

bool haveCrashmail() {
    return exists("/usr/bin/crashwrite") && exists("/usr/bin/crashmail");
}

class CrashmailPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveCrashmail()) GTEST_SKIP() << "crashmail is not installed";
        makeDir(dir.file("in"));
        makeDir(dir.file("out"));
        writeFile(dir.file("TIDEMESH.CFG"), "MYNODE 104/100\r\nINPATH in\\\r\nOUTPATH out\\\r\n");
        writeFile(dir.file("AREAFIX.CFG"), "ECHO1 E 104/1 2 3\r\n");
        writeFile(dir.file("msg.txt"), "Hello world\nSecond line\n");
    }
    void crashwrite() {
        RunResult w = run("/usr/bin/crashwrite",
                          {"DIR", dir.file("in"), "FROMADDR", "1:104/1", "TOADDR", "1:104/100",
                           "FROMNAME", "Ann", "TONAME", "All", "SUBJECT", "Hello", "AREA", "ECHO1",
                           "ORIGIN", "Test", "TEXT", dir.file("msg.txt"), "NOMSGID"},
                          dir.path());
        ASSERT_EQ(w.status, 0) << w.out << w.err;
    }
    // crashmail playing `aka`, with the echo ECHO1 and the netmail area as *.msg directories
    // below cm/, the packets it tosses in cm/in.
    void setUpCrashmail(const std::string& aka) {
        for (const char* d : {"cm", "cm/in", "cm/out", "cm/tmp", "cm/pkt", "cm/netmail", "cm/bad", "cm/echo1"})
            makeDir(dir.file(d));
        std::string cm = dir.file("cm");
        writeFile(dir.file("cm/crashmail.prefs"),
                  "SYSOP \"Peer\"\nLOGFILE \"" + cm + "/log\"\nLOGLEVEL 5\nSTATSFILE \"" + cm +
                      "/stats\"\nDUPEMODE IGNORE\nDEFAULTZONE 1\nINBOUND \"" + cm + "/in\"\nOUTBOUND \"" +
                      cm + "/out\"\nTEMPDIR \"" + cm + "/tmp\"\nCREATEPKTDIR \"" + cm +
                      "/tmp\"\nPACKETDIR \"" + cm + "/pkt\"\nAKA " + aka + "\nDOMAIN \"FidoNet\"\n"
                      "NODE 1:104/100 \"\" \"\"\nNETMAIL \"NETMAIL\" " + aka + " MSG \"" + cm +
                      "/netmail\"\nAREA \"BAD\" " + aka + " MSG \"" + cm + "/bad\"\nAREA \"ECHO1\" " + aka +
                      " MSG \"" + cm + "/echo1\"\nEXPORT 1:104/100\n");
    }
    RunResult tossWithCrashmail() {
        std::string cm = dir.file("cm");
        return run("/usr/bin/crashmail", {"SETTINGS", cm + "/crashmail.prefs", "TOSS"}, cm);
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
    RunResult r = tossWithCrashmail();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string log = readFile(dir.file("cm/log"));
    EXPECT_NE(log.find("Read messages:      1"), std::string::npos) << log;
    EXPECT_NE(log.find("Bad messages:      0"), std::string::npos) << log;
    EXPECT_EQ(listDir(dir.file("cm/bad")).size(), 0u) << log;
    std::vector<std::string> imported = listDir(dir.file("cm/echo1"));
    ASSERT_FALSE(imported.empty()) << log;
    std::string stored = readFile(dir.file("cm/echo1/" + imported.back()));
    EXPECT_NE(stored.find("Hello world\rSecond line\r"), std::string::npos);
}

TEST_F(CrashmailPeerTest, CrashmailTossesWhatTheGatewayExports) {
    // A BBS behind 104/100 serving 104/2: an echomail post and a netmail for the node.
    writeFile(dir.file("bbs.txt"), "status serial=1\nsub FIDO readsl=10 storage=2\nsub NETMAIL readsl=10 storage=2\n"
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
                  dir.path()).status, 0);
    ASSERT_EQ(run(TIDEWWIV_BIN, {"post", ".", "NETMAIL", "1", "Private", "mail.txt", "Peer @104/2 *P"},
                  dir.path()).status, 0);
    RunResult exported = run(QUAYMARK_BIN, {"-P"}, dir.path());
    ASSERT_EQ(exported.status, 0) << exported.out << exported.err;
    ASSERT_EQ(listDir(dir.file("out")), (std::vector<std::string>{"00680002.OUT"}));

    setUpCrashmail("1:104/2");
    writeFile(dir.file("cm/in/00000001.pkt"), readFile(dir.file("out/00680002.OUT")));
    RunResult r = tossWithCrashmail();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string log = readFile(dir.file("cm/log"));
    EXPECT_NE(log.find("Read messages:      2"), std::string::npos) << log;
    EXPECT_NE(log.find("Bad messages:      0"), std::string::npos) << log;
    EXPECT_EQ(listDir(dir.file("cm/bad")).size(), 0u) << log;
    std::vector<std::string> echo = listDir(dir.file("cm/echo1"));
    ASSERT_FALSE(echo.empty()) << log;
    std::string stored = readFile(dir.file("cm/echo1/" + echo.back()));
    EXPECT_NE(stored.find("Hello from the BBS\r\nSecond line\r\n"), std::string::npos) << toHex(stored);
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
