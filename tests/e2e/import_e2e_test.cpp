// The import as a sysop runs it: packets tossed by tidemesh for the BBS's address, imported by
// quaymark -U -M into a WWIV installation made by tidewwiv, read back through the storage layer;
// and a gateway killed during an import and run again.
#include "platform/bytes.h"
#include "tests/support/testsupport.h"
#include "wwiv/msgbase.h"
#include "wwiv/records.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>

#include <map>
#include <set>

using namespace testsupport;

namespace {

const std::string TIDEPKT = std::string(TOOLS_BIN_DIR) + "/tidepkt";
const std::string TIDEWWIV = std::string(TOOLS_BIN_DIR) + "/tidewwiv";

// The BBS: the dead-letter sub, two echo subs, the sysop and the uplink's user.
const char* const BBS = "system number=1\n"
                        "status serial=1000\n"
                        "sub DEADLET name=\"Dead letters\" readsl=10 postsl=20 maxmsgs=100 storage=2\n"
                        "sub FIDONEWS name=\"FidoNews\" readsl=10 postsl=20 maxmsgs=100 storage=2 nettype=12\n"
                        "sub SYSOPS name=\"Sysops\" readsl=10 postsl=20 maxmsgs=100 storage=2\n"
                        "user 1 name=SYSOP sl=255 age=40 scan=0x7\n"
                        "user 2 name=UPLINK sl=50 age=30 scan=0x7 posts=5 lastread=1:7\n";

class ImportE2e : public ::testing::Test {
protected:
    ImportE2e() {
        for (const char* d : {"inbound", "outbound", "arcmail"}) makeDir(dir.file(d));
        writeFile(dir.file("bbs.txt"), BBS);
        RunResult made = run(TIDEWWIV, {"create", ".", "bbs.txt"}, dir.path());
        EXPECT_EQ(made.status, 0) << made.err;
        writeFile(dir.file("TIDEMESH.CFG"),
                  "MYNODE 104/100\r\nINPATH inbound\\\r\nOUTPATH outbound\\\r\nARCPATH arcmail\\\r\n");
        writeFile(dir.file("AREAFIX.CFG"), "FIDONEWS E 104/1 100\r\nSYSOPS E 104/1 100\r\n"
                                           "SAFETY E 104/1 100\r\n");
        writeFile(dir.file("TWCONFIG.DAT"), "NODE 104/100\r\nUSER 2\r\nDEAD 0\r\n"
                                            "AREA FIDONEWS\r\nAREA SYSOPS^3 :SYSOPS\r\n"
                                            "INPATH outbound\\\r\n");
    }

    void post(const std::vector<std::string>& options, const std::string& text) {
        writeFile(dir.file("text"), text);
        std::vector<std::string> args{"post", "inbound/00010001.PKT", "--packet-from", "104/1",
                                      "--packet-to", "104/100", "--text-file", "text"};
        args.insert(args.end(), options.begin(), options.end());
        RunResult r = run(TIDEPKT, args, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
    }

    wwiv::MessageBase base() {
        wwiv::MessageBase b;
        b.dataDir = "DATA\\";
        b.messageDir = "MSGS\\";
        return b;
    }

    std::vector<wwiv::WwivPostHeader> posts(int sub, const std::string& name) {
        wwiv::MessageBase b = base();
        EXPECT_EQ(wwiv::loadSub(b, static_cast<std::int16_t>(sub), name), wwiv::StorageResult::Ok);
        return {b.sub.posts.begin() + 1, b.sub.posts.begin() + 1 + b.sub.postCount};
    }

    std::string text(const std::string& name, const wwiv::WwivPostHeader& p) {
        wwiv::MessageBase b = base();
        std::string t;
        EXPECT_EQ(wwiv::readMessageText(b, p.text(), name, t), wwiv::StorageResult::Ok);
        return t;
    }

    template <typename Record>
    Record record(const std::string& path, std::size_t offset = 0) {
        std::string bytes = readFile(dir.file(path));
        Record r;
        if (bytes.size() >= offset)
            r.assign(reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset,
                     std::min(bytes.size() - offset, Record::SIZE));
        return r;
    }

    TempDir dir;
};

TEST_F(ImportE2e, TossedEchomailAndNetmailLandInTheirSubs) {
    post({"--from-node", "104/1", "--to-node", "104/100", "--from", "FidoNews", "--to", "All",
          "--subject", "FidoNews 43-51", "--area", "FIDONEWS", "--date", "01 Dec 26  10:00:00",
          "--kludge", "MSGID: 104/1 12345678", "--origin", "FidoNews hub (104/1)", "--seen-by",
          "104/1", "--path", "104/1"},
         "First line.\nSecond line.\n");
    post({"--from-node", "104/1", "--to-node", "104/100", "--from", "Hub Sysop", "--to", "All",
          "--subject", "Sysop meeting", "--area", "SYSOPS", "--date", "01 Dec 26  10:01:00",
          "--origin", "Uplink (104/1)", "--seen-by", "104/1", "--path", "104/1"},
         "Friday at eight.\n");
    post({"--from-node", "104/1", "--to-node", "104/100", "--from", "Safety Officer", "--to",
          "All", "--subject", "Smoke detectors", "--area", "SAFETY", "--date",
          "01 Dec 26  10:02:00"},
         "Check them.\n");
    post({"--from-node", "104/1", "--to-node", "104/100", "--from", "Hub Sysop", "--to", "Sysop",
          "--subject", "Feed is up", "--attr", "0x0001", "--date", "01 Dec 26  10:03:00"},
         "Your feed is up.\n");

    RunResult toss = run(TIDEMESH_BIN, {}, dir.path());
    ASSERT_EQ(toss.status, 0) << toss.out;
    ASSERT_EQ(listDir(dir.file("outbound")), std::vector<std::string>{"00680064.HUT"});

    RunResult imported = run(QUAYMARK_BIN, {"-U", "-M", "-V"}, dir.path());
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, "------- Processing file 'outbound\\00680064.HUT'--------\n"
                            "*FidoNews 43-51 posted to FIDONEWS\n"
                            "*Sysop meeting posted to SYSOPS\n"
                            "*Smoke detectors posted to DEAD\n"
                            "*Feed is up posted to DEAD\n");
    EXPECT_EQ(imported.err, "");
    EXPECT_TRUE(listDir(dir.file("outbound")).empty());
    EXPECT_TRUE(listDir(dir.file("TEMP")).empty());

    // The echo, without its AREA line, kludges made visible, trailer kept (flags 0).
    auto news = posts(1, "FIDONEWS");
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0].title(), "FidoNews 43-51");
    EXPECT_EQ(news[0].senderUser(), 2);
    EXPECT_EQ(news[0].serial(), 1000u);
    EXPECT_EQ(text("FIDONEWS", news[0]),
              "FidoNews\r\n01 Dec 26  10:00:00\r\nTo: All\r\n^aMSGID: 104/1 12345678\r\n"
              "First line.\r\nSecond line.\r\n * Origin: FidoNews hub (104/1)\r\n"
              "SEEN-BY: 104/1 100\r\n^aPATH: 104/1 100\r\n");

    // Flags 3: SEEN-BY, PATH and origin dropped.
    auto sysops = posts(2, "SYSOPS");
    ASSERT_EQ(sysops.size(), 1u);
    EXPECT_EQ(sysops[0].serial(), 1001u);
    EXPECT_EQ(text("SYSOPS", sysops[0]),
              "Hub Sysop\r\n01 Dec 26  10:01:00\r\nTo: All\r\nFriday at eight.\r\n");

    // Dead letters: the unbound echo and the netmail, with address suffixes and markers.
    auto dead = posts(0, "DEADLET");
    ASSERT_EQ(dead.size(), 2u);
    EXPECT_EQ(dead[0].title(), "Smoke detectors");
    EXPECT_EQ(text("DEADLET", dead[0]),
              "Safety Officer @104/100\r\n01 Dec 26  10:02:00\r\nTo: All @104/100\r\n\r\n"
              "AREA:SAFETY\r\nCheck them.\r\nSEEN-BY: 104/1 100\r\n^aPATH: 104/100\r\n");
    EXPECT_EQ(text("DEADLET", dead[1]),
              "Hub Sysop @104/1\r\n01 Dec 26  10:03:00\r\nTo: Sysop @104/100\r\n *P\r\n"
              "Your feed is up.\r\n");
    EXPECT_EQ(dead[1].serial(), 1003u);

    auto status = record<wwiv::WwivStatus>("DATA/STATUS.DAT");
    EXPECT_EQ(status.localPosts(), 4);
    EXPECT_EQ(status.nextMessageSerial(), 1004u);
    auto user = record<wwiv::WwivUser>("DATA/USER.LST", 2 * wwiv::USER_SIZE);
    EXPECT_EQ(user.totalPosts(), 9);
    EXPECT_EQ(user.postsToday(), 4);
    EXPECT_EQ(user.lastRead(0), 1003u);
    EXPECT_EQ(user.lastRead(1), 1000u);
    EXPECT_EQ(user.lastRead(2), 1001u);
    EXPECT_FALSE(exists(dir.file("DATA/P0.NET")));
}

TEST_F(ImportE2e, WwivnetSubscribersGetTheImportedPost) {
    writeFile(dir.file("DATA/N12.NET"), "1\r\n5\r\n9\r\n");
    writeFile(dir.file("DATA/NN12.NET"), "3");
    post({"--from-node", "104/1", "--to-node", "104/100", "--from", "FidoNews", "--to", "All",
          "--subject", "Net", "--area", "FIDONEWS", "--date", "01 Dec 26  10:00:00"},
         "Hi.\n");
    ASSERT_EQ(run(TIDEMESH_BIN, {}, dir.path()).status, 0);
    RunResult imported = run(QUAYMARK_BIN, {"-U", "-M", "-W"}, dir.path());
    ASSERT_EQ(imported.status, 0) << imported.out << imported.err;

    auto news = posts(1, "FIDONEWS");
    ASSERT_EQ(news.size(), 1u);
    std::string body = "Net" + std::string(1, '\0') + text("FIDONEWS", news[0]);
    auto netRecord = [&](std::uint16_t mainType, std::vector<std::uint16_t> systems) {
        std::string r;
        for (std::uint16_t w : {0, 0, 1, 2}) platform::append16(r, w);
        platform::append16(r, mainType);
        platform::append16(r, 12);
        platform::append16(r, static_cast<std::uint16_t>(systems.size()));
        platform::append32(r, news[0].postedTime());
        platform::append32(r, static_cast<std::uint32_t>(body.size()));
        platform::append16(r, 0);
        for (std::uint16_t s : systems) platform::append16(r, s);
        return r + body;
    };
    EXPECT_EQ(toHex(readFile(dir.file("DATA/P0.NET"))),
              toHex(netRecord(3, {5, 9}) + netRecord(5, {3})));
    EXPECT_EQ(record<wwiv::WwivUser>("DATA/USER.LST", 2 * wwiv::USER_SIZE).netPosts(), 1);
}

TEST_F(ImportE2e, RefusedMessageKeepsThePacketAsBad) {
    // A BBS whose FIDONEWS sub the uplink's user may not post in.
    std::string strict = BBS;
    strict.replace(strict.find("name=\"FidoNews\" readsl=10 postsl=20"),
                   std::string("name=\"FidoNews\" readsl=10 postsl=20").size(),
                   "name=\"FidoNews\" readsl=10 postsl=90");
    writeFile(dir.file("bbs.txt"), strict);
    ASSERT_EQ(run(TIDEWWIV, {"create", ".", "bbs.txt"}, dir.path()).status, 0);
    post({"--from-node", "104/1", "--to-node", "104/100", "--subject", "One", "--area",
          "SYSOPS"},
         "fine\n");
    post({"--from-node", "104/1", "--to-node", "104/100", "--subject", "Two", "--area",
          "FIDONEWS"},
         "refused\n");
    ASSERT_EQ(run(TIDEMESH_BIN, {}, dir.path()).status, 0);
    RunResult imported = run(QUAYMARK_BIN, {"-U", "-M"}, dir.path());
    EXPECT_EQ(imported.status, 5);
    EXPECT_EQ(imported.out, "------- Processing file 'outbound\\00680064.HUT'--------\n"
                            "User 2:Can't post on sub 1.\n");
    EXPECT_EQ(listDir(dir.file("outbound")), std::vector<std::string>{"00680064.BAD"});
    EXPECT_EQ(posts(2, "SYSOPS").size(), 1u);
    EXPECT_TRUE(posts(1, "FIDONEWS").empty());
}

// ---- A gateway killed during an import and run again ----

constexpr int KILL_PACKETS = 8;
constexpr int KILL_PER_PACKET = 40;
const char* const KILL_SUBS[] = {"ALPHA", "BRAVO", "CHARLIE", "DELTA"};

std::string le16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

// A packet from 104/1 with echomail for the four subs, texts of 700 to 1,900 bytes.
std::string killPacket(int number) {
    std::string p = le16(1) + le16(100) + std::string(14, '\0') + le16(2) + le16(104) + le16(104) +
                    std::string(34, '\0');
    p[24] = 44;
    for (int i = 0; i < KILL_PER_PACKET; ++i) {
        int serial = number * KILL_PER_PACKET + i;
        p += le16(2) + le16(1) + le16(100) + le16(104) + le16(104) + le16(0) + le16(0);
        p += std::string("01 Dec 26  10:00:00") + '\0' + "All" + '\0' + "Ann" + '\0' + "M" +
             std::to_string(serial) + '\0';
        p += std::string("AREA:") + KILL_SUBS[serial % 4] + "\r" +
             std::string(static_cast<std::size_t>(700 + (serial * 37) % 1200), 'k') + "\r" + '\0';
    }
    return p + std::string(2, '\0');
}

TEST(KillAndRerunImport, MessageBaseStaysSoundAndNoMessageIsLost) {
    for (int trial = 0; trial < 10; ++trial) {
        TempDir dir;
        makeDir(dir.file("in"));
        std::string desc = "status serial=1\n";
        for (const char* s : KILL_SUBS)
            desc += std::string("sub ") + s + " maxmsgs=254 storage=2\n";
        desc += "sub DEADLET maxmsgs=254 storage=2\nuser 1 name=SYSOP sl=255\nuser 2 name=UPLINK sl=50\n";
        writeFile(dir.file("bbs.txt"), desc);
        ASSERT_EQ(run(TIDEWWIV, {"create", ".", "bbs.txt"}, dir.path()).status, 0);
        std::string config = "NODE 104/100\r\nUSER 2,104/1 .PKT\r\nDEAD 4\r\nINPATH in\\\r\n";
        for (const char* s : KILL_SUBS) config += std::string("AREA ") + s + "\r\n";
        writeFile(dir.file("Q7CONFIG.DAT"), config);
        for (int p = 0; p < KILL_PACKETS; ++p)
            writeFile(dir.file("in/" + std::to_string(10000000 + p) + ".PKT"), killPacket(p));

        int pid = spawn(QUAYMARK_BIN, {"-U"}, dir.path());
        ASSERT_GT(pid, 0);
        timespec delay{0, 1000000L * (trial * 2 + 1)}; // 1 ms, 3 ms, 5 ms, ...
        nanosleep(&delay, nullptr);
        ::kill(pid, SIGKILL);
        waitFor(pid);

        RunResult rerun = run(QUAYMARK_BIN, {"-U"}, dir.path());
        ASSERT_EQ(rerun.status, 0) << "trial " << trial << "\n" << rerun.out << rerun.err;
        EXPECT_TRUE(listDir(dir.file("in")).empty()) << "trial " << trial;

        // The message base check passes, and no block is left that no post uses.
        RunResult check = run(TIDEWWIV, {"check", "."}, dir.path());
        EXPECT_EQ(check.status, 0) << "trial " << trial << "\n" << check.out << check.err;
        EXPECT_EQ(check.out.find("in use by no post"), std::string::npos)
            << "trial " << trial << "\n" << check.out;

        wwiv::MessageBase base;
        base.dataDir = "DATA\\";
        base.messageDir = "MSGS\\";
        std::set<std::string> titles;
        for (int s = 0; s < 4; ++s) {
            ASSERT_EQ(wwiv::loadSub(base, static_cast<std::int16_t>(s), KILL_SUBS[s]),
                      wwiv::StorageResult::Ok);
            for (int n = 1; n <= base.sub.postCount; ++n) {
                const auto& post = base.sub.posts[static_cast<std::size_t>(n)];
                std::string t;
                ASSERT_EQ(wwiv::readMessageText(base, post.text(), KILL_SUBS[s], t),
                          wwiv::StorageResult::Ok);
                EXPECT_EQ(t.substr(0, 35), "Ann\r\n01 Dec 26  10:00:00\r\nTo: All\r\n")
                    << "trial " << trial << " " << post.title();
                EXPECT_EQ(t.substr(t.size() - 2), "\r\n") << "trial " << trial;
                titles.insert(post.title());
            }
        }
        EXPECT_EQ(titles.size(), static_cast<std::size_t>(KILL_PACKETS * KILL_PER_PACKET))
            << "trial " << trial;
    }
}

} // namespace
