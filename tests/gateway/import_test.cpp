// The import decisions: where a message goes, the dead-letter rules, the checks before anything
// is stored, making room, the counters, the log line and the WWIVnet queue.
#include "gateway/import.h"

#include "platform/faults.h"
#include "platform/files.h"
#include "tests/gateway/wwivfixture.h"

#include <gtest/gtest.h>

namespace gateway::test {
namespace {

using testsupport::exists;
using testsupport::readFile;

// Subs: 0 DEADLET (the dead-letter sub), 1 GENERAL, 2 SECRET (read level 200).
class Import : public ::testing::Test {
  protected:
    // The order of these calls fixes the sub numbers that the tests use: f.posts(0), DEAD 0 and
    // f.subs[2] all count from it. A test that adds a sub of its own gets number 3.
    Import() {
        f.addSub("DEADLET");
        f.addSub("GENERAL");
        f.addSub("SECRET");
        // The importing user has security level 50, as the trace test prints, so 200 puts SECRET
        // out of reach. Its slot then holds -1 instead of a sub number.
        f.subs[2].setReadSl(200);
    }

    // Starts the gateway with one node, one user, sub 0 for dead letters and one echo.
    // Configuration lines end in a carriage return, so extraLines must bring its own, and it lands
    // after the GENERAL line. The tests change subs, users and configuration before this call, and
    // fill subs after it.
    Gateway& start(const std::string& extraLines = "") {
        return f.start("NODE 170/1\rUSER 1,170/203 .OUT\rDEAD 0\rINPATH IN\\\r"
                       "AREA GENERAL :FIDO_GENERAL\r" +
                       extraLines);
    }

    // GoogleTest builds a new fixture object for each test, so posts, counters and packets do not
    // carry over from one test to the next.
    WwivFixture f;
};

// The plain successful path from packet to post. The stored text is made of sender, date and "To:
// " line, then the body with each line ended by CR LF; the AREA line is gone and the names carry
// no address.
TEST_F(Import, EchoIsPostedToItsSubWithoutTheAreaLine) {
    Gateway& g = start();
    g.postLogToStdout = true;
    f.import({testPacket({echo("FIDO_GENERAL", "Hello\r\nWorld\r")})});
    EXPECT_EQ(g.runStatus, 0);
    EXPECT_EQ(f.console.out, "------- Processing file 'IN\\1.PKT'--------\n"
                             "*Hello posted to FIDO_GENERAL\n");
    auto posts = f.posts(1);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].title(), "Hello");
    EXPECT_EQ(posts[0].senderUser(), 1);
    EXPECT_EQ(posts[0].senderSystem(), 0);
    EXPECT_EQ(posts[0].status(), 0);
    // The post takes the next serial number of the status file, which must then move on by one so
    // that no later post gets the same number.
    EXPECT_EQ(posts[0].serial(), WwivFixture::FIRST_SERIAL);
    EXPECT_EQ(f.text(1, posts[0]), "Joe\r\n01 Jan 90  10:00:00\r\nTo: Sysop\r\nHello\r\nWorld\r\n");
    EXPECT_TRUE(f.posts(0).empty());
    // A packet imported without error is deleted along with the work file. After a failure the
    // packet is kept as 1.BAD instead.
    EXPECT_FALSE(exists(f.dir.file("IN/1.PKT")));
    EXPECT_FALSE(exists(f.dir.file("TEMP/INPUT.MSG")));

    wwiv::WwivStatus status = f.storedStatus();
    EXPECT_EQ(status.nextMessageSerial(), WwivFixture::FIRST_SERIAL + 1);
    EXPECT_EQ(status.localPosts(), 1);
    wwiv::WwivUser user = f.storedUser(1);
    EXPECT_EQ(user.totalPosts(), 1);
    EXPECT_EQ(user.postsToday(), 1);
    // The last-read mark of the posting user moves to the new serial, so the user's own post does
    // not count as unread.
    EXPECT_EQ(user.lastRead(1), WwivFixture::FIRST_SERIAL);
}

// Only the line about the post moves to standard error; the progress line about the packet stays
// on standard output.
TEST_F(Import, LogLineGoesToStandardErrorWithE) {
    Gateway& g = start();
    g.postLogToStderr = true;
    f.import({testPacket({echo("FIDO_GENERAL", "x\r", "Subject one")})});
    EXPECT_EQ(f.console.err, "*Subject one posted to FIDO_GENERAL\n");
    EXPECT_EQ(f.console.out, "------- Processing file 'IN\\1.PKT'--------\n");
}

TEST_F(Import, KludgedLowerCaseAreaLineMatches) {
    start();
    // The literal is split after \x01 because a hex escape takes as many hex digits as follow:
    // joined, the A of AREA would be read as part of the escape.
    f.import({testPacket({netmail("\x01"
                                  "AREA: fido_general\rBody\r")})});
    ASSERT_EQ(f.posts(1).size(), 1u);
    EXPECT_EQ(f.text(1, f.posts(1)[0]), "Joe\r\n01 Jan 90  10:00:00\r\nTo: Sysop\r\nBody\r\n");
}

// Without an AREA line the message falls to sub 0. There the sender gets the origin address and
// the receiver the destination address, so that a reader can tell where the letter came from and
// was meant to go.
TEST_F(Import, NetmailIsADeadLetterWithAddressSuffixes) {
    Gateway& g = start();
    g.postLogToStdout = true;
    TestMessage m = netmail("First line\rSecond\r");
    // This attribute bit yields the " *P" marker line below. With no attribute set that line is
    // still written but empty, as the DeadLetters cases show.
    m.attribute = 0x0001;
    f.import({testPacket({m})});
    auto posts = f.posts(0);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(f.text(0, posts[0]), "Joe @170/203\r\n01 Jan 90  10:00:00\r\nTo: Sysop @170/1\r\n"
                                   " *P\r\nFirst line\r\nSecond\r\n");
    // The log names the destination DEAD, not DEADLET, the name of the sub.
    EXPECT_EQ(f.console.out, "------- Processing file 'IN\\1.PKT'--------\n"
                             "*Hello posted to DEAD\n");
}

TEST_F(Import, TraceOfADeadLetter) {
    Gateway& g = start();
    g.traceMode = true;
    TestMessage m = netmail("First line\rSecond\r");
    m.attribute = 0x0003;
    f.import({testPacket({m})});
    // The warning about too many posts in the trace below does not stop the import: the status
    // stays 0 and the letter is stored.
    EXPECT_EQ(g.runStatus, 0);
    // The slots of all three subs are compared (SECRET is out of reach: -1); no AREA line, so no
    // tag; the names carry their addresses; the "To: " and marker lines are not traced, the body
    // lines are.
    EXPECT_EQ(f.console.out,
              "-------Searching for incoming file 'IN\\*.PKT'--------\n"
              "------- Processing file 'IN\\1.PKT'--------\n"
              "orig_node=170/203\n"
              "dest_node=170/1\n"
              "packet date=1990/11/25\n"
              "packet time=13:05:59\n"
              "baud=0\n"
              "packet_type=2\n"
              "product_code=44\n"
              "checking user # 0 of 1\n"
              "----Logging in WWIV user 1 (internal # 0) (1:170/203)--------\n"
              "Access to 2 denied because of read-SL.  Needed 200, had 50\n"
              "got valid message header\n"
              "ID=2\n"
              "orig =(170/203)  dest =(170/1)Attr=3Cost=0datetime=01 Jan 90  10:00:00\n"
              "Looking for dead-sub out of 3 subs\n"
              "Comparing 0 to 0\n"
              "Found dead-sub mapped at 0 (Actual 0)\n"
              "Comparing 1 to 0\n"
              "Comparing -1 to 0\n"
              "curr_area[]=-1, areaflags=0\n"
              "Sending letter to dead-letter office\n"
              "Title    ='Hello'\n"
              "From user='Joe @170/203'\n"
              "To   user='Sysop @170/1'\n"
              "AREA 0 name='DEAD'\n"
              "First line\r\n"
              "Second\r\n"
              "-- warning -- user 1:Too many messages posted today.\n"
              "curlsub=0\n"
              "Saving...\n"
              "<<<end of message packet>>>\n"
              "just unlinked 'IN\\1.PKT'\n");
    // A trace run posts, but leaves the packet in place.
    EXPECT_EQ(f.posts(0).size(), 1u);
    EXPECT_TRUE(exists(f.dir.file("IN/1.PKT")));
}

struct DeadCase {
    const char* name;
    // Appended to the configuration as it is, so it is either empty or a whole line with its
    // carriage return.
    std::string extraConfig;
    // Given without a line end; the test adds the carriage return for the packet and CR LF for the
    // expected text.
    std::string firstLine;
};

// Import already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class DeadLetters : public Import, public ::testing::WithParamInterface<DeadCase> {};

TEST_P(DeadLetters, GoToTheDeadSub) {
    start(GetParam().extraConfig);
    TestMessage m = netmail(GetParam().firstLine + "\rbody\r");
    f.import({testPacket({m})});
    EXPECT_EQ(f.g->runStatus, 0);
    ASSERT_EQ(f.posts(0).size(), 1u);
    EXPECT_TRUE(f.posts(1).empty());
    EXPECT_TRUE(f.posts(2).empty());
    // The first line stays in the body of a dead letter.
    EXPECT_EQ(f.text(0, f.posts(0)[0]),
              "Joe @170/203\r\n01 Jan 90  10:00:00\r\nTo: Sysop @170/1\r\n"
              "\r\n" +
                  GetParam().firstLine + "\r\nbody\r\n");
}

// Four ways to miss a sub: the tag is not configured, its sub cannot be read, its sub is the
// dead-letter sub itself, or the tag differs by a trailing blank, which is not trimmed. In the
// third case the text goes to the same sub either way, but it keeps its AREA line and the address
// suffixes. The last argument makes the test names, which GoogleTest requires to be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeadLetters,
    ::testing::Values(DeadCase{"UnknownEcho", "", "AREA:NOT_HERE"},
                      DeadCase{"SubNotReachable", "AREA SECRET :HIDDEN\r", "AREA:HIDDEN"},
                      DeadCase{"EchoBoundToTheDeadSub", "AREA DEADLET :LOST\r", "AREA:LOST"},
                      DeadCase{"TrailingBlankInTag", "", "AREA:FIDO_GENERAL "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Import, EchoConfiguredTwiceGoesToTheReachableSub) {
    // Both orders are tried, since a search that stops at the first match, or blindly takes the
    // last, would pass with one of them and fail with the other.
    for (const char* lines : {"AREA SECRET :TWICE\rAREA GENERAL :TWICE\r",
                              "AREA GENERAL :TWICE\rAREA SECRET :TWICE\r"}) {
        // Each round needs its own installation; otherwise the post of the first round would be
        // counted in the second.
        WwivFixture fresh;
        fresh.addSub("DEADLET");
        fresh.addSub("GENERAL");
        fresh.addSub("SECRET");
        fresh.subs[2].setReadSl(200);
        fresh.start(std::string("NODE 170/1\rUSER 1,170/203 .OUT\rDEAD 0\rINPATH IN\\\r") + lines);
        fresh.import({testPacket({echo("TWICE", "x\r")})});
        EXPECT_EQ(fresh.posts(1).size(), 1u) << lines;
        EXPECT_TRUE(fresh.posts(0).empty()) << lines;
    }
}

// With the test before this one the rule is complete: entries out of reach are skipped, and of the
// rest the last one wins. OTHER is sub 3, after the three of the constructor.
TEST_F(Import, LastReachableEntryWins) {
    f.addSub("OTHER");
    start("AREA GENERAL :BOTH\rAREA OTHER :BOTH\r");
    f.import({testPacket({echo("BOTH", "x\r")})});
    EXPECT_TRUE(f.posts(1).empty());
    EXPECT_EQ(f.posts(3).size(), 1u);
}

TEST_F(Import, FullSubRemovesTheFirstPostThatIsNotPermanent) {
    start();
    // The arguments are sub, number of posts, text size and status.
    f.fillSub(1, 2, 100, wwiv::POST_PERMANENT);
    f.fillSub(1, 48);
    // fillSub appends: posts 1 and 2 are permanent, 3 to 50 are not.
    ASSERT_EQ(f.posts(1).size(), 50u);
    // Taken before the import, because afterwards index 2 holds the post that used to be fourth.
    std::string third = f.posts(1)[2].title();
    f.import({testPacket({echo("FIDO_GENERAL", "new\r")})});
    auto posts = f.posts(1);
    // One post went and one came, so the count stays at 50, the limit in force when a test sets
    // none.
    ASSERT_EQ(posts.size(), 50u);
    EXPECT_EQ(posts[0].status(), wwiv::POST_PERMANENT);
    EXPECT_EQ(posts[1].status(), wwiv::POST_PERMANENT);
    EXPECT_NE(posts[2].title(), third);
    EXPECT_EQ(posts[49].title(), "Hello");
    EXPECT_EQ(f.text(1, posts[49]).substr(0, 3), "Joe");
}

// Permanent posts are only passed over while another can go. When all three are permanent the
// oldest is removed, so a sub full of them still accepts mail.
TEST_F(Import, EveryPostPermanentRemovesPostOne) {
    f.subs[1].setMaxMessages(3);
    start();
    f.fillSub(1, 3, 100, wwiv::POST_PERMANENT);
    f.import({testPacket({echo("FIDO_GENERAL", "new\r")})});
    auto posts = f.posts(1);
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].title(), "old 2");
    EXPECT_EQ(posts[2].title(), "Hello");
}

TEST_F(Import, MaxMessagesBeyondTheListMakesRoomAt254) {
    // The configured limit is larger than the post list can hold, so the capacity of the list must
    // decide when room is made.
    f.subs[1].setMaxMessages(300);
    start();
    // Ten bytes need one block each, so it is the post list that is full here and not the .DAT
    // file.
    f.fillSub(1, wwiv::MAX_POSTS, 10);
    f.import({testPacket({echo("FIDO_GENERAL", "new\r")})});
    EXPECT_EQ(f.g->runStatus, 0);
    auto posts = f.posts(1);
    ASSERT_EQ(posts.size(), static_cast<std::size_t>(wwiv::MAX_POSTS));
    EXPECT_EQ(posts[0].title(), "old 2");
    EXPECT_EQ(posts.back().title(), "Hello");
}

// Fills every block of GENERAL's .DAT file: 32 posts of 63 blocks and one of 31.
void fillEveryBlock(WwivFixture& f) {
    // Blocks are 512 bytes: 32 * 63 + 31 = 2047 blocks in 33 posts. That is below the usual limit
    // of 50 posts, so the sub is out of text space while its list still has room.
    f.fillSub(1, 32, 63 * 512);
    f.fillSub(1, 1, 31 * 512);
}

// With 33 of 50 posts the import has no reason to remove one, so nothing frees a block. The space
// check must come before the first write, or the files would differ from the copies taken here.
TEST_F(Import, FullDatFileIsRefusedWithoutChangingAnything) {
    start();
    fillEveryBlock(f);
    std::string sub = readFile(f.dir.file("DATA/GENERAL.SUB"));
    std::string dat = readFile(f.dir.file("MSGS/GENERAL.DAT"));
    f.import({testPacket({echo("FIDO_GENERAL", "new\r")})});
    EXPECT_EQ(f.g->runStatus, STATUS_SPACE);
    EXPECT_EQ(f.console.err, "User 1: Sub 1 is full: the text needs 1 blocks, 0 are free.\n");
    // Compared inside EXPECT_TRUE so that a failure does not print whole binary files.
    EXPECT_TRUE(readFile(f.dir.file("DATA/GENERAL.SUB")) == sub);
    EXPECT_TRUE(readFile(f.dir.file("MSGS/GENERAL.DAT")) == dat);
    EXPECT_TRUE(exists(f.dir.file("IN/1.BAD")));
}

TEST_F(Import, FullDatFileTakesTheBlocksOfThePostRemoved) {
    // The same 33 posts now reach the limit, so the oldest must go. Its 63 blocks have to count as
    // free in the space check, or this import would be refused like the one above.
    f.subs[1].setMaxMessages(33);
    start();
    fillEveryBlock(f);
    f.import({testPacket({echo("FIDO_GENERAL", "new\r")})});
    EXPECT_EQ(f.g->runStatus, 0);
    auto posts = f.posts(1);
    ASSERT_EQ(posts.size(), 33u);
    EXPECT_EQ(posts[0].title(), "old 2");
    EXPECT_EQ(posts[32].title(), "Hello");
    // The new text starts in block 1, the first one given back by the removed post.
    EXPECT_EQ(posts[32].text().location(), 1u);
}

// A run killed after a text was stored and before its post was written leaves blocks no post
// reaches; the next import into that sub frees them before it stores.
TEST_F(Import, BlocksNoPostReachesAreFreedBeforeStoring) {
    start();
    f.fillSub(1, 1, 600); // blocks 1 and 2
    wwiv::MessageBase base = f.freshBase();
    wwiv::MessagePointer lost;
    lost.setStorageType(wwiv::STORAGE_BLOCKS);
    // 1100 bytes are two full blocks of 512 and 76 bytes more, so three blocks. The pointer to
    // them is then dropped, which leaves the text without a post.
    ASSERT_EQ(wwiv::saveMessageText(base, std::string(1100, 'l'), lost, "GENERAL"),
              wwiv::StorageResult::Ok); // blocks 3 to 5, no post
    f.import({testPacket({echo("FIDO_GENERAL", "new\r")})});
    EXPECT_EQ(f.g->runStatus, 0);
    EXPECT_EQ(f.console.err, "3 blocks of GENERAL.DAT that no post uses were freed\n");
    auto posts = f.posts(1);
    ASSERT_EQ(posts.size(), 2u);
    // Block 3 was the first of the lost ones; the new text can start there only if they were freed
    // before it was stored.
    EXPECT_EQ(posts[1].text().location(), 3u);
    std::string dat = readFile(f.dir.file("MSGS/GENERAL.DAT"));
    // Reads entry n of the block table at the start of the .DAT file. Entries are 16 bits wide, so
    // entry n lies at byte 2 * n; the cast to a signed type makes the end mark compare as -1.
    auto entry = [&](int n) {
        return static_cast<std::int16_t>(
            platform::get16(reinterpret_cast<const std::uint8_t*>(dat.data()) + 2 * n));
    };
    // An entry holds the next block of its text, -1 at the last block and 0 when free. Block 2
    // ends the old text, block 3 is the whole new one, and 4 and 5 stay free.
    EXPECT_EQ(entry(2), -1);
    EXPECT_EQ(entry(3), -1);
    EXPECT_EQ(entry(4), 0);
    EXPECT_EQ(entry(5), 0);
}

// A damaged .DAT file whose chain loops (1 -> 2 -> 1): every walk of it ends, and the import
// stores the new text in the blocks no chain holds.
TEST_F(Import, LoopingChainDoesNotHangTheImport) {
    start();
    f.fillSub(1, 1, 600); // blocks 1 and 2
    std::string dat = readFile(f.dir.file("MSGS/GENERAL.DAT"));
    // Entry 2 lies in bytes 4 and 5, low byte first. It held the end mark, so the text of the one
    // post now leads back to its own first block.
    dat[4] = 1; // entry 2 = 1
    dat[5] = 0;
    testsupport::writeFile(f.dir.file("MSGS/GENERAL.DAT"), dat);
    f.import({testPacket({echo("FIDO_GENERAL", "new\r")})});
    EXPECT_EQ(f.g->runStatus, 0);
    auto posts = f.posts(1);
    ASSERT_EQ(posts.size(), 2u);
    // Blocks 1 and 2 still belong to the damaged post and are not reused.
    EXPECT_EQ(posts[1].text().location(), 3u);
}

// Two SUBS.DAT entries naming one file: posts to either land in the one .SUB and .DAT file, and
// none overwrites another.
TEST_F(Import, SubsSharingAFileShareItsPosts) {
    // The name differs from GENERAL only in case, so both entries lead to the same files.
    f.addSub("general"); // sub 3, the dead-letter sub here
    f.start("NODE 170/1\rUSER 1,170/203 .OUT\rDEAD 3\rINPATH IN\\\rAREA GENERAL :FIDO_GENERAL\r");
    // Echoes go to sub 1 and netmail to sub 3, in turn, so each store follows a change made
    // through the other sub. A block table or post list kept separately for each sub would be out
    // of date here.
    f.import({testPacket({echo("FIDO_GENERAL", "one\r", "1"), netmail("two\r"),
                          echo("FIDO_GENERAL", "three\r", "3"), netmail("four\r")})});
    EXPECT_EQ(f.g->runStatus, 0);
    auto posts = f.posts(1);
    ASSERT_EQ(posts.size(), 4u);
    std::vector<std::uint32_t> blocks;
    for (const auto& p : posts)
        blocks.push_back(p.text().location());
    EXPECT_EQ(blocks, (std::vector<std::uint32_t>{1, 2, 3, 4}));
    // The address suffix shows that the fourth post came in as a dead letter, through sub 3,
    // though it is read here through sub 1.
    EXPECT_EQ(f.text(1, posts[3]).substr(0, 12), "Joe @170/203");
}

TEST_F(Import, SubjectBecomesTitleOfSixtyCharacters) {
    start();
    f.import({testPacket({echo("FIDO_GENERAL", "x\r", std::string(70, 's'))})});
    EXPECT_EQ(f.posts(1)[0].title(), std::string(60, 's'));
}

TEST_F(Import, AreaLineAloneGivesAnEmptyBodyAndTheNextMessageFollows) {
    start();
    // The AREA line has no carriage return, so the message ends within it. The tag must still be
    // recognized, and the end of this message must not swallow the start of the next.
    TestMessage only = netmail("AREA:FIDO_GENERAL");
    // An empty receiver leaves out the "To: " line altogether, as the expected text shows.
    only.to = "";
    f.import({testPacket({only, echo("FIDO_GENERAL", "second\r", "Two")})});
    EXPECT_EQ(f.g->runStatus, 0);
    auto posts = f.posts(1);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(f.text(1, posts[0]), "Joe\r\n01 Jan 90  10:00:00\r\n");
    EXPECT_EQ(posts[1].title(), "Two");
    EXPECT_EQ(posts[1].serial(), posts[0].serial() + 1);
}

TEST_F(Import, NoPostModeRunsTheChecksAndStoresNothing) {
    // The user's level of 50 is too low to post in GENERAL, so the second message must fail its
    // check even though nothing would be stored.
    f.subs[1].setPostSl(200);
    Gateway& g = start();
    g.noPostMode = true;
    f.import({testPacket({echo("NOT_HERE", "x\r"), echo("FIDO_GENERAL", "y\r")})});
    EXPECT_EQ(g.runStatus, STATUS_SUB);
    EXPECT_EQ(f.console.out, "------- Processing file 'IN\\1.PKT'--------\n"
                             "User 1:Can't post on sub 1.\n");
    // The unknown echo passed its checks as a dead letter, yet it left no post and used up no
    // serial number.
    EXPECT_TRUE(f.posts(0).empty());
    EXPECT_TRUE(f.posts(1).empty());
    EXPECT_EQ(f.storedStatus().nextMessageSerial(), WwivFixture::FIRST_SERIAL);
}

TEST_F(Import, DeadSubOutOfReachRefusesUnclaimedMessages) {
    f.subs[0].setReadSl(200);
    Gateway& g = start();
    // The first message chooses GENERAL; the second has no destination and must not follow it.
    f.import({testPacket({echo("FIDO_GENERAL", "x\r"), netmail("hi\r")})});
    EXPECT_EQ(g.runStatus, STATUS_SUB);
    EXPECT_EQ(f.console.out, "------- Processing file 'IN\\1.PKT'--------\n"
                             "User 1: Sub -1 un-available. (actual 0)\n");
    // The message before the refused one stays posted; a failure later in the packet does not undo
    // it, although the whole packet becomes 1.BAD.
    EXPECT_EQ(f.posts(1).size(), 1u);
    EXPECT_TRUE(exists(f.dir.file("IN/1.BAD")));
}

TEST_F(Import, TextTooBigStopsWithStatus8AndStoresNothing) {
    Gateway& g = start();
    std::string body;
    // 400 lines of 99 characters and a carriage return make 40000 bytes.
    for (int i = 0; i < 400; ++i)
        body += std::string(99, 'x') + "\r";
    f.import({testPacket({echo("FIDO_GENERAL", body)})});
    EXPECT_EQ(g.runStatus, STATUS_TEXT_SIZE);
    EXPECT_EQ(f.console.out, "------- Processing file 'IN\\1.PKT'--------\n"
                             "Message too big\n");
    EXPECT_TRUE(f.posts(1).empty());
    // The work file stays behind on this stop, whereas a successful import deletes it.
    EXPECT_TRUE(exists(f.dir.file("TEMP/INPUT.MSG")));
    EXPECT_TRUE(exists(f.dir.file("IN/1.BAD")));
}

TEST_F(Import, PostStatusFollowsTheUsersRestrictions) {
    // The third pair sets both bits and expects 2, so 0x0100 outranks 0x0004.
    for (auto [restrictions, expected] :
         {std::pair<int, int>{0x0004, 1}, {0x0100, 2}, {0x0104, 2}}) {
        WwivFixture fresh;
        fresh.addSub("DEADLET");
        fresh.users[1].setRestrictions(static_cast<std::uint16_t>(restrictions));
        fresh.start("NODE 170/1\rUSER 1,170/203 .OUT\rDEAD 0\rINPATH IN\\\r");
        fresh.import({testPacket({netmail("x\r")})});
        ASSERT_EQ(fresh.posts(0).size(), 1u);
        EXPECT_EQ(fresh.posts(0)[0].status(), expected);
    }
}

TEST(DeadLetterName, SuffixAlwaysFitsEightyCharacters) {
    EXPECT_EQ(deadLetterName("Joe", 170, 203), "Joe @170/203");
    std::string longName(80, 'n');
    // The suffix takes 10 characters, so the name is cut to 70. The cut falls on the name because
    // a shortened address would point to another node.
    std::string cut = deadLetterName(longName, -1, 32767);
    EXPECT_EQ(cut.size(), 80u);
    EXPECT_EQ(cut, std::string(70, 'n') + " @-1/32767");
    // The cut depends on the real length of the suffix: 68 + 5 = 73 characters fit, so this name
    // stays whole.
    EXPECT_EQ(deadLetterName(std::string(68, 'n'), 1, 1), std::string(68, 'n') + " @1/1");
}

// A sub of WWIVnet type `netType` on system `system`, one subscriber file, one echo imported
// with -W: what P0.NET holds.
std::string queueWith(WwivFixture& f, int netType, int system, const std::string& file,
                      const std::string& numbers) {
    f.subs[1].setNetType(static_cast<std::uint16_t>(netType));
    f.config.setSystemNumber(static_cast<std::uint16_t>(system));
    Gateway& g = f.start("NODE 170/1\rUSER 1,170/203 .OUT\rDEAD 0\rINPATH IN\\\r"
                         "AREA GENERAL :FIDO_GENERAL\r");
    // The subscriber file must be there before the import, which looks up the systems to send to.
    testsupport::writeFile(f.dir.file("DATA/" + file), numbers);
    g.wwivnetRegate = true;
    f.import({testPacket({echo("FIDO_GENERAL", "Hi\r")})});
    EXPECT_EQ(g.runStatus, 0);
    return readFile(f.dir.file("DATA/P0.NET"));
}

TEST_F(Import, WwivnetQueuesOneRecordPerSubscriberFile) {
    std::string p0 = queueWith(f, 12, 1, "N12.NET", "1\r\n5\r\n9\r\n");
    // The title comes first, ended by a zero byte, then the text as stored in the sub. The byte is
    // built with a count because a "\0" literal would be taken as an empty string.
    std::string body =
        "Hello" + std::string(1, '\0') + "Joe\r\n01 Jan 90  10:00:00\r\nTo: Sysop\r\nHi\r\n";
    std::string expected;
    // Seven 16-bit words come first. The sixth is the net type 12 and the seventh counts the
    // systems, 5 and 9; system 1 is the sending one and is left out.
    for (int w : {0, 0, 1, 1, 3, 12, 2})
        platform::append16(expected, static_cast<std::uint16_t>(w));
    platform::append32(expected, f.posts(1)[0].postedTime());
    // The length covers the title, its zero byte and the text, but not the list of systems that
    // stands between header and body.
    platform::append32(expected, static_cast<std::uint32_t>(body.size()));
    // The list begins with a zero word that the count of 2 does not include.
    for (int w : {0, 5, 9})
        platform::append16(expected, static_cast<std::uint16_t>(w));
    EXPECT_EQ(testsupport::toHex(p0), testsupport::toHex(expected + body));
    EXPECT_EQ(f.storedUser(1).netPosts(), 1);
}

TEST_F(Import, WwivnetSecondRecordFromTheNnFile) {
    std::string p0 = queueWith(f, 3, 7, "NN3.NET", "8 7 x9");
    // 14 bytes of words, 4 of time, 4 of length and 3 list words of 2 bytes make 28, which keeps
    // the reads below inside the string.
    ASSERT_GE(p0.size(), 28u);
    // The word at byte 8 is 5 for a record made from an NN file, against 3 for one from an N file.
    EXPECT_EQ(platform::get16(reinterpret_cast<const std::uint8_t*>(p0.data()) + 8), 5);
    EXPECT_EQ(platform::get16(reinterpret_cast<const std::uint8_t*>(p0.data()) + 12), 2);
}

// The list holds as many systems as BBSDATA.NET lists, plus two: the first that fit are queued.
TEST_F(Import, WwivnetQueuesTheSystemsThatFitTheList) {
    std::string p0 = queueWith(f, 12, 1, "N12.NET", "2 3 4 5");
    ASSERT_GE(p0.size(), 28u);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(p0.data());
    EXPECT_EQ(platform::get16(bytes + 12), 2); // no BBSDATA.NET: room for 2
    // Byte 22 holds the leading zero of the list, so its systems start at byte 24. Of the four in
    // the file, 2 and 3 are kept and 4 and 5 dropped.
    EXPECT_EQ(platform::get16(bytes + 24), 2);
    EXPECT_EQ(platform::get16(bytes + 26), 3);
}

TEST_F(Import, WithoutTheSwitchNothingIsQueued) {
    // Net type, system number and subscriber file are all in place, so only the missing switch can
    // keep the queue empty.
    f.subs[1].setNetType(12);
    f.config.setSystemNumber(1);
    start();
    testsupport::writeFile(f.dir.file("DATA/N12.NET"), "5");
    f.import({testPacket({echo("FIDO_GENERAL", "Hi\r")})});
    EXPECT_FALSE(exists(f.dir.file("DATA/P0.NET")));
    EXPECT_EQ(f.storedUser(1).netPosts(), 0);
}

struct FileFault {
    const char* name;
    platform::FaultOp op;
    // A part of the path is enough to select the file.
    const char* path;
    const char* err; // standard error, up to the error number
};

class ImportFileFaults : public Import, public ::testing::WithParamInterface<FileFault> {};

// A failing read or write of the message base stops the import with status 2 and keeps the packet.
TEST_P(ImportFileFaults, StopWithStatus2AndKeepThePacket) {
    Gateway& g = start();
    f.fillSub(1, 1); // the .SUB and .DAT files exist, to be read
    // Set after fillSub, so that the fault strikes the import and not the preparation. The number
    // 28 must come back in the error text.
    platform::injectFault({GetParam().op, 1, 28, GetParam().path});
    f.import({testPacket({echo("FIDO_GENERAL", "x\r")})});
    platform::clearFaults();
    // Failed reads give this status too, not only failed writes.
    EXPECT_EQ(g.runStatus, STATUS_SPACE);
    EXPECT_TRUE(exists(f.dir.file("IN/1.BAD")));
    EXPECT_EQ(f.console.err,
              std::string(GetParam().err) + ". errno=28 (" + platform::errorText(28) + ")\n");
}

// The .SUB and .DAT files stay open while the packet is imported: a failed close at its end
// is a failure of the import as well.
class ImportCloseFaults : public Import, public ::testing::WithParamInterface<const char*> {};

TEST_P(ImportCloseFaults, KeepThePacket) {
    Gateway& g = start();
    f.fillSub(1, 1);
    // A write error may show only when the file is closed, so the packet must not be deleted
    // before both files have closed without error.
    platform::injectFault({platform::FaultOp::Close, 0, 28, GetParam()});
    f.import({testPacket({echo("FIDO_GENERAL", "x\r")})});
    platform::clearFaults();
    EXPECT_EQ(g.runStatus, STATUS_SPACE);
    EXPECT_TRUE(exists(f.dir.file("IN/1.BAD")));
    // The std::string makes this a comparison of characters; two plain pointers would compare
    // addresses.
    const std::string file =
        GetParam() == std::string(".SUB") ? "DATA/GENERAL.SUB" : "MSGS/GENERAL.DAT";
    EXPECT_EQ(f.console.err,
              "error writing " + file + ". errno=28 (" + platform::errorText(28) + ")\n");
}

// The + 1 skips the dot, which is not allowed in a test name.
INSTANTIATE_TEST_SUITE_P(Files, ImportCloseFaults, ::testing::Values(".SUB", ".DAT"),
                         [](const auto& info) { return std::string(info.param + 1); });

// The messages must match exactly, including the separator: files of the message base appear with
// a slash, STATUS.DAT and INPUT.MSG with a backslash.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportFileFaults,
    ::testing::Values(
        FileFault{"SubRead", platform::FaultOp::Read, ".SUB", "error reading DATA/GENERAL.SUB"},
        FileFault{"DatRead", platform::FaultOp::Read, ".DAT", "error reading MSGS/GENERAL.DAT"},
        FileFault{"SubWrite", platform::FaultOp::Write, ".SUB", "error writing DATA/GENERAL.SUB"},
        FileFault{"DatWrite", platform::FaultOp::Write, ".DAT",
                  "error storing the text in MSGS/GENERAL.DAT"},
        FileFault{"StatusWrite", platform::FaultOp::Write, "STATUS.DAT",
                  "could not write DATA\\STATUS.DAT"},
        FileFault{"InputMsgCreate", platform::FaultOp::Create, "INPUT.MSG",
                  "error writing TEMP\\INPUT.MSG"},
        FileFault{"InputMsgWrite", platform::FaultOp::Write, "INPUT.MSG",
                  "error writing TEMP\\INPUT.MSG"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace gateway::test
