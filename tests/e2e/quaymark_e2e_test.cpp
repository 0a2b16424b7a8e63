// quaymark end to end: the built gateway in a temporary directory holding a WWIV installation
// made by the built WWIV tool. Start-up failures with their statuses, the clock check, the
// switches and the -T sub list, the import loop in both modes (unknown nodes, bad packets,
// deleted users, -N and trace runs that leave everything in place), the export loop, and the
// bytes of USER.LST and STATUS.DAT the gateway does not own coming back unchanged.
#include "tests/support/packets.h"
#include "tests/support/peers.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

using testsupport::exists;
using testsupport::listDir;
using testsupport::readFile;
using testsupport::run;
using testsupport::writeFile;
using Lines = std::vector<std::string>;

namespace {

// The QUAYMARK_BIN, TIDEWWIV_BIN and HARNESS_BIN macros come from the build, so the tests run the
// built programs as child processes and judge them by exit status, output text and the files they
// leave.
const std::string kQuaymark = QUAYMARK_BIN;
const std::string kTidewwiv = TIDEWWIV_BIN;
// The harness takes the name of the program to run as its first argument and reads
// TIDEWELL_TEST_CLOCK and TIDEWELL_TEST_FAULTS from the environment. Tests that need a set clock
// or a failing system call go through it.
const std::string kHarness = HARNESS_BIN;

// Two subs; user 2 is the node 104/9's, user 3 the node 104/10's, user 4 is deleted.
const char* const kBbs = "sub GENERAL name=General readsl=10 postsl=20\n"
                         "sub FIDO name=Fido key=A readsl=10 postsl=20\n"
                         "user 1 name=SYSOP sl=255 age=40 scan=0x3\n"
                         "user 2 name=NODE9 sl=50 age=30 scan=0x3\n"
                         "user 3 name=NODE10 sl=50 age=30 scan=0x1\n"
                         "user 4 name=GONE sl=50 deleted\n";

// The configuration most tests share. GENERAL goes out under a tag of its own, LOCAL.GENERAL,
// while FIDO has none and so answers to the AREA:FIDO line that message() writes. DEAD 0 names sub
// 0 for dead letters, and the two USER lines have the indexes 0 and 1 that the traces print. Tests
// write it as Q7CONFIG.DAT; a run with -M reads TWCONFIG.DAT instead.
const char* const kQ7Config = "NODE 104/1\r\n"
                              "USER 2,104/9 .OUT\r\n"
                              "USER 3,104/10 .OUT\r\n"
                              "AREA GENERAL :LOCAL.GENERAL\r\n"
                              "AREA FIDO\r\n"
                              "DEAD 0\r\n"
                              "INPATH IN\\\r\n"
                              "OUTPATH OUT\\\r\n";

// A packet header from net/node to 104/1.
std::string header(int net, int node) {
    // Gives the packet header alone. The caller appends messages and kEnd, and may leave kEnd out
    // or cut the header short to get a damaged packet. The node given here, not the one in the
    // messages, decides which user the gateway logs in.
    return testsupport::buildPacketHeader(testsupport::header({net, node}, {104, 1}));
}

// An echomail message from 104/9 to 104/1 with the given type word.
std::string message(int type = 2) {
    // The origin stays 104/9 whatever packet the message is put in, so a packet from 104/10 or
    // 104/77 carries a message whose own header names another node. The traces rely on that
    // difference. The gateway accepts the default type word 2; 3 and 0xFFFF make it give up the
    // packet at this message.
    testsupport::MessageFields m = testsupport::message({104, 9}, {104, 1}, "AREA:FIDO\rHello\r");
    m.type = type;
    m.from = "Bo";
    return testsupport::buildMessage(m);
}

// Kept apart from the messages so that a test can build a packet without an end marker, as
// ImportsDeletesAndWritesUsersBack does.
const std::string kEnd = testsupport::END_MARKER_BYTES;

// Gives every test a fresh BBS in its own temporary directory. No configuration is written here: a
// test that needs one writes it first, and tests of a missing configuration simply leave it out.
class QuaymarkE2e : public ::testing::Test {
  protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a BBS that could not be
    // built shows up as that and not as a string of odd gateway results.
    void SetUp() override { makeBbs(kBbs); }

    // Builds the BBS, in place of the one SetUp made (tidewwiv never replaces a BBS's files).
    void makeBbs(const std::string& description) {
        auto made = testsupport::makeWwivBbs(kTidewwiv, dir.path(), description);
        ASSERT_EQ(made.status, 0) << made.err;
        // IN and OUT are the directories that INPATH and OUTPATH of kQ7Config name, relative to
        // the BBS directory the gateway runs in.
        testsupport::makeDir(dir.file("IN"));
        testsupport::makeDir(dir.file("OUT"));
    }
    // Runs the gateway with the BBS directory as its current directory, which is where it looks
    // for its configuration, DATA and the relative INPATH and OUTPATH.
    testsupport::RunResult quaymark(const Lines& args,
                                    const std::map<std::string, std::string>& env = {}) {
        // Without variables the real program runs. With them the harness runs "quaymark" instead,
        // so a map passed as `env` has to hold the harness's clock or fault settings.
        if (env.empty()) return run(kQuaymark, args, dir.path());
        Lines harnessArgs{"quaymark"};
        harnessArgs.insert(harnessArgs.end(), args.begin(), args.end());
        return run(kHarness, harnessArgs, dir.path(), env);
    }
    std::string file(const std::string& name) { return readFile(dir.file(name)); }

    // Both the root of the BBS and the working directory of the runs. GoogleTest builds a new
    // fixture object for each test, so no packet or user record passes from one test to the next,
    // though several runs inside one test do share them.
    testsupport::TempDir dir;
};

// An unknown switch, a bare word and a lone dash are passed over without a message or an error
// status. The packet is a valid one, so it stays because no -U was given and not because it was
// refused.
TEST_F(QuaymarkE2e, NoSwitchesLoadsEverythingAndTouchesNothing) {
    writeFile(dir.file("Q7CONFIG.DAT"), kQ7Config);
    writeFile(dir.file("IN/A.PKT"), header(104, 9) + message() + kEnd);
    auto r = quaymark({"-X", "word", "-"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(exists(dir.file("IN/A.PKT")));
}

// Pairs the path the test deletes, written with slashes, with the text the gateway prints for it,
// written with backslashes.
struct Missing {
    const char* file;
    const char* out;
};

// Checks which file the gateway names when several are gone, and that it stops there. The packets
// play no part; the BBS files alone decide the result.
TEST_F(QuaymarkE2e, MissingFilesStopWithStatus1) {
    writeFile(dir.file("Q7CONFIG.DAT"), kQ7Config);
    // Q7CONFIG.DAT exists at this point, so the error shows that -M looks for TWCONFIG.DAT and
    // does not fall back to the other file.
    auto noConfig = quaymark({"-M", "-U"});
    EXPECT_EQ(noConfig.status, 1);
    EXPECT_EQ(noConfig.out, "error opening Q7config file: TWCONFIG.DAT. errno=2\n");

    // The order of this table matters. Files stay deleted from one round to the next, so each
    // round proves that the newly deleted file is looked for before those already gone. In the
    // third round DIRS.DAT, SUBS.DAT and STATUS.DAT are all missing, and STATUS.DAT alone is
    // reported. Another order would make the expected texts wrong.
    const Missing cases[] = {
        {"DATA/DIRS.DAT", "DATA\\DIRS.DAT NOT FOUND.\n"},
        {"DATA/SUBS.DAT", "DATA\\SUBS.DAT NOT FOUND.\n"},
        {"DATA/STATUS.DAT", "DATA\\STATUS.DAT NOT FOUND.\n"},
        {"CONFIG.DAT", "CONFIG.DAT NOT FOUND.\n"},
    };
    for (const Missing& c : cases) {
        SCOPED_TRACE(c.file);
        std::remove(dir.file(c.file).c_str());
        // With SUBS.DAT still there in the first round, -T could list the subs; that it does not
        // shows that the file checks come first.
        auto r = quaymark({"-U", "-T"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out); // before the switches: no sub list either
    }
}

// The first time, 315532800, is 1 January 1980 UTC, where a DOS clock that was not set starts. The
// refusal must come before any import. The second run keeps the same files and switches and
// changes nothing but the clock, so the date alone explains the difference.
TEST_F(QuaymarkE2e, ClockBefore1988) {
    writeFile(dir.file("Q7CONFIG.DAT"), kQ7Config);
    auto r = quaymark({"-U"}, {{"TIDEWELL_TEST_CLOCK", "315532800"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "You need to set the date & time before running the unpacker.\n");
    auto ok = quaymark({"-U"}, {{"TIDEWELL_TEST_CLOCK", "568080000"}}); // 1 Jan 1988
    EXPECT_EQ(ok.status, 0) << ok.out;
}

// User records are addressed as number times 700, so with another declared length every read and
// write would land in the wrong record. The run therefore refuses with status 1 before working on
// any user, and says so on standard error while standard output stays empty.
TEST_F(QuaymarkE2e, UserRecordLengthOtherThan700) {
    makeBbs(std::string("system userlength=1024\n") + kBbs);
    writeFile(dir.file("Q7CONFIG.DAT"), kQ7Config);
    auto r = quaymark({"-U"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "CONFIG.DAT declares user records of 1024 bytes; only 700-byte records can be "
                     "read and written safely.\n");
}

// Less than 10 KB free on the message directory's file system (/proc reports none): the message
// is refused before anything is stored, status 2, and the packet is kept as .BAD.
TEST_F(QuaymarkE2e, TooLittleDiskSpaceRefusesTheMessage) {
    if (!exists("/proc/self")) GTEST_SKIP() << "no /proc file system";
    // The extra line goes in front of kBbs and moves just the message directory; DATA, IN and OUT
    // remain in the temporary directory, so the rest of the run works normally up to the storing
    // of the message.
    makeBbs(std::string("system messages=/proc/\n") + kBbs);
    writeFile(dir.file("Q7CONFIG.DAT"), kQ7Config);
    writeFile(dir.file("IN/A.PKT"), header(104, 9) + message() + kEnd);
    auto r = quaymark({"-U"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "------- Processing file 'IN\\A.PKT'--------\n"
                     "User 2: not enough disk space left.\n");
    EXPECT_EQ(listDir(dir.file("IN")), (Lines{"A.BAD"}));
    // The packet's new name alone would not prove that nothing was stored, so the tool lists the
    // sub as well: 0 posts means that no half-made post was left behind.
    auto posts = run(kTidewwiv, {"posts", ".", "FIDO"}, dir.path());
    EXPECT_EQ(posts.out, "Sub 1 FIDO \"Fido\", storage type 0, at most 0 posts\n"
                         "0 posts\n");
}

// No configuration file is written, on purpose. The sub list appears twice because /t and -T are
// each acted on as they are read, which also shows that both prefixes and both letter cases count.
// The missing configuration ends the run with status 1 only after both lists.
TEST_F(QuaymarkE2e, TraceListsTheSubsBeforeTheConfiguration) {
    auto r = quaymark({"/t", "-T"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "subboard number 0, filename GENERAL\n"
                     "subboard number 1, filename FIDO\n"
                     "subboard number 0, filename GENERAL\n"
                     "subboard number 1, filename FIDO\n"
                     "Opening configuration file Q7CONFIG.DAT\n"
                     "error opening Q7config file: Q7CONFIG.DAT. errno=2\n");
}

TEST_F(QuaymarkE2e, ImportsDeletesAndWritesUsersBack) {
    writeFile(dir.file("Q7CONFIG.DAT"), kQ7Config);
    // A.PKT holds two messages and B.PKT one, which gives the two users different counts. B.PKT
    // lacks its end marker and is still imported and deleted like a whole packet, not set aside as
    // .BAD.
    writeFile(dir.file("IN/A.PKT"), header(104, 9) + message() + message() + kEnd);
    writeFile(dir.file("IN/B.PKT"), header(104, 10) + message()); // no end marker
    writeFile(dir.file("IN/C.OUT"), header(104, 9) + kEnd);       // not *.PKT
    // Taken before the run, as the base from which the expected file is made.
    const std::string users = file("DATA/USER.LST");
    auto r = quaymark({"-u"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "------- Processing file 'IN\\A.PKT'--------\n"
                     "------- Processing file 'IN\\B.PKT'--------\n");
    EXPECT_EQ(listDir(dir.file("IN")), (Lines{"C.OUT"}));
    // Each packet's user is written back with its imported posts counted (offset 434: total
    // posts), every other byte as it was.
    std::string expected = users;
    // Record 0 is in the file too, so user n starts at n * 700 with no shift: user 2's total is at
    // 2 * 700 + 434 = 1834. Writing one byte is enough, as the counters start at zero in a new BBS
    // and the low byte comes first. Offset 440 counts the posts of the day.
    expected[2 * 700 + 434] = 2;
    expected[2 * 700 + 440] = 2;
    expected[3 * 700 + 434] = 1;
    expected[3 * 700 + 440] = 1;
    std::string written = file("DATA/USER.LST");
    // Compares byte by byte so that a failure names its offset. Left out are the 128 bytes from
    // 476 on in each record, the last-read pointers of four bytes per sub, which the import sets
    // to serial numbers this test does not work out. Stopping at the shorter of the two strings
    // prevents reading past the end.
    for (std::size_t i = 0; i < written.size() && i < expected.size(); ++i)
        if (i % 700 < 476 || i % 700 >= 476 + 128) {
            EXPECT_EQ(written[i], expected[i]) << i;
        }
    // The loop stops at the shorter file, so this check is what catches a record appended or cut
    // off.
    EXPECT_EQ(written.size(), expected.size());
}

TEST_F(QuaymarkE2e, TraceOfOnePacket) {
    writeFile(dir.file("Q7CONFIG.DAT"), kQ7Config);
    writeFile(dir.file("IN/A.PKT"), header(104, 10) + message() + kEnd);
    auto r = quaymark({"-U", "-T"});
    EXPECT_EQ(r.status, 0);
    // Two numbers in the trace look alike but differ in meaning: curr_area is the position of the
    // AREA line in the configuration, curlsub the number of the sub. Here both are 1 for FIDO. The
    // closing "just unlinked" line is printed by a trace run as well, even though such a run
    // leaves the packet where it is.
    EXPECT_EQ(r.out, "subboard number 0, filename GENERAL\n"
                     "subboard number 1, filename FIDO\n"
                     "Opening configuration file Q7CONFIG.DAT\n"
                     "-------Searching for incoming file 'IN\\*.PKT'--------\n"
                     "------- Processing file 'IN\\A.PKT'--------\n"
                     "orig_node=104/10\n"
                     "dest_node=104/1\n"
                     "packet date=1990/11/25\n"
                     "packet time=13:05:59\n"
                     "baud=0\n"
                     "packet_type=2\n"
                     "product_code=44\n"
                     "checking user # 0 of 2\n"
                     "checking user # 1 of 2\n"
                     "----Logging in WWIV user 3 (internal # 1) (1:104/10)--------\n"
                     "got valid message header\n"
                     "ID=2\n"
                     "orig =(104/9)  dest =(104/1)Attr=0Cost=0datetime=25 Dec 90  13:05:59\n"
                     "Looking for dead-sub out of 2 subs\n"
                     "Comparing 0 to 0\n"
                     "Found dead-sub mapped at 0 (Actual 0)\n"
                     "Comparing 1 to 0\n"
                     "curr_area[FIDO]\n"
                     "curr_area[FIDO]=1, areaflags=0\n"
                     "Title    ='Hi'\n"
                     "From user='Bo'\n"
                     "To   user='All'\n"
                     "AREA 1 name='FIDO'\n"
                     "Hello\r\n"
                     // No posts-per-day limit set for the user's level: 0 posts a day.
                     "-- warning -- user 3:Too many messages posted today.\n"
                     "curlsub=1\n"
                     "Saving...\n"
                     "<<<end of message packet>>>\n"
                     "just unlinked 'IN\\A.PKT'\n");
}

// Node 104/77 matches neither USER line. The search runs through both and the gateway then goes on
// with the one it looked at last, index 1 or user 3, after a warning. The mail is imported and not
// refused.
TEST_F(QuaymarkE2e, UnknownNodeIsImportedAsTheLastUser) {
    writeFile(dir.file("Q7CONFIG.DAT"), kQ7Config);
    writeFile(dir.file("IN/A.PKT"), header(104, 77) + message() + kEnd);
    auto r = quaymark({"-U", "-T"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "subboard number 0, filename GENERAL\n"
                     "subboard number 1, filename FIDO\n"
                     "Opening configuration file Q7CONFIG.DAT\n"
                     "-------Searching for incoming file 'IN\\*.PKT'--------\n"
                     "------- Processing file 'IN\\A.PKT'--------\n"
                     "orig_node=104/77\n"
                     "dest_node=104/1\n"
                     "packet date=1990/11/25\n"
                     "packet time=13:05:59\n"
                     "baud=0\n"
                     "packet_type=2\n"
                     "product_code=44\n"
                     "checking user # 0 of 2\n"
                     "checking user # 1 of 2\n"
                     "----Logging in WWIV user 3 (internal # 1) (1:104/10)--------\n"
                     "*-*- incoming node unknown 104/77  -*-*\n"
                     "got valid message header\n"
                     "ID=2\n"
                     "orig =(104/9)  dest =(104/1)Attr=0Cost=0datetime=25 Dec 90  13:05:59\n"
                     "Looking for dead-sub out of 2 subs\n"
                     "Comparing 0 to 0\n"
                     "Found dead-sub mapped at 0 (Actual 0)\n"
                     "Comparing 1 to 0\n"
                     "curr_area[FIDO]\n"
                     "curr_area[FIDO]=1, areaflags=0\n"
                     "Title    ='Hi'\n"
                     "From user='Bo'\n"
                     "To   user='All'\n"
                     "AREA 1 name='FIDO'\n"
                     "Hello\r\n"
                     "-- warning -- user 3:Too many messages posted today.\n"
                     "curlsub=1\n"
                     "Saving...\n"
                     "<<<end of message packet>>>\n"
                     "just unlinked 'IN\\A.PKT'\n");
    // This run finds the same packet again, which the trace run above left in place. Without -T
    // the warning is still printed, so an operator sees it in a normal run too.
    auto quiet = quaymark({"-U"});
    EXPECT_EQ(quiet.out, "------- Processing file 'IN\\A.PKT'--------\n"
                         "*-*- incoming node unknown 104/77  -*-*\n");
    // The second run was a real one, so the packet is now gone even though its node was unknown.
    EXPECT_FALSE(exists(dir.file("IN/A.PKT")));
}

// A.PKT before the damaged packet is imported and deleted, B.PKT is set aside, and C.PKT after it
// is left for a later run, because status 7 ends the import.
TEST_F(QuaymarkE2e, BadTypeWordMakesThePacketBadAndStopsTheImport) {
    writeFile(dir.file("Q7CONFIG.DAT"), kQ7Config);
    writeFile(dir.file("IN/A.PKT"), header(104, 9) + message() + kEnd);
    // Two good messages stand before the bad one, so the damage is met in the middle of the
    // packet, when its first part has already been read.
    writeFile(dir.file("IN/B.PKT"), header(104, 9) + message() + message() + message(3) + kEnd);
    writeFile(dir.file("IN/C.PKT"), header(104, 9) + message() + kEnd);
    auto r = quaymark({"-U", "-P"});
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, "------- Processing file 'IN\\A.PKT'--------\n"
                     "------- Processing file 'IN\\B.PKT'--------\n"
                     "invalid message header ID = 3\n");
    EXPECT_EQ(listDir(dir.file("IN")), (Lines{"B.BAD", "C.PKT"}));
}

// In tosser mode every packet for the BBS maps to one .BAD name: a damaged packet goes aside
// under the next free one, never over an earlier .BAD file, and never stays to be posted again.
TEST_F(QuaymarkE2e, BadPacketNeverReplacesAnEarlierBadFile) {
    writeFile(dir.file("Q7CONFIG.DAT"), kQ7Config);
    writeFile(dir.file("IN/B.BAD"), "first");
    // The bad type word is in the first message, which is why the summary counts 0 messages. The
    // gateway prints the word in hexadecimal, so 0xFFFF appears as FFFF.
    const std::string damaged = header(104, 9) + message(0xFFFF);
    writeFile(dir.file("IN/B.PKT"), damaged);
    auto r = quaymark({"-U"});
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, "------- Processing file 'IN\\B.PKT'--------\n"
                     "invalid message header ID = FFFF\n");
    // The change of name is told on standard error. The summary counts the packet under .BAD
    // although the file ends up as .BA1.
    EXPECT_EQ(r.err, "IN\\B.BAD is taken: the packet is kept as IN\\B.BA1\n"
                     "quaymark: 1 packet, 0 messages, 0 posted, 0 exported, 1 .BAD, status 7\n");
    // Both contents are compared, since the list of names alone would not show an earlier file
    // that had been overwritten.
    EXPECT_EQ(file("IN/B.BAD"), "first");
    EXPECT_EQ(file("IN/B.BA1"), damaged);
    EXPECT_EQ(listDir(dir.file("IN")), (Lines{"B.BA1", "B.BAD"}));

    // A rename that fails says so on a line of its own, and nothing claims the packet moved.
    writeFile(dir.file("IN/B.PKT"), damaged);
    // The third field of the fault text is the errno the failing call gives, here 13, which comes
    // back in the message. The status stays 7, the reason the packet was given up, and the summary
    // counts 0 .BAD because nothing was moved.
    auto failed = quaymark({"-U"}, {{"TIDEWELL_TEST_FAULTS", "rename:1:13:.PKT"}});
    EXPECT_EQ(failed.status, 7);
    EXPECT_EQ(failed.out, "------- Processing file 'IN\\B.PKT'--------\n"
                          "invalid message header ID = FFFF\n"
                          "Error renaming file to .BAD, errno=13\n");
    EXPECT_EQ(failed.err,
              ""
              "quaymark: 1 packet, 0 messages, 0 posted, 0 exported, 0 .BAD, status 7\n");
    // The packet keeps its name and all its bytes when the rename fails, so no mail is lost.
    EXPECT_EQ(file("IN/B.PKT"), damaged);
}

// An imported packet that cannot be deleted is emptied and reported with status 6, so the next
// run does not post its messages again; a packet named with a backslash, as DOS-era unpackers
// leave them, is opened by the name the directory holds.
TEST_F(QuaymarkE2e, AnUndeletablePacketIsEmptiedAndABackslashNameIsImported) {
    writeFile(dir.file("Q7CONFIG.DAT"), kQ7Config);
    writeFile(dir.file("IN/A.PKT"), header(104, 9) + message() + kEnd);
    // In C++ the two backslashes stand for one: the file in IN is called x\y.PKT. There is no
    // directory x, so a gateway that took the backslash for a separator could not open it.
    writeFile(dir.file("IN/x\\y.PKT"), header(104, 9) + message() + kEnd);
    // The fault hits the deletion of A.PKT after its message was posted. Status 6 ends the import
    // there, so the second packet is not mentioned in the output and the summary counts one
    // packet.
    auto r = quaymark({"-U", "-V"}, {{"TIDEWELL_TEST_FAULTS", "delete:1:13:A.PKT"}});
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.out, "------- Processing file 'IN\\A.PKT'--------\n*Hi posted to FIDO\n");
    EXPECT_EQ(r.err, "error deleting IN\\A.PKT. errno=13 (Permission denied)\n"
                     "IN\\A.PKT is emptied instead: its mail was delivered, and no run delivers "
                     "it again\n"
                     "quaymark: 1 packet, 1 message, 1 posted, 0 exported, 0 .BAD, status 6\n");
    // The name must survive and the contents must not: an intact packet would be posted a second
    // time by the run below.
    EXPECT_EQ(file("IN/A.PKT"), "");

    // Runs without the fault, through the real program. The empty A.PKT is removed with a notice
    // and left out of the count, so the one packet in the summary is x\y.PKT, and "Hi" is posted
    // once in this run.
    auto again = quaymark({"-U", "-V"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(again.out, "------- Processing file 'IN\\A.PKT'--------\n"
                         "------- Processing file 'IN\\x\\y.PKT'--------\n"
                         "*Hi posted to FIDO\n");
    EXPECT_EQ(again.err, "IN\\A.PKT is empty (0 bytes): it holds no mail and is deleted\n"
                         "quaymark: 1 packet, 1 message, 1 posted, 0 exported, 0 .BAD, status 0\n");
    EXPECT_TRUE(listDir(dir.file("IN")).empty());
}

// The user file is synced before the packet goes, so a failed sync is known while the packet still
// exists. The summary shows both halves: 1 posted, because the message was already stored, and 1
// .BAD, because the packet is kept. The new name takes it out of reach of the *.PKT search, so the
// next run does not post it again.
TEST_F(QuaymarkE2e, PacketStaysWhenWhatItChangedCannotReachTheDisk) {
    writeFile(dir.file("Q7CONFIG.DAT"), kQ7Config);
    writeFile(dir.file("IN/A.PKT"), header(104, 9) + message() + kEnd);
    auto r = quaymark({"-U"}, {{"TIDEWELL_TEST_FAULTS", "sync:1:5:USER.LST"}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error writing WWIV file 'DATA/USER.LST'. errno=5 (" +
                         std::string(std::strerror(5)) +
                         ")\n"
                         "quaymark: 1 packet, 1 message, 1 posted, 0 exported, 1 .BAD, status 2\n");
    EXPECT_EQ(listDir(dir.file("IN")), (Lines{"A.BAD"}));
}

TEST_F(QuaymarkE2e, PacketShorterThanItsHeaderIsBad) {
    writeFile(dir.file("Q7CONFIG.DAT"), kQ7Config);
    // Cut to 30 of the header's 58 bytes, so the gateway has too little to read even the packet's
    // fields. It is set aside with the same status 7 as a bad type word, but the reason goes to
    // standard error.
    writeFile(dir.file("IN/A.PKT"), header(104, 9).substr(0, 30));
    auto r = quaymark({"-U"});
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(listDir(dir.file("IN")), (Lines{"A.BAD"}));
    EXPECT_EQ(r.out, "------- Processing file 'IN\\A.PKT'--------\n");
    EXPECT_EQ(r.err,
              "IN\\A.PKT is shorter than a packet header (30 bytes); the packet is kept as .BAD\n");
}

// Sets two failures with the same status side by side. A packet that cannot be opened keeps its
// name, while one that opens but cannot be read is set aside as .BAD. Either way the run stops and
// B.PKT is not touched.
TEST_F(QuaymarkE2e, PacketThatCannotBeOpened) {
    writeFile(dir.file("Q7CONFIG.DAT"), kQ7Config);
    writeFile(dir.file("IN/A.PKT"), header(104, 9) + kEnd);
    writeFile(dir.file("IN/B.PKT"), header(104, 9) + kEnd);
    auto r = quaymark({"-U"}, {{"TIDEWELL_TEST_FAULTS", "open:1:13:A.PKT"}});
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.out, "------- Processing file 'IN\\A.PKT'--------\n"
                     "error opening incoming file: IN\\A.PKT. errno=13\n");
    EXPECT_EQ(listDir(dir.file("IN")), (Lines{"A.PKT", "B.PKT"}));

    // Works on the A.PKT that the first run left under its own name, so the order of the two runs
    // matters: after this one the file is A.BAD.
    auto unread = quaymark({"-U"}, {{"TIDEWELL_TEST_FAULTS", "read:1:5:A.PKT"}});
    EXPECT_EQ(unread.status, 6);
    EXPECT_EQ(unread.out, "------- Processing file 'IN\\A.PKT'--------\n"
                          "error reading incoming file: IN\\A.PKT. errno=5 (Input/output error)\n");
    EXPECT_EQ(listDir(dir.file("IN")), (Lines{"A.BAD", "B.PKT"})); // kept, not deleted
}

// In tosser mode the own node gives the file name: net 104 is 0068 in hexadecimal and node 1 is
// 0001, so the search is for 00680001.?UT. USER 2 has no node of its own here and is logged in as
// 104/1, which is why the packets are made with 104/1 as their origin.
TEST_F(QuaymarkE2e, TosserModeReadsOnlyPacketsNamedForTheOwnNode) {
    writeFile(dir.file("TWCONFIG.DAT"), "NODE 104/1\r\nUSER 2\r\nAREA FIDO\r\nINPATH IN\\\r\n");
    // Two names match the pattern. The others each miss it in one way: another node number, the
    // extension .PKT, a name that is no node number, and an extension ending in X instead of T.
    for (const char* name :
         {"00680001.OUT", "00680001.HUT", "00680002.OUT", "00680001.PKT", "X.PKT", "00680001.OUX"})
        writeFile(dir.file(std::string("IN/") + name), header(104, 1) + message() + kEnd);
    // The trace run comes first and leaves the packets in place, so the real run below can import
    // the same two.
    auto r = quaymark({"-M", "-U", "-T"});
    EXPECT_EQ(r.status, 0);
    // Both packets are traced alike, .HUT first.
    std::string traced = "subboard number 0, filename GENERAL\n"
                         "subboard number 1, filename FIDO\n"
                         "Opening configuration file TWCONFIG.DAT\n"
                         "-------Searching for incoming file 'IN\\00680001.?UT'--------\n";
    // The same text is expected for both files except for the name. With the single AREA line,
    // FIDO has curr_area 0 while curlsub is still 1, which shows that the first is an index into
    // the configuration and the second the sub's number.
    for (const char* name : {"IN\\00680001.HUT", "IN\\00680001.OUT"})
        traced += "------- Processing file '" + std::string(name) +
                  "'--------\n"
                  "orig_node=104/1\n"
                  "dest_node=104/1\n"
                  "packet date=1990/11/25\n"
                  "packet time=13:05:59\n"
                  "baud=0\n"
                  "packet_type=2\n"
                  "product_code=44\n"
                  "checking user # 0 of 1\n"
                  "----Logging in WWIV user 2 (internal # 0) (1:104/1)--------\n"
                  "got valid message header\n"
                  "ID=2\n"
                  "orig =(104/9)  dest =(104/1)Attr=0Cost=0datetime=25 Dec 90  13:05:59\n"
                  "Looking for dead-sub out of 2 subs\n"
                  "Comparing 0 to 0\n"
                  "Found dead-sub mapped at 0 (Actual 0)\n"
                  "Comparing 1 to 0\n"
                  "curr_area[FIDO]\n"
                  "curr_area[FIDO]=0, areaflags=0\n"
                  "Title    ='Hi'\n"
                  "From user='Bo'\n"
                  "To   user='All'\n"
                  "AREA 1 name='FIDO'\n"
                  "Hello\r\n"
                  "-- warning -- user 2:Too many messages posted today.\n"
                  "curlsub=1\n"
                  "Saving...\n"
                  "<<<end of message packet>>>\n"
                  "just unlinked '" +
                  name + "'\n";
    EXPECT_EQ(r.out, traced);
    auto real = quaymark({"-M", "-U"});
    EXPECT_EQ(real.out, "------- Processing file 'IN\\00680001.HUT'--------\n"
                        "------- Processing file 'IN\\00680001.OUT'--------\n");
    // Just the two matching packets are gone; the four others were neither read nor renamed.
    EXPECT_EQ(listDir(dir.file("IN")),
              (Lines{"00680001.OUX", "00680001.PKT", "00680002.OUT", "X.PKT"}));
}

TEST_F(QuaymarkE2e, TraceAndNoPostRunsLeaveEverythingInPlace) {
    writeFile(dir.file("Q7CONFIG.DAT"), kQ7Config);
    writeFile(dir.file("IN/A.PKT"), header(104, 9) + message() + kEnd);
    // Both runs are held against this one copy, which works because neither may change the file. A
    // first run that did would make the second fail as well.
    const std::string users = file("DATA/USER.LST");
    // -N is the import's dry run only: with -P the export would rightly pack what the trace
    // run posted and advance the user's pointers.
    for (const std::vector<std::string>& switches :
         {std::vector<std::string>{"-U", "-P", "-T"}, std::vector<std::string>{"-U", "-N"}}) {
        // The last switch, -T or -N, is what tells the two runs apart in a failure message.
        SCOPED_TRACE(switches.back());
        auto r = quaymark(switches);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(exists(dir.file("IN/A.PKT")));
        EXPECT_EQ(file("DATA/USER.LST"), users);
    }
}

TEST_F(QuaymarkE2e, DeletedOrMissingUserIsNeverLoggedIn) {
    // The BBS has users 1 to 4, and with record 0 its USER.LST holds 5 records. User 4 therefore
    // has a record, marked deleted, while user 9 has none. The two packets bring up one case each.
    writeFile(dir.file("Q7CONFIG.DAT"), "NODE 104/1\r\nUSER 4,104/9 .OUT\r\nUSER 9,104/10 .OUT\r\n"
                                        "INPATH IN\\\r\n");
    writeFile(dir.file("IN/A.PKT"), header(104, 9) + message() + kEnd);
    writeFile(dir.file("IN/B.PKT"), header(104, 10) + message() + kEnd);
    const std::string users = file("DATA/USER.LST");
    // A.PKT is handled first, so the output for B.PKT proves that a deleted user does not end the
    // run.
    auto r = quaymark({"-U", "-P"});
    // A user beyond the end of USER.LST stops the run (status 1) with the packet in place; the
    // deleted user's node is only skipped.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "------- Processing file 'IN\\A.PKT'--------\n"
                     "------- Processing file 'IN\\B.PKT'--------\n"
                     "Logging in a deleted or invalid user number\n");
    EXPECT_EQ(r.err, "WWIV user 4 of node 104/9 is deleted or could not be read: node skipped\n"
                     "DATA\\USER.LST holds 5 user records: it has none for WWIV user 9 of node "
                     "104/10\n");
    EXPECT_EQ(listDir(dir.file("IN")), (Lines{"A.PKT", "B.PKT"}));
    EXPECT_EQ(file("DATA/USER.LST"), users); // no record of zeros appended for user 9
}

TEST_F(QuaymarkE2e, ExportScansOnlyAccessibleScannedSubs) {
    // The bits of scan choose the subs: 0x7 is subs 0, 1 and 2, and 0x2 is sub 1 alone. SECRET
    // asks for a read level of 100 and both nodes' users have 50, so user 2 has its bit set and
    // still may not read it.
    makeBbs("sub GENERAL readsl=10\nsub FIDO key=A readsl=10\nsub SECRET readsl=100\n"
            "user 1 sl=255\nuser 2 sl=50 scan=0x7\nuser 3 sl=50 scan=0x2\n");
    writeFile(dir.file("Q7CONFIG.DAT"), kQ7Config);
    auto r = quaymark({"-P", "-T"});
    EXPECT_EQ(r.status, 0);
    // The first refusal and the two scans after it belong to user 2, the second refusal and the
    // last scan to user 3. User 3 has no scan bit for SECRET and is refused all the same, so
    // access is tested before the scan bits.
    EXPECT_EQ(r.out, "subboard number 0, filename GENERAL\n"
                     "subboard number 1, filename FIDO\n"
                     "subboard number 2, filename SECRET\n"
                     "Opening configuration file Q7CONFIG.DAT\n"
                     "Access to 2 denied because of read-SL.  Needed 100, had 50\n"
                     "Scanning area #0:LOCAL.GENERAL\n"
                     "Scanning area #1:FIDO\n"
                     "Access to 2 denied because of read-SL.  Needed 100, had 50\n"
                     "Scanning area #1:FIDO\n");
    EXPECT_EQ(listDir(dir.file("OUT")), Lines{}); // nothing exported: no packet
}

TEST_F(QuaymarkE2e, BytesTheGatewayDoesNotOwnComeBackUnchanged) {
    // Fill every record with a pattern, keeping the fields the run reads sensible.
    std::string users = file("DATA/USER.LST");
    // The values run from 0x41 to 0x75. A record is 700 bytes and 700 % 53 is 11, so the pattern
    // shifts by 11 from one record to the next, and a record written back in another's place would
    // not match. The counters start from pattern bytes too, not from zero.
    for (std::size_t i = 0; i < users.size(); ++i) {
        std::size_t at = i % 700;
        // These offsets keep the values the BBS tool gave them, because the run acts on them:
        // pattern bytes there could change whether a user is accepted or what is scanned.
        bool field = at == 385 || at == 391 || at == 384 || (at >= 444 && at < 446) ||
                     (at >= 472 && at < 476);
        if (!field) users[i] = static_cast<char>(0x41 + i % 53);
    }
    writeFile(dir.file("DATA/USER.LST"), users);
    std::string status(151, '\0');
    // XOR with a constant gives 151 different bytes, so a byte moved within the file shows up as
    // well as a changed one.
    for (std::size_t i = 0; i < status.size(); ++i)
        status[i] = static_cast<char>(0xC0 ^ i);
    writeFile(dir.file("DATA/STATUS.DAT"), status);
    writeFile(dir.file("Q7CONFIG.DAT"), kQ7Config);
    writeFile(dir.file("IN/A.PKT"), header(104, 9) + message() + kEnd);
    writeFile(dir.file("IN/B.PKT"), header(104, 10) + message() + kEnd);
    auto r = quaymark({"-U", "-P"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(exists(dir.file("IN/A.PKT")));
    // The import's own fields: users 2 and 3 one post each (total, today, last read of sub
    // 1), STATUS.DAT two local posts and two serials for each (a message file and a post).
    auto add16 = [](std::string& bytes, std::size_t at, int n) {
        // The counters are 16 bits wide, low byte first. The casts to unsigned char matter because
        // the pattern has bytes above 0x7F, which a signed char would turn negative. At offset 77
        // of STATUS.DAT the bytes are 0x8D and 0x8E, so the value is 0x8E8D and adding 2 gives
        // 0x8E8F. The masks drop a carry out of the second byte.
        int v = (static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                             << 8) +
                n;
        bytes[at] = static_cast<char>(v & 0xFF);
        bytes[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    // Applies the expected changes to the test's own patterned copy, so that the whole files can
    // be compared below without leaving out ranges.
    for (int user : {2, 3}) {
        add16(users, user * 700 + 434, 1);
        add16(users, user * 700 + 440, 1);
    }
    add16(status, 77, 2);
    // 4 is two posts times two serials. A further post in this test would raise the value at 77 by
    // 1 and this one by 2.
    add16(status, 87, 4);
    std::string written = file("DATA/USER.LST");
    // These four bytes are copied from the result, so this comparison does not check them. They
    // lie at 476 + 4 * 1 in the record, which for user 2 is 1880 to 1883. The pointers of the
    // other subs keep the pattern and are checked.
    for (int user : {2, 3}) // last read of sub 1: the post's serial, set by the import
        users.replace(user * 700 + 476 + 4, 4, written.substr(user * 700 + 476 + 4, 4));
    // Hex text keeps a failure readable, as the files hold bytes that do not print. Comparing
    // whole strings also covers the length.
    EXPECT_EQ(testsupport::toHex(written), testsupport::toHex(users));
    EXPECT_EQ(testsupport::toHex(file("DATA/STATUS.DAT")), testsupport::toHex(status));
}

// An import needs a user to post as, so without USER lines it is a configuration error and the
// packet stays. An export has then nobody to pack for and ends with status 0.
TEST_F(QuaymarkE2e, ImportWithoutUserLines) {
    writeFile(dir.file("Q7CONFIG.DAT"), "NODE 104/1\r\nINPATH IN\\\r\n");
    writeFile(dir.file("IN/A.PKT"), header(104, 9) + kEnd);
    auto r = quaymark({"-U"});
    EXPECT_EQ(r.status, 4);
    EXPECT_TRUE(exists(dir.file("IN/A.PKT")));
    auto exportOnly = quaymark({"-P"});
    EXPECT_EQ(exportOnly.status, 0);
}

// The comma between user and node is missing. The message repeats the line as it was read, and the
// run stops before the import, so a typing error costs no mail.
TEST_F(QuaymarkE2e, ConfigurationErrorStatus4) {
    writeFile(dir.file("Q7CONFIG.DAT"), "NODE 104/1\r\nUSER 2 104/9\r\nINPATH IN\\\r\n");
    writeFile(dir.file("IN/A.PKT"), header(104, 9) + kEnd);
    auto r = quaymark({"-U"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "Expecting comma at line:USER 2 104/9\n");
    EXPECT_TRUE(exists(dir.file("IN/A.PKT")));
}

} // namespace

namespace {

// The sample BBS of examples/bbs, as scripts/run-sample builds it below the sample node.
TEST(QuaymarkSampleE2e, SampleBbsLoadsInTosserMode) {
    testsupport::TempDir dir;
    const std::string examples = std::string(SOURCE_DIR) + "/examples/bbs/";
    auto made = run(kTidewwiv, {"create", "bbs", examples + "BBS.TXT"}, dir.path());
    ASSERT_EQ(made.status, 0) << made.err;
    // The BBS is created in bbs, and the sample configuration reads its packets from ..\outbound.
    // That is why outbound is made beside bbs and not inside it, and why the gateway runs with bbs
    // as its current directory.
    writeFile(dir.file("bbs/TWCONFIG.DAT"), readFile(examples + "TWCONFIG.DAT"));
    testsupport::makeDir(dir.file("outbound"));
    // Net 104 and node 100 are 0x68 and 0x64, hence 00680064. The packet has a header and an end
    // marker but no message, which is enough to show that it is found, matched to the user and
    // read to its end.
    writeFile(dir.file("outbound/00680064.HUT"), header(104, 100) + kEnd);
    auto r = run(kQuaymark, {"-M", "-U", "-P", "-T"}, dir.file("bbs"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The numbers in the list at the top are the subs' places in the BBS, those in the Scanning
    // lines their places in the order the user sees: SYSOPS is 3 in the first and 4 in the second.
    // The last line ends after the colon because that area has no tag.
    EXPECT_EQ(r.out, "subboard number 0, filename DEADLTR\n"
                     "subboard number 1, filename FIDONEWS\n"
                     "subboard number 2, filename SAFETY\n"
                     "subboard number 3, filename SYSOPS\n"
                     "subboard number 4, filename LOCAL\n"
                     "subboard number 5, filename NETMAIL\n"
                     "Opening configuration file TWCONFIG.DAT\n"
                     "Found Origin for area SYSOPS = Sysop corner of the sample BBS (104/100)\n"
                     "-------Searching for incoming file '..\\outbound\\00680064.?UT'--------\n"
                     "------- Processing file '..\\outbound\\00680064.HUT'--------\n"
                     "orig_node=104/100\n"
                     "dest_node=104/1\n"
                     "packet date=1990/11/25\n"
                     "packet time=13:05:59\n"
                     "baud=0\n"
                     "packet_type=2\n"
                     "product_code=44\n"
                     "checking user # 0 of 1\n"
                     "----Logging in WWIV user 2 (internal # 0) (1:104/100)--------\n"
                     "<<<end of message packet>>>\n"
                     "just unlinked '..\\outbound\\00680064.HUT'\n"
                     // SYSOPS has a hot-key, so it comes after the numbered subs.
                     "Scanning area #1:FIDONEWS\n"
                     "Scanning area #2:SAFETY\n"
                     "Scanning area #4:SYSOPS\n"
                     "Scanning area #5:\n");
}

} // namespace

namespace {

// Tosser mode shares the tosser's run lock on the gateway's INPATH (the tosser's outbound): a
// run that finds it held waits and says so, and goes on once the tosser is done; a lock that
// cannot be had ends the run with status 9, before any packet is touched.
TEST_F(QuaymarkE2e, TosserModeWaitsForTheTossersRunLock) {
    REQUIRE_PEER(exists("/usr/bin/flock"), "flock(1)");
    writeFile(dir.file("TWCONFIG.DAT"), "NODE 104/1\r\nUSER 2\r\nAREA FIDO\r\nINPATH IN\\\r\n");
    writeFile(dir.file("IN/00680001.OUT"), header(104, 1) + message() + kEnd);

    // The fault is limited to IN, so it is the lock on INPATH that fails. Standard output must
    // stay empty, since even a "Processing file" line would mean that the import had begun.
    auto failed = quaymark({"-M", "-U"}, {{"TIDEWELL_TEST_FAULTS", "lock:1:5:IN"}});
    EXPECT_EQ(failed.status, 9);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "cannot lock IN\\ (errno=5: Input/output error): this run ends without "
                          "touching anything\n");
    EXPECT_EQ(listDir(dir.file("IN")), (Lines{"00680001.OUT"}));

    // The gateway run below returns only when it has finished, and waitFor comes after it, so the
    // holder has to let go of the lock by itself. Checking for a valid process first keeps the
    // test from passing with no lock held.
    int holder = testsupport::holdLock(dir.path(), "IN", 1);
    ASSERT_GT(holder, 0);
    auto r = quaymark({"-M", "-U"});
    testsupport::waitFor(holder);
    EXPECT_EQ(r.status, 0) << r.err;
    // The waiting line proves that the run met the lock; the summary after it proves that it went
    // on and did its work in the same run.
    EXPECT_EQ(r.err, "another run is working on IN\\: waiting up to 300 seconds\n"
                     "quaymark: 1 packet, 1 message, 1 posted, 0 exported, 0 .BAD, status 0\n");
    EXPECT_EQ(r.out, "------- Processing file 'IN\\00680001.OUT'--------\n");
    EXPECT_TRUE(listDir(dir.file("IN")).empty());
}

// One gateway run at a time on a BBS, in either mode: a run holds the lock of the BBS directory
// (the current directory) from before it reads or deletes anything, so a second run (or a
// tidewwiv post) waits for it instead of posting the same packets again into the same blocks.
TEST_F(QuaymarkE2e, SecondRunWaitsForTheBbsLock) {
    REQUIRE_PEER(exists("/usr/bin/flock"), "flock(1)");
    writeFile(dir.file("Q7CONFIG.DAT"), kQ7Config);
    writeFile(dir.file("IN/A.PKT"), header(104, 9) + message() + kEnd);
    // Planted as a witness: a run that cleaned up the BBS's temporary files before it had the lock
    // would remove it.
    writeFile(dir.file("TEMP/INPUT.MSG"), "left by WWIV");

    // This fault text names no file, so it hits the first lock the run asks for. The message shows
    // that this is the one on the current directory.
    auto failed = quaymark({"-U"}, {{"TIDEWELL_TEST_FAULTS", "lock:1:5"}});
    EXPECT_EQ(failed.status, 9);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "cannot lock the current directory (errno=5: Input/output error): this "
                          "run ends without touching anything\n");
    EXPECT_EQ(file("TEMP/INPUT.MSG"), "left by WWIV");
    EXPECT_EQ(listDir(dir.file("IN")), (Lines{"A.PKT"}));

    int holder = testsupport::holdLock(dir.path(), ".", 1);
    ASSERT_GT(holder, 0);
    auto r = quaymark({"-U"});
    testsupport::waitFor(holder);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "another run is working on the current directory: waiting up to 300 seconds\n"
                     "quaymark: 1 packet, 1 message, 1 posted, 0 exported, 0 .BAD, status 0\n");
    EXPECT_EQ(r.out, "------- Processing file 'IN\\A.PKT'--------\n");
    EXPECT_TRUE(listDir(dir.file("IN")).empty());

    writeFile(dir.file("reply.txt"), "A reply.\n");
    // The first holder is gone by now, so the tool's run needs a new one.
    holder = testsupport::holdLock(dir.path(), ".", 1);
    ASSERT_GT(holder, 0);
    auto post = run(kTidewwiv, {"post", ".", "FIDO", "1", "Re: Hello", "reply.txt"}, dir.path());
    testsupport::waitFor(holder);
    EXPECT_EQ(post.status, 0) << post.err;
    // The tool names the directory as it was given on the command line, ".", where the gateway
    // says "the current directory"; both mean the same lock.
    EXPECT_EQ(post.err, "another run is working on .: waiting up to 300 seconds\n");
}

// In tosser mode with the tosser's outbound as the BBS directory itself (no INPATH), the run
// holds that one lock and does not wait for itself.
TEST_F(QuaymarkE2e, TosserModeInTheBbsDirectoryTakesOneLock) {
    // Without an INPATH line the packets are looked for in the current directory, so the BBS and
    // the inbound are one place, and the file name is printed with no directory before it.
    writeFile(dir.file("TWCONFIG.DAT"), "NODE 104/1\r\nUSER 2\r\nAREA FIDO\r\n");
    writeFile(dir.file("00680001.OUT"), header(104, 1) + message() + kEnd);
    auto r = quaymark({"-M", "-U"});
    EXPECT_EQ(r.status, 0) << r.err;
    // No waiting line may appear. A second lock on the same directory would find the first one
    // taken, and the run would wait for itself.
    EXPECT_EQ(r.err, ""
                     "quaymark: 1 packet, 1 message, 1 posted, 0 exported, 0 .BAD, status 0\n");
    EXPECT_EQ(r.out, "------- Processing file '00680001.OUT'--------\n");
    EXPECT_FALSE(exists(dir.file("00680001.OUT")));
}

} // namespace

namespace {

// PKTPASSWORD in the gateway: the node's packets carry its password, and a packet from it
// without the password is set aside as .SEC, unimported, while the next packet is imported.
TEST_F(QuaymarkE2e, PacketPasswordsAreWrittenAndRequired) {
    // Each node gets a password of its own, so a mix-up between the two outgoing packets would
    // show.
    writeFile(dir.file("Q7CONFIG.DAT"),
              std::string(kQ7Config) + "PKTPASSWORD 104/9 Secret\r\nPKTPASSWORD 104/10 Other\r\n");
    std::string withPassword = header(104, 9);
    // The password field is the 8 bytes from offset 26 of the header. The six letters fill its
    // front and leave its last two bytes as they were, so the header keeps its length and the
    // later fields their places.
    withPassword.replace(26, 6, "secret"); // compared without regard to case, as tidemesh does
    writeFile(dir.file("IN/A.PKT"), header(104, 9) + message() + kEnd);
    writeFile(dir.file("IN/B.PKT"), withPassword + message() + kEnd);

    writeFile(dir.file("body.txt"), "A local post.\n");
    // Posted by user 1 before the run, so that the export has mail of local origin. GENERAL is the
    // one sub that both nodes' users scan.
    ASSERT_EQ(run(kTidewwiv, {"post", ".", "GENERAL", "1", "Local", "body.txt"}, dir.path()).status,
              0);
    // Import and export run together to cover both sides of the password. A packet set aside as
    // .SEC does not change the status, is not counted under .BAD and is not in the packet count.
    // "Hi" is not packed again: the import moved user 2's last-read pointer past it, and user 3
    // does not scan FIDO.
    auto r = quaymark({"-U", "-P", "-V"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "packet IN\\A.PKT from 104/9: no packet password; not imported\n"
                     "packet IN\\A.PKT moved aside as IN\\A.SEC\n"
                     "quaymark: 1 packet, 1 message, 1 posted, 2 exported, 0 .BAD, status 0\n");
    EXPECT_EQ(listDir(dir.file("IN")), Lines{"A.SEC"});
    EXPECT_EQ(r.out, "------- Processing file 'IN\\A.PKT'--------\n"
                     "------- Processing file 'IN\\B.PKT'--------\n"
                     "*Hi posted to FIDO\n"
                     "   Local packed to LOCAL.GENERAL at 104/9 (104/9)\n"
                     "   Local packed to LOCAL.GENERAL at 104/10 (104/10)\n");

    // The local post goes to both nodes, each packet with its node's password.
    const std::string nine = file("OUT/00680009.OUT");
    // A file shorter than the 58-byte header stops the test here; substr would throw if the file
    // ended before offset 26.
    ASSERT_GE(nine.size(), 58u);
    // The length 8 is given because the expected bytes contain zeros, at which a plain C string
    // would end. The packet carries the password in the case the configuration uses, padded with
    // zeros.
    EXPECT_EQ(nine.substr(26, 8), std::string("Secret\0\0", 8));
    // Node 10 is 0a in the file name, with a lower-case letter, which matters on a file system
    // that tells cases apart.
    const std::string ten = file("OUT/0068000a.OUT");
    ASSERT_GE(ten.size(), 58u);
    EXPECT_EQ(ten.substr(26, 8), std::string("Other\0\0\0", 8));
}

} // namespace
