// Peer check against Debian's crashmail: packets written by its crashwrite tool are tossed
// correctly, and the packets tidemesh writes are tossed by crashmail without complaint.
// Skipped when crashmail is not installed (.ci/run installs it).
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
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
    // A packet of one echomail in ECHO1 into `into`, from `from` to `to` (with a packet password
    // when one is given).
    void crashwrite(const std::string& from = "1:104/1", const std::string& to = "1:104/100",
                    const std::string& password = "", const std::string& into = "in") {
        std::vector<std::string> args{"DIR", dir.file(into), "FROMADDR", from, "TOADDR", to,
                                      "FROMNAME", "Ann", "TONAME", "All", "SUBJECT", "Hello",
                                      "AREA", "ECHO1", "ORIGIN", "Test", "TEXT",
                                      dir.file("msg.txt"), "NOMSGID"};
        if (!password.empty()) args.insert(args.end(), {"PASSWORD", password});
        RunResult w = run("/usr/bin/crashwrite", args, dir.path());
        ASSERT_EQ(w.status, 0) << w.out << w.err;
    }
    // crashmail as node 104/2 in cm/, linked to us (with `ourPassword` as the packet password
    // it requires of us and gives us) and to 104/9, ECHO1 exported to both.
    std::string setUpCrashmail(const std::string& ourPassword = "") {
        for (const char* d : {"cm", "cm/in", "cm/out", "cm/tmp", "cm/pkt", "cm/netmail", "cm/bad",
                              "cm/echo1"})
            makeDir(dir.file(d));
        std::string cm = dir.file("cm");
        writeFile(dir.file("cm/crashmail.prefs"),
                  "SYSOP \"Peer\"\nLOGFILE \"" + cm + "/log\"\nLOGLEVEL 5\nSTATSFILE \"" + cm +
                      "/stats\"\nDUPEMODE IGNORE\nDEFAULTZONE 1\nINBOUND \"" + cm +
                      "/in\"\nOUTBOUND \"" + cm + "/out\"\nTEMPDIR \"" + cm +
                      "/tmp\"\nCREATEPKTDIR \"" + cm + "/tmp\"\nPACKETDIR \"" + cm +
                      "/pkt\"\nAKA 1:104/2\nDOMAIN \"FidoNet\"\nNODE 1:104/100 \"\" \"" +
                      ourPassword + "\"\nNODE 1:104/9 \"\" \"\"\nNETMAIL \"NETMAIL\" 1:104/2 MSG \"" + cm +
                      "/netmail\"\nAREA \"BAD\" 1:104/2 MSG \"" + cm +
                      "/bad\"\nAREA \"ECHO1\" 1:104/2 MSG \"" + cm + "/echo1\"\nEXPORT 1:104/100 1:104/9\n");
        return cm;
    }
    RunResult crashmailToss(const std::string& cm) {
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
    std::string cm = setUpCrashmail();
    writeFile(dir.file("cm/in/00000001.pkt"), readFile(dir.file("out/00680002.HUT")));
    RunResult r = crashmailToss(cm);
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

} // namespace

namespace {

// The packet password: a crashmail link that requires one tosses our packets only when they
// carry it, and what it sends us carries it too (in its own case).
TEST_F(CrashmailPeerTest, APasswordedLinkTossesOurPacketsAndItsForwardedCopyKeepsItsSeenBy) {
    std::string cm = setUpCrashmail("SeCrEt");
    // Without the password crashmail refuses our packet.
    crashwrite();
    ASSERT_EQ(run(TIDEMESH_BIN, {}, dir.path()).status, 0);
    writeFile(dir.file("cm/in/00000001.pkt"), readFile(dir.file("out/00680002.HUT")));
    crashmailToss(cm);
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
    RunResult toss = crashmailToss(cm);
    std::string log = readFile(dir.file("cm/log"));
    EXPECT_NE(log.find("Bad messages:      0"), std::string::npos) << log;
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
    for (const char* d : {"n9", "n9/in", "n9/out"}) makeDir(dir.file(d));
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
    crashmailToss(cm);
    forwarded = listDir(dir.file("cm/pkt"));
    ASSERT_EQ(forwarded.size(), 1u) << readFile(dir.file("cm/log"));
    copy = readFile(dir.file("cm/pkt/" + forwarded[0]));
    EXPECT_EQ(copy.substr(26, 8), std::string("SeCrEt\0\0", 8));
    writeFile(dir.file("in/" + forwarded[0]), copy);
    std::remove(dir.file("out/00680003.HUT").c_str());
    RunResult r = run(TIDEMESH_BIN, {}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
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
        {"missing", "1:104/2", "", false},     {"wrong", "1:104/2", "secrets", false},
        {"right", "1:104/2", "secret", true},  {"other case", "1:104/2", "SECRET", true},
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
            EXPECT_EQ(r.err, "");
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
        for (const std::string& f : listDir(dir.file("out"))) std::remove(dir.file("out/" + f).c_str());
    }
}

} // namespace
