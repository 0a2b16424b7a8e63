// The import as a sysop runs it: packets tossed by tidemesh for the BBS's address, imported by
// quaymark -U -M into a WWIV installation made by tidewwiv, read back through the storage layer
// with tidewwiv posts and list; and a gateway killed during an import and run again, checked
// with tidewwiv check.
#include "tests/support/packets.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <set>

using namespace testsupport;

namespace {

// The tests run these tools as separate processes and compare their printed text, so a change to
// the wording of the posts, list or check output of tidewwiv breaks expectations here even if the
// stored data is the same.
const std::string TIDEPKT = std::string(TOOLS_BIN_DIR) + "/tidepkt";
const std::string TIDEWWIV = std::string(TOOLS_BIN_DIR) + "/tidewwiv";
// 2026-12-01 12:00:00 UTC: the time every imported post is stamped with.
const std::string CLOCK = "1796126400";

// Low half first. The argument is unsigned, so the shift brings in zeros and both halves fit the
// int that le16 takes. CLOCK, 1796126400, splits into 46784 and then 27406.
std::string le32(unsigned v) {
    return le16(static_cast<int>(v & 0xFFFF)) + le16(static_cast<int>(v >> 16));
}

// quaymark with the fixed clock.
RunResult quaymark(const std::vector<std::string>& args, const std::string& dir) {
    // The harness takes the program's name as its first argument and passes on the rest, so the
    // name must stand before the caller's options.
    std::vector<std::string> harness{"quaymark"};
    harness.insert(harness.end(), args.begin(), args.end());
    // Without the fixed clock the posts would carry the time of the run, and the exact comparisons
    // with 1796126400 below could not hold.
    return run(HARNESS_BIN, harness, dir, {{"TIDEWELL_TEST_CLOCK", CLOCK}});
}

// The BBS: the dead-letter sub, two echo subs, the sysop and the uplink's user.
const char* const BBS =
    "system number=1\n"
    "status serial=1000\n"
    "sub DEADLET name=\"Dead letters\" readsl=10 postsl=20 maxmsgs=100 storage=2\n"
    "sub FIDONEWS name=\"FidoNews\" readsl=10 postsl=20 maxmsgs=100 storage=2 nettype=12\n"
    "sub SYSOPS name=\"Sysops\" readsl=10 postsl=20 maxmsgs=100 storage=2\n"
    "user 1 name=SYSOP sl=255 age=40 scan=0x7\n"
    "user 2 name=UPLINK sl=50 age=30 scan=0x7 posts=5 lastread=1:7\n";

// Gives each test its own temporary directory with a new BBS and the configurations of both
// programs. GoogleTest builds a fixture object per test, so serials start at 1000 and the counters
// at the values in BBS whatever ran before.
class ImportE2e : public ::testing::Test {
  protected:
    ImportE2e() {
        for (const char* d : {"inbound", "outbound", "arcmail"})
            makeDir(dir.file(d));
        // A constructor can't use the ASSERT macros, which return from the function. A failed
        // setup is therefore recorded here, but the test body still runs.
        RunResult made = makeWwivBbs(TIDEWWIV, dir.path(), BBS);
        EXPECT_EQ(made.status, 0) << made.err;
        writeFile(
            dir.file("TIDEMESH.CFG"),
            "MYNODE 104/100\r\nINPATH inbound\\\r\nOUTPATH outbound\\\r\nARCPATH arcmail\\\r\n");
        // SAFETY is fed to 104/100 like the other two areas, but TWCONFIG.DAT has no AREA line for
        // it. That makes it the unbound echo that ends up among the dead letters.
        writeFile(dir.file("AREAFIX.CFG"), "FIDONEWS E 104/1 100\r\nSYSOPS E 104/1 100\r\n"
                                           "SAFETY E 104/1 100\r\n");
        // INPATH here is the tosser's OUTPATH, which joins the two programs: what tidemesh writes
        // for 104/100 is what quaymark imports. DEAD 0 is a sub number and points to DEADLET, the
        // first sub in BBS. The ^3 after SYSOPS sets that area's flags, while FIDONEWS has none.
        writeFile(dir.file("TWCONFIG.DAT"), "NODE 104/100\r\nUSER 2\r\nDEAD 0\r\n"
                                            "AREA FIDONEWS\r\nAREA SYSOPS^3 :SYSOPS\r\n"
                                            "INPATH outbound\\\r\n");
    }

    // Adds one message to the inbound packet by running tidepkt. Calls in one test name the same
    // packet file, and their messages are expected in the order of the calls. The ASSERT leaves
    // this helper and not the calling test, so after a failure the test goes on without the
    // message.
    void post(const std::vector<std::string>& options, const std::string& text) {
        // The text goes through a file that each call overwrites, which works because tidepkt has
        // finished before the next call.
        writeFile(dir.file("text"), text);
        std::vector<std::string> args{
            "post",    "inbound/00010001.PKT", "--packet-from", "104/1", "--packet-to",
            "104/100", "--text-file",          "text"};
        args.insert(args.end(), options.begin(), options.end());
        RunResult r = run(TIDEPKT, args, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // A sub's posts as tidewwiv lists them: header fields, then the stored text.
    std::string posts(const std::string& sub) {
        RunResult r = run(TIDEWWIV, {"posts", ".", sub}, dir.path());
        // EXPECT is used because ASSERT needs a function that returns void.
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    // The exit status is not checked here; a failed run shows up as a difference in the text the
    // caller compares.
    std::string listing() { return run(TIDEWWIV, {"list", "."}, dir.path()).out; }

    TempDir dir;
};

// Four messages take the different ways through the import: a bound area with no flags, a bound
// area with flags 3, an area with no sub, and netmail. The serials 1000 to 1003 follow the
// packet's order across the subs, so reordering the calls changes the expected posts.
TEST_F(ImportE2e, TossedEchomailAndNetmailLandInTheirSubs) {
    // This message carries a kludge, an origin line, SEEN-BY and PATH, to show that a sub without
    // flags keeps them. The tosser adds its own node, so 104/1 becomes "104/1 100" in both trailer
    // lines.
    post({"--from-node", "104/1",
          "--to-node",   "104/100",
          "--from",      "FidoNews",
          "--to",        "All",
          "--subject",   "FidoNews 43-51",
          "--area",      "FIDONEWS",
          "--date",      "01 Dec 26  10:00:00",
          "--kludge",    "MSGID: 104/1 12345678",
          "--origin",    "FidoNews hub (104/1)",
          "--seen-by",   "104/1",
          "--path",      "104/1"},
         "First line.\nSecond line.\n");
    // Origin, SEEN-BY and PATH are given here too, so that their absence from the stored post
    // comes from the flags and not from the input.
    post({"--from-node", "104/1",
          "--to-node",   "104/100",
          "--from",      "Hub Sysop",
          "--to",        "All",
          "--subject",   "Sysop meeting",
          "--area",      "SYSOPS",
          "--date",      "01 Dec 26  10:01:00",
          "--origin",    "Uplink (104/1)",
          "--seen-by",   "104/1",
          "--path",      "104/1"},
         "Friday at eight.\n");
    // No SEEN-BY or PATH is given. The ones in the stored post come from tossing, which is why its
    // PATH is 104/100 alone.
    post({"--from-node", "104/1", "--to-node", "104/100", "--from", "Safety Officer", "--to", "All",
          "--subject", "Smoke detectors", "--area", "SAFETY", "--date", "01 Dec 26  10:02:00"},
         "Check them.\n");
    // Having no --area makes this netmail. It is also the one message with an attribute set, and
    // the one whose post shows the *P line.
    post({"--from-node", "104/1", "--to-node", "104/100", "--from", "Hub Sysop", "--to", "Sysop",
          "--subject", "Feed is up", "--attr", "0x0001", "--date", "01 Dec 26  10:03:00"},
         "Your feed is up.\n");

    RunResult toss = run(TIDEMESH_BIN, {}, dir.path());
    ASSERT_EQ(toss.status, 0) << toss.out;
    // The packet's name is the destination's net and node in hexadecimal, four digits each: 104 is
    // 0068 and 100 is 0064.
    ASSERT_EQ(listDir(dir.file("outbound")), std::vector<std::string>{"00680064.HUT"});

    // With -V each posted message gets a line of its own. The run without it in
    // RefusedMessageKeepsThePacketAsBad posts a message and prints no such line.
    RunResult imported = quaymark({"-U", "-M", "-V"}, dir.path());
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, "------- Processing file 'outbound\\00680064.HUT'--------\n"
                            "*FidoNews 43-51 posted to FIDONEWS\n"
                            "*Sysop meeting posted to SYSOPS\n"
                            "*Smoke detectors posted to DEAD\n"
                            "*Feed is up posted to DEAD\n");
    EXPECT_EQ(imported.err,
              ""
              "quaymark: 1 packet, 4 messages, 4 posted, 0 exported, 0 .BAD, status 0\n");
    EXPECT_TRUE(listDir(dir.file("outbound")).empty());
    // A completed import leaves no work file behind, unlike a refused message, whose INPUT.MSG
    // stays.
    EXPECT_TRUE(listDir(dir.file("TEMP")).empty());

    // The echo, without its AREA line, its kludge made visible, the trailer kept (flags 0).
    EXPECT_EQ(posts("FIDONEWS"),
              "Sub 1 FIDONEWS \"FidoNews\", storage type 2, at most 100 posts\n"
              "1 posts\n"
              "Post 1 \"FidoNews 43-51\"\n"
              "  status 0x00  anonymous 0  from user 2 on system 0  serial 1000\n"
              "  posted 1796126400 (2026-12-01 12:00:00 UTC)\n"
              "  text type 2, blocks 1\n"
              "  | FidoNews\n"
              "  | 01 Dec 26  10:00:00\n"
              "  | To: All\n"
              "  | ^aMSGID: 104/1 12345678\n"
              "  | First line.\n"
              "  | Second line.\n"
              "  |  * Origin: FidoNews hub (104/1)\n"
              "  | SEEN-BY: 104/1 100\n"
              "  | ^aPATH: 104/1 100\n");
    // Flags 3: SEEN-BY, PATH and origin lines dropped.
    EXPECT_EQ(posts("SYSOPS"), "Sub 2 SYSOPS \"Sysops\", storage type 2, at most 100 posts\n"
                               "1 posts\n"
                               "Post 1 \"Sysop meeting\"\n"
                               "  status 0x00  anonymous 0  from user 2 on system 0  serial 1001\n"
                               "  posted 1796126400 (2026-12-01 12:00:00 UTC)\n"
                               "  text type 2, blocks 1\n"
                               "  | Hub Sysop\n"
                               "  | 01 Dec 26  10:01:00\n"
                               "  | To: All\n"
                               "  | Friday at eight.\n");
    // Dead letters: the unbound echo and the netmail, with address suffixes, the marker line,
    // the first line kept.
    EXPECT_EQ(posts("DEADLET"),
              "Sub 0 DEADLET \"Dead letters\", storage type 2, at most 100 posts\n"
              "2 posts\n"
              "Post 1 \"Smoke detectors\"\n"
              "  status 0x00  anonymous 0  from user 2 on system 0  serial 1002\n"
              "  posted 1796126400 (2026-12-01 12:00:00 UTC)\n"
              "  text type 2, blocks 1\n"
              "  | Safety Officer @104/100\n"
              "  | 01 Dec 26  10:02:00\n"
              "  | To: All @104/100\n"
              "  | \n"
              "  | AREA:SAFETY\n"
              "  | Check them.\n"
              "  | SEEN-BY: 104/1 100\n"
              "  | ^aPATH: 104/100\n"
              "Post 2 \"Feed is up\"\n"
              "  status 0x00  anonymous 0  from user 2 on system 0  serial 1003\n"
              "  posted 1796126400 (2026-12-01 12:00:00 UTC)\n"
              "  text type 2, blocks 2\n"
              "  | Hub Sysop @104/1\n"
              "  | 01 Dec 26  10:03:00\n"
              "  | To: Sysop @104/100\n"
              "  |  *P\n"
              "  | Your feed is up.\n");
    // Counters: STATUS.DAT, the user's posts and last-read pointers raised to the posts.
    EXPECT_EQ(
        listing(),
        "CONFIG.DAT\n"
        "  message directory   MSGS\\\n"
        "  data directory      DATA\\\n"
        "  temporary directory TEMP\\\n"
        "  WWIVnet system      1\n"
        "  user record length  700\n"
        "STATUS.DAT: local posts 4, next message serial 1004\n"
        "SUBS.DAT: 3 subs\n"
        "   0 DEADLET  key - read  10 post  20 age   0 access 0x0000 max 100 storage 2 net 0 "
        "anony 0 \"Dead letters\"\n"
        "   1 FIDONEWS key - read  10 post  20 age   0 access 0x0000 max 100 storage 2 net 12 "
        "anony 0 \"FidoNews\"\n"
        "   2 SYSOPS   key - read  10 post  20 age   0 access 0x0000 max 100 storage 2 net 0 "
        "anony 0 \"Sysops\"\n"
        "USER.LST: 3 records\n"
        "    0 -            sl   0 age   0 access 0x0000 restrict 0x0000 scan 0x00000000 "
        "posts 0 today 0 read 0 net 0 deleted\n"
        "    1 SYSOP        sl 255 age  40 access 0x0000 restrict 0x0000 scan 0x00000007 "
        "posts 0 today 0 read 0 net 0\n"
        "    2 UPLINK       sl  50 age  30 access 0x0000 restrict 0x0000 scan 0x00000007 "
        "posts 9 today 4 read 0 net 0\n"
        "      last read 0:1003 1:1000 2:1001\n"
        "BBSDATA.NET: 0 systems\n"
        "DIRS.DAT: 1 records\n");
    // FIDONEWS has a net type, but this run has neither -W nor a subscriber list, so nothing may
    // be queued for the network.
    EXPECT_FALSE(exists(dir.file("DATA/P0.NET")));
}

TEST_F(ImportE2e, WwivnetSubscribersGetTheImportedPost) {
    // The 12 in both file names is the net type of FIDONEWS in BBS. System 1 is the BBS itself, so
    // it must be missing from the expected recipients, which are 5 and 9.
    writeFile(dir.file("DATA/N12.NET"), "1\r\n5\r\n9\r\n");
    // System 3 stands in the second list and gets a record of its own with main type 5, while the
    // systems of N12.NET share one record with main type 3.
    writeFile(dir.file("DATA/NN12.NET"), "3");
    post({"--from-node", "104/1", "--to-node", "104/100", "--from", "FidoNews", "--to", "All",
          "--subject", "Net", "--area", "FIDONEWS", "--date", "01 Dec 26  10:00:00"},
         "Hi.\n");
    ASSERT_EQ(run(TIDEMESH_BIN, {}, dir.path()).status, 0);
    RunResult imported = quaymark({"-U", "-M", "-W"}, dir.path());
    ASSERT_EQ(imported.status, 0) << imported.out << imported.err;

    // The body: the title, a NUL, the post's text as stored (without its Ctrl-Z).
    std::string body = "Net" + std::string(1, '\0') +
                       "FidoNews\r\n01 Dec 26  10:00:00\r\nTo: All\r\nHi.\r\n"
                       "SEEN-BY: 104/1 100\r\n^aPATH: 104/100\r\n";
    // Builds the expected bytes of one network record: a fixed header, the list of systems, then
    // the body. The header counts the systems, not their bytes, and its length field covers the
    // body alone: 86 here, for the title, its NUL and the text. For {5, 9} the count is 2.
    auto record = [&](unsigned mainType, std::vector<unsigned> systems) {
        std::string r = le16(0) + le16(0) + le16(1) + le16(2) + le16(static_cast<int>(mainType)) +
                        le16(12) + le16(static_cast<int>(systems.size())) +
                        le32(static_cast<unsigned>(std::stoul(CLOCK))) +
                        le32(static_cast<unsigned>(body.size())) + le16(0);
        for (unsigned system : systems)
            r += le16(static_cast<int>(system));
        return r + body;
    };
    // Compared as hex because the records hold NULs and other unprintable bytes. The order of the
    // two records matters, and nothing may follow them.
    EXPECT_EQ(toHex(readFile(dir.file("DATA/P0.NET"))), toHex(record(3, {5, 9}) + record(5, {3})));
    // UPLINK starts with 5 posts and last read 1:7, so one import gives 6 posts, 1 today and
    // 1:1000. The net count rises to 1, where the run without -W left it at 0.
    EXPECT_EQ(
        listing(),
        "CONFIG.DAT\n"
        "  message directory   MSGS\\\n"
        "  data directory      DATA\\\n"
        "  temporary directory TEMP\\\n"
        "  WWIVnet system      1\n"
        "  user record length  700\n"
        "STATUS.DAT: local posts 1, next message serial 1001\n"
        "SUBS.DAT: 3 subs\n"
        "   0 DEADLET  key - read  10 post  20 age   0 access 0x0000 max 100 storage 2 net 0 "
        "anony 0 \"Dead letters\"\n"
        "   1 FIDONEWS key - read  10 post  20 age   0 access 0x0000 max 100 storage 2 net 12 "
        "anony 0 \"FidoNews\"\n"
        "   2 SYSOPS   key - read  10 post  20 age   0 access 0x0000 max 100 storage 2 net 0 "
        "anony 0 \"Sysops\"\n"
        "USER.LST: 3 records\n"
        "    0 -            sl   0 age   0 access 0x0000 restrict 0x0000 scan 0x00000000 "
        "posts 0 today 0 read 0 net 0 deleted\n"
        "    1 SYSOP        sl 255 age  40 access 0x0000 restrict 0x0000 scan 0x00000007 "
        "posts 0 today 0 read 0 net 0\n"
        "    2 UPLINK       sl  50 age  30 access 0x0000 restrict 0x0000 scan 0x00000007 "
        "posts 6 today 1 read 0 net 1\n"
        "      last read 1:1000\n"
        "BBSDATA.NET: 0 systems\n"
        "DIRS.DAT: 1 records\n");
}

// The acceptable message comes first, so the test also shows that a post made before the refusal
// stays in its sub.
TEST_F(ImportE2e, RefusedMessageKeepsThePacketAsBad) {
    // A BBS whose FIDONEWS sub the uplink's user may not post in.
    std::string strict = BBS;
    // The name is part of the pattern because all three subs have the same readsl and postsl. If
    // BBS changes and the pattern is no longer found, replace throws and the test fails instead of
    // running with the lenient sub.
    const std::string open = "name=\"FidoNews\" readsl=10 postsl=20";
    strict.replace(strict.find(open), open.size(), "name=\"FidoNews\" readsl=10 postsl=90");
    // This builds the BBS a second time in the directory the constructor has already filled. Level
    // 90 is above the uplink user's 50.
    ASSERT_EQ(makeWwivBbs(TIDEWWIV, dir.path(), strict).status, 0);
    post({"--from-node", "104/1", "--to-node", "104/100", "--subject", "One", "--area", "SYSOPS",
          "--date", "01 Dec 26  10:00:00"},
         "fine\n");
    post({"--from-node", "104/1", "--to-node", "104/100", "--subject", "Two", "--area", "FIDONEWS",
          "--date", "01 Dec 26  10:01:00"},
         "refused\n");
    ASSERT_EQ(run(TIDEMESH_BIN, {}, dir.path()).status, 0);
    RunResult imported = quaymark({"-U", "-M"}, dir.path());
    EXPECT_EQ(imported.status, 5);
    EXPECT_EQ(imported.out, "------- Processing file 'outbound\\00680064.HUT'--------\n"
                            "User 2:Can't post on sub 1.\n");
    EXPECT_EQ(listDir(dir.file("outbound")), std::vector<std::string>{"00680064.BAD"});
    // The first message took serial 1000. It is stored although the packet as a whole ends up as
    // .BAD.
    EXPECT_EQ(posts("SYSOPS"), "Sub 2 SYSOPS \"Sysops\", storage type 2, at most 100 posts\n"
                               "1 posts\n"
                               "Post 1 \"One\"\n"
                               "  status 0x00  anonymous 0  from user 2 on system 0  serial 1000\n"
                               "  posted 1796126400 (2026-12-01 12:00:00 UTC)\n"
                               "  text type 2, blocks 1\n"
                               "  | Sysop\n"
                               "  | 01 Dec 26  10:00:00\n"
                               "  | To: All\n"
                               "  | fine\n");
    EXPECT_EQ(posts("FIDONEWS"), "Sub 1 FIDONEWS \"FidoNews\", storage type 2, at most 100 posts\n"
                                 "0 posts\n");
    // The refused message's text stays in INPUT.MSG, as WWIV leaves it.
    EXPECT_EQ(readFile(dir.file("TEMP/INPUT.MSG")),
              "To: All\r\nrefused\r\nSEEN-BY: 104/1 100\r\n^aPATH: 104/100\r\n\x1A");
}

// ---- A gateway killed during an import and run again ----

constexpr int KILL_PACKETS = 8;
// 8 packets of 40 make 320 messages, 80 for each sub. That is well below maxmsgs=254, so a missing
// title can't be blamed on a full sub.
constexpr int KILL_PER_PACKET = 40;
// The order counts: a message goes to the sub at index serial % 4, and the subs are created in
// this order, which makes DEADLET number 4.
const char* const KILL_SUBS[] = {"ALPHA", "BRAVO", "CHARLIE", "DELTA"};

// A packet from 104/1 with echomail for the four subs, texts of 700 to 1,900 bytes.
std::string killPacket(int number) {
    // Serials run on across packets, so each title is unique and tells the sub and the text
    // length. Message 4 of packet 2 has serial 84: sub ALPHA, and 700 + 3108 % 1200 = 1408 k's. No
    // two of the 320 lengths are equal, since 37 and 1200 share no factor, so a text stored under
    // the wrong title is noticed.
    std::vector<MessageFields> messages;
    for (int i = 0; i < KILL_PER_PACKET; ++i) {
        int serial = number * KILL_PER_PACKET + i;
        MessageFields m = message(
            {104, 1}, {104, 100},
            std::string("AREA:") + KILL_SUBS[serial % 4] + "\r" +
                std::string(static_cast<std::size_t>(700 + (serial * 37) % 1200), 'k') + "\r");
        m.dateTime = "01 Dec 26  10:00:00";
        // The sender, the date and the "To: All" line contain no letter k, which the check relies
        // on when it counts the k's of a stored post.
        m.from = "Ann";
        m.subject = "M" + std::to_string(serial);
        messages.push_back(m);
    }
    return buildPacket(header({104, 1}, {104, 100}), messages);
}

// Without a duplicate base every message is posted at least once; with one, exactly once.
void killImportAndRerun(bool dupeBase) {
    // Each trial starts from an empty BBS and kills the import at another write. A failed ASSERT
    // leaves the function and skips the remaining trials.
    for (int trial = 0; trial < 10; ++trial) {
        TempDir dir;
        makeDir(dir.file("in"));
        std::string desc = "status serial=1\n";
        for (const char* s : KILL_SUBS)
            desc += std::string("sub ") + s + " maxmsgs=254 storage=2\n";
        // DEADLET must come after the four subs, because DEAD 4 in the configuration refers to it
        // by number.
        desc += "sub DEADLET maxmsgs=254 storage=2\nuser 1 name=SYSOP sl=255\nuser 2 name=UPLINK "
                "sl=50\n";
        ASSERT_EQ(makeWwivBbs(TIDEWWIV, dir.path(), desc).status, 0);
        std::string config = "NODE 104/100\r\nUSER 2,104/1 .PKT\r\nDEAD 4\r\nINPATH in\\\r\n";
        for (const char* s : KILL_SUBS)
            config += std::string("AREA ") + s + "\r\n";
        if (dupeBase) config += "DUPEBASE 10000\r\n";
        writeFile(dir.file("Q7CONFIG.DAT"), config);
        for (int p = 0; p < KILL_PACKETS; ++p)
            writeFile(dir.file("in/" + std::to_string(10000000 + p) + ".PKT"), killPacket(p));

        // Killed at its write number 1, 224, 447, ... (of about 2,300): between two writes
        // anywhere.
        std::string at = "kill:" + std::to_string(1 + trial * 223);
        RunResult killed =
            run(HARNESS_BIN, {"quaymark", "-U"}, dir.path(), {{"TIDEWELL_TEST_FAULTS", at}});
        // If the import made fewer writes than the number chosen, it would end normally and the
        // trial would prove nothing. The last trial kills at write 1 + 9 * 223 = 2008.
        ASSERT_NE(killed.status, 0) << at;

        // The second run uses the real program without faults. It must cope with whatever the kill
        // left and finish with status 0.
        RunResult rerun = run(QUAYMARK_BIN, {"-U"}, dir.path());
        ASSERT_EQ(rerun.status, 0) << "trial " << trial << "\n" << rerun.out << rerun.err;
        EXPECT_TRUE(listDir(dir.file("in")).empty()) << "trial " << trial;

        // Every message is there at least once, in its own sub, each post's text whole: its
        // header lines, then exactly the message's run of k's.
        std::set<std::string> titles;
        // Counts posts, repeats included, while the set counts distinct titles; the difference is
        // the number of messages posted twice.
        std::size_t posts = 0;
        std::string sound; // what the message base check says of a sound sub, sub by sub
        for (std::size_t s = 0; s < std::size(KILL_SUBS); ++s) {
            std::string listed = run(TIDEWWIV, {"posts", ".", KILL_SUBS[s]}, dir.path()).out;
            int count = 0, blocks = 0;
            // The newline in the pattern keeps the search to the start of a line. The first post
            // is found too, as the sub's heading line stands before it. This position hides the
            // outer string of the same name inside the loop.
            for (std::size_t at = listed.find("\nPost "); at != std::string::npos;) {
                std::size_t next = listed.find("\nPost ", at + 1);
                // For the last post next is npos, which makes substr take the rest of the listing.
                std::string post = listed.substr(at, next == std::string::npos ? next : next - at);
                std::size_t open = post.find('"'), close = post.find('"', open + 1);
                std::string title = post.substr(open + 1, close - open - 1);
                titles.insert(title);
                ++posts;
                // Drops the leading M: "M84" gives 84, from which the sub and the length are
                // worked out again as in killPacket.
                int serial = std::stoi(title.substr(1));
                EXPECT_EQ(static_cast<std::size_t>(serial % 4), s) << title;
                const std::string head = "  | Ann\n  | 01 Dec 26  10:00:00\n  | To: All\n";
                // The k's must follow the header lines directly, so a leftover AREA line or a
                // damaged start of the text fails here.
                std::size_t text = post.find(head + "  | kkk");
                ASSERT_NE(text, std::string::npos) << "trial " << trial << ": " << post;
                // Counting letters instead of comparing lines makes the result independent of how
                // the listing breaks up the long line. The count starts at the header lines, past
                // the k in the word "blocks".
                EXPECT_EQ(static_cast<std::size_t>(
                              std::count(post.begin() + static_cast<long>(text), post.end(), 'k')),
                          static_cast<std::size_t>(700 + (serial * 37) % 1200))
                    << "trial " << trial << ": " << title;
                const std::string used = "  text type 2, blocks ";
                const std::size_t b = post.find(used);
                ASSERT_NE(b, std::string::npos) << post;
                ++count;
                // The line names the post's chain of blocks, one number each.
                const std::string chain =
                    post.substr(b + used.size(), post.find('\n', b) - b - used.size());
                // The numbers are separated by single spaces, so a chain such as "3 7 9" has two
                // spaces and counts as 3 blocks.
                blocks += static_cast<int>(std::count(chain.begin(), chain.end(), ' ')) + 1;
                at = next;
            }
            // Rebuilds the line the check should print for this sub from the posts just read. A
            // block marked in use without a post would make the program's number larger than this
            // one.
            sound += std::string(KILL_SUBS[s]) + ": " + std::to_string(count) + " posts, " +
                     std::to_string(blocks) + " blocks in use: ok\n";
        }
        // The message base check passes: every block in use belongs to a listed post, none is
        // left that no post uses.
        RunResult check = run(TIDEWWIV, {"check", "."}, dir.path());
        EXPECT_EQ(check.status, 0) << "trial " << trial << "\n" << check.err;
        // DEADLET stays without a .SUB file because every area in the packets is bound to a sub.
        EXPECT_EQ(check.out, sound + "DEADLET: no posts (no .SUB file): ok\n") << "trial " << trial;
        // 320 distinct titles mean that no message was lost, however often one was posted.
        EXPECT_EQ(titles.size(), static_cast<std::size_t>(KILL_PACKETS * KILL_PER_PACKET))
            << "trial " << trial;
        // Without a duplicate base a packet that was partly imported at the kill may be posted
        // again from its start, so extra posts are accepted in that case.
        if (dupeBase) {
            EXPECT_EQ(posts, titles.size()) << "trial " << trial;
        }
    }
}

TEST(KillAndRerunImport, MessageBaseStaysSoundAndNoMessageIsLost) {
    killImportAndRerun(false);
}

TEST(KillAndRerunImport, WithADuplicateBaseNoMessageIsPostedTwice) {
    killImportAndRerun(true);
}

} // namespace
