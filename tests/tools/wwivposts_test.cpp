// The WWIV tool's message base commands: a post stored as a BBS user's (text, header, serials,
// room made, a full sub refused), the listing, and the check finding each kind of damage.
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/faults.h"
#include "platform/runlock.h"
#include "tests/support/testsupport.h"
#include "tools/tidewwiv/tidewwiv.h"
#include "tools/tidewwiv/wwivcreate.h"
#include "tools/tidewwiv/wwivdesc.h"
#include "tools/tidewwiv/wwivposts.h"
#include "wwiv/msgbase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;

namespace {

// Every post is stamped with this second, so the date line in a text and the posted time in a
// header can be compared exactly.
constexpr std::int64_t CLOCK = 315626635; // Wed Jan 02 02:03:55 1980 UTC

// The order of the sub lines gives the sub numbers 0, 1 and 2, and each sub has a different
// storage type: 2 keeps texts in blocks of a .DAT file, 0 and 1 keep one file per text. Serials
// start at 100 and GENERAL is full at three posts; the tests below count on these numbers.
const char* const BBS = "status localposts=4 serial=100\n"
                        "sub GENERAL maxmsgs=3 storage=2\n"
                        "sub OWNFILES storage=0\n"
                        "sub SUBDIR storage=1\n"
                        "user 1 name=SYSOP sl=255\n"
                        "user 2 name=NODE9 sl=50\n"
                        "user 3 name=GONE deleted\n";

// Builds a small BBS on disk for each test. The commands are given the relative path "BBS" while
// the checks go through dir.file, so both must lead to the same directory.
class WwivPostsTest : public ::testing::Test {
  protected:
    WwivPostsTest() {
        // The clock is fixed and the time zone set to UTC before anything is created, since texts
        // carry a formatted date that would otherwise depend on the machine.
        platform::setClock([] { return CLOCK; });
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        tidewwiv::WwivDescription d = tidewwiv::defaultDescription();
        std::string problem;
        EXPECT_TRUE(tidewwiv::parseDescription(BBS, d, problem)) << problem;
        // Output of the setup goes to a console of its own and is shown only if the creation
        // fails.
        platform::CapturingConsole quiet;
        EXPECT_EQ(tidewwiv::createInstallation("BBS", d, quiet), 0) << quiet.err;
    }
    // The clock and the injected faults outlive the fixture, so they are reset here even when a
    // test returned early from a failed ASSERT.
    ~WwivPostsTest() override {
        platform::setClock({});
        platform::clearFaults();
    }

    // Runs the post command and returns its exit status, 0 when the post was stored. The console
    // is replaced first, so out and err hold the output of the latest call only. An empty
    // recipient leaves out the "To:" line.
    int post(const std::string& sub, int user, const std::string& title, const std::string& body,
             const std::string& to = "") {
        tidewwiv::PostRequest r{sub, user, title, body, to};
        console = {};
        return tidewwiv::writePost("BBS", r, console);
    }
    // An empty sub name checks every sub of the BBS, in the order of their numbers.
    int check(const std::string& sub = "") {
        console = {};
        return tidewwiv::checkMessageBase("BBS", sub, console);
    }
    // The storage layer over the installation, for reading back what the tool stored.
    wwiv::MessageBase base() {
        // Each call gives a new, unloaded base, so a following loadSub reads what is on disk and
        // not what an earlier base still holds. The directories end in a backslash, as in the
        // configuration, because file names are appended to them directly.
        wwiv::MessageBase b;
        b.messageDir = "BBS/MSGS\\";
        b.dataDir = "BBS/DATA\\";
        return b;
    }
    // Reads the raw bytes of STATUS.DAT, without the record class, so a wrong offset in that class
    // would show. The tests use offset 87 with four bytes for the next serial and offset 77 with
    // two bytes for the local posts of today. Any width other than 2 reads four bytes.
    std::uint32_t statusField(std::size_t offset, int width) {
        std::string s = readFile(dir.file("BBS/DATA/STATUS.DAT"));
        const auto* p = reinterpret_cast<const std::uint8_t*>(s.data()) + offset;
        return width == 2 ? platform::get16(p) : platform::get32(p);
    }
    // Overwrites one entry of the block table at the start of GENERAL.DAT. Entries are 16 bits
    // wide, so block 3 lies at byte 6. An entry holds the number of the next block, 0 for a free
    // block or -1 for the last one of a chain. The file is changed in place and never grown, so a
    // post must have created it before.
    void setDatEntry(int block, std::int16_t value) {
        std::string dat = readFile(dir.file("BBS/MSGS/GENERAL.DAT"));
        platform::put16(reinterpret_cast<std::uint8_t*>(dat.data()) + 2 * block,
                        static_cast<std::uint16_t>(value));
        writeFile(dir.file("BBS/MSGS/GENERAL.DAT"), dat);
    }

    TempDir dir;
    platform::CapturingConsole console;
};

TEST(WwivPostText, HeaderLinesThenTheBodyWithCrLf) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // A body without a final newline gets one, and the recipient is copied as it stands, with its
    // @ and * characters.
    EXPECT_EQ(
        tidewwiv::wwivPostText("SYSOP #1", CLOCK, "Bob @250/12 *CUT", "Hello\nWorld"),
        "SYSOP #1\r\nWed Jan 02 02:03:55 1980\r\nTo: Bob @250/12 *CUT\r\nHello\r\nWorld\r\n\x1A");
    // CR LF, a lone CR and a lone LF each become one CR LF. The 0x1A that ends this body is not
    // doubled: the result has a single end mark.
    EXPECT_EQ(tidewwiv::wwivPostText("A #2", CLOCK, "", "x\r\ny\rz\r\n\x1A"),
              "A #2\r\nWed Jan 02 02:03:55 1980\r\nx\r\ny\r\nz\r\n\x1A");
    // An empty body adds no empty line; the end mark follows the date line at once.
    EXPECT_EQ(tidewwiv::wwivPostText("A #2", 1796126400, "", ""),
              "A #2\r\nTue Dec 01 12:00:00 2026\r\n\x1A");
}

TEST_F(WwivPostsTest, PostIsStoredAsABbsUsersPost) {
    // The sub is named in lower case and still found; the message shows its stored name.
    ASSERT_EQ(post("general", 2, "Re: hello", "Hi there\n", "Bob @250/12"), 0) << console.err;
    EXPECT_EQ(console.out, "Posted \"Re: hello\" to GENERAL as post 1, serial 100\n");
    // The post took serial 100 and left 101 as the next one. The local post count rose from 4 to
    // 5.
    EXPECT_EQ(statusField(87, 4), 101u);
    EXPECT_EQ(statusField(77, 2), 5u);

    wwiv::MessageBase b = base();
    ASSERT_EQ(wwiv::loadSub(b, 0, "GENERAL"), wwiv::StorageResult::Ok);
    ASSERT_EQ(b.sub.postCount, 1);
    // Posts are numbered from 1, so the first one is posts[1].
    const wwiv::WwivPostHeader& p = b.sub.posts[1];
    EXPECT_EQ(p.title(), "Re: hello");
    EXPECT_EQ(p.status(), 0);
    EXPECT_EQ(p.anonymous(), 0);
    EXPECT_EQ(p.senderSystem(), 0);
    EXPECT_EQ(p.senderUser(), 2);
    EXPECT_EQ(p.serial(), 100u);
    EXPECT_EQ(p.postedTime(), static_cast<std::uint32_t>(CLOCK));
    EXPECT_EQ(p.text().storageType(), 2);
    // The first text of a new .DAT file begins at block 1.
    EXPECT_EQ(p.text().location(), 1u);
    std::string text;
    ASSERT_EQ(wwiv::readMessageText(b, p.text(), "GENERAL", text), wwiv::StorageResult::Ok);
    // The reader returns the text without the 0x1A that ends it in storage.
    EXPECT_EQ(text, "NODE9 #2\r\nWed Jan 02 02:03:55 1980\r\nTo: Bob @250/12\r\nHi there\r\n");
}

// A text file is named by its serial in hexadecimal. The first post takes 100 (0x64) for the name
// and 101 for itself, the second takes 102 (0x66) and 103, which leaves the counter at 104.
// Storage type 1 puts the file in a directory named after the sub.
TEST_F(WwivPostsTest, OwnFilesTakeOneSerialForTheNameAndOneForThePost) {
    ASSERT_EQ(post("OWNFILES", 1, "a", "text"), 0) << console.err;
    ASSERT_EQ(post("SUBDIR", 1, "b", "text"), 0) << console.err;
    EXPECT_EQ(readFile(dir.file("BBS/MSGS/64")),
              "SYSOP #1\r\nWed Jan 02 02:03:55 1980\r\ntext\r\n\x1A");
    EXPECT_TRUE(exists(dir.file("BBS/MSGS/SUBDIR/66")));
    EXPECT_EQ(statusField(87, 4), 104u);
    wwiv::MessageBase b = base();
    ASSERT_EQ(wwiv::loadSub(b, 2, "SUBDIR"), wwiv::StorageResult::Ok);
    EXPECT_EQ(b.sub.posts[1].serial(), 103u);
    EXPECT_EQ(b.sub.posts[1].text().location(), 0x66u);
    EXPECT_EQ(check(), 0) << console.out;
}

TEST_F(WwivPostsTest, FullSubMakesRoomBeforeTheTextIsStored) {
    for (const char* title : {"one", "two", "three"})
        ASSERT_EQ(post("GENERAL", 1, title, "x"), 0);
    // Post "one" is permanent: "two" goes, and its block is the one the new text takes.
    wwiv::MessageBase b = base();
    ASSERT_EQ(wwiv::loadSub(b, 0, "GENERAL"), wwiv::StorageResult::Ok);
    // The status is changed directly in the loaded record, so the sub is marked as changed by hand
    // before flushSub.
    b.sub.posts[1].setStatus(wwiv::POST_PERMANENT);
    b.sub.subDirty = true;
    ASSERT_EQ(wwiv::flushSub(b), wwiv::StorageResult::Ok);

    ASSERT_EQ(post("GENERAL", 1, "four", "x"), 0) << console.err;
    // The sub held three posts and one was removed, so the new one is again number 3, while its
    // serial goes on counting from the earlier three.
    EXPECT_EQ(console.out, "Posted \"four\" to GENERAL as post 3, serial 103\n");
    wwiv::MessageBase after = base();
    ASSERT_EQ(wwiv::loadSub(after, 0, "GENERAL"), wwiv::StorageResult::Ok);
    ASSERT_EQ(after.sub.postCount, 3);
    EXPECT_EQ(after.sub.posts[1].title(), "one");
    EXPECT_EQ(after.sub.posts[2].title(), "three");
    EXPECT_EQ(after.sub.posts[3].title(), "four");
    // Texts "one" to "three" took blocks 1 to 3. Block 2 can only be reused if "two" was removed
    // before the new text was stored; in the other order the text would have gone to block 4.
    EXPECT_EQ(after.sub.posts[3].text().location(), 2u);
    EXPECT_EQ(check(), 0) << console.out;
}

TEST_F(WwivPostsTest, SubFullIsRefusedAndNothingIsStored) {
    ASSERT_EQ(post("GENERAL", 1, "first", "x"), 0);
    std::string dat = readFile(dir.file("BBS/MSGS/GENERAL.DAT"));
    // Marks every block but the first as the end of some chain, so none is free. The sub itself
    // has one post of at most three, so no old post is due to be removed and the shortage must end
    // the command.
    for (int n = 2; n <= 2047; ++n)
        platform::put16(reinterpret_cast<std::uint8_t*>(dat.data()) + 2 * n, 0xFFFF);
    writeFile(dir.file("BBS/MSGS/GENERAL.DAT"), dat);
    std::string sub = readFile(dir.file("BBS/DATA/GENERAL.SUB"));
    EXPECT_EQ(post("GENERAL", 1, "second", "x"), tidewwiv::EXIT_ERROR);
    EXPECT_EQ(console.err,
              "tidewwiv: sub GENERAL is full: its .DAT file has not enough free blocks\n");
    EXPECT_EQ(readFile(dir.file("BBS/DATA/GENERAL.SUB")), sub);
    EXPECT_EQ(readFile(dir.file("BBS/MSGS/GENERAL.DAT")), dat);
    // The refusal comes before a serial is taken: only the first post moved the counter.
    EXPECT_EQ(statusField(87, 4), 101u);
}

// In a full sub whose .DAT file has no free block, only the removed post's block is there for
// the new text: a text that needs more is refused before that post is removed.
TEST_F(WwivPostsTest, FullSubRefusesATextTheRemovedPostCannotMakeRoomFor) {
    for (const char* title : {"one", "two", "three"})
        ASSERT_EQ(post("GENERAL", 1, title, "x"), 0);
    std::string dat = readFile(dir.file("BBS/MSGS/GENERAL.DAT"));
    // The three posts hold blocks 1 to 3, so the marking begins at 4. Only the block of "one", the
    // oldest post, can become free.
    for (int n = 4; n <= 2047; ++n)
        platform::put16(reinterpret_cast<std::uint8_t*>(dat.data()) + 2 * n, 0xFFFF);
    writeFile(dir.file("BBS/MSGS/GENERAL.DAT"), dat);
    std::string sub = readFile(dir.file("BBS/DATA/GENERAL.SUB"));

    // With its header lines this text needs more than one block.
    EXPECT_EQ(post("GENERAL", 1, "four", std::string(600, 'y')), tidewwiv::EXIT_ERROR);
    EXPECT_EQ(console.err,
              "tidewwiv: sub GENERAL is full: its .DAT file has not enough free blocks\n");
    // The unchanged .SUB file shows that "one" is still there after the refusal: no post is lost
    // for a text that could not be stored.
    EXPECT_EQ(readFile(dir.file("BBS/DATA/GENERAL.SUB")), sub);
    EXPECT_EQ(readFile(dir.file("BBS/MSGS/GENERAL.DAT")), dat);
    EXPECT_EQ(statusField(87, 4), 103u);

    // A text that the removed post's block holds is stored in it.
    ASSERT_EQ(post("GENERAL", 1, "four", "y"), 0) << console.err;
    wwiv::MessageBase after = base();
    ASSERT_EQ(wwiv::loadSub(after, 0, "GENERAL"), wwiv::StorageResult::Ok);
    ASSERT_EQ(after.sub.postCount, 3);
    // "one" is gone, "two" has moved up to number 1, and the new text has block 1.
    EXPECT_EQ(after.sub.posts[1].title(), "two");
    EXPECT_EQ(after.sub.posts[3].title(), "four");
    EXPECT_EQ(after.sub.posts[3].text().location(), 1u);
}

// A console whose standard error another thread can watch for the first line.
struct WatchedConsole : platform::CapturingConsole {
    // The text is stored before the flag is set, so a thread that sees the flag knows the line is
    // complete.
    void writeErr(std::string_view text) override {
        CapturingConsole::writeErr(text);
        wrote = true;
    }
    std::atomic<bool> wrote{false};
};

// While a gateway run holds the BBS directory, a post waits and writes nothing; it goes in once
// the run is over.
TEST_F(WwivPostsTest, PostWaitsForTheRunThatHoldsTheBbs) {
    // The lock is taken with a wait of 0 seconds, and before the thread starts, so the post finds
    // the directory held.
    platform::RunLock gateway = platform::acquireRunLock("BBS", 0);
    ASSERT_TRUE(gateway.held());
    WatchedConsole watched;
    // A plain int is enough here: it is written by the thread and read only after join. The flag
    // done is atomic because the loop below reads it while the thread runs.
    int status = -1;
    std::atomic<bool> done{false};
    std::thread poster([&] {
        tidewwiv::PostRequest r{"GENERAL", 1, "t", "x", ""};
        status = tidewwiv::writePost("BBS", r, watched);
        done = true;
    });
    while (!watched.wrote && !done) // a post that did not wait is done at once
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // From the start of the thread until join only EXPECT is used. An ASSERT would return from the
    // test and destroy a thread that can still be joined, which ends the whole program.
    EXPECT_FALSE(exists(dir.file("BBS/DATA/GENERAL.SUB")));
    EXPECT_EQ(statusField(87, 4), 100u);
    // The release must come before join, or this test would wait for a post that is itself waiting
    // for the lock.
    gateway.release();
    poster.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(watched.err, "another run is working on BBS: waiting up to 300 seconds\n");
    EXPECT_EQ(watched.out, "Posted \"t\" to GENERAL as post 1, serial 100\n");
}

TEST_F(WwivPostsTest, PostThatCannotLockTheBbsWritesNothing) {
    // The first lock on BBS fails with EACCES. That is different from a lock held by another run:
    // there is no waiting, and the command ends at once.
    platform::injectFault({platform::FaultOp::Lock, 1, EACCES, "BBS", -1});
    EXPECT_EQ(post("GENERAL", 1, "t", "x"), tidewwiv::EXIT_ERROR);
    EXPECT_EQ(console.err, "cannot lock BBS (errno=13: Permission denied): this run ends "
                           "without touching anything\n");
    EXPECT_FALSE(exists(dir.file("BBS/DATA/GENERAL.SUB")));
    EXPECT_EQ(statusField(87, 4), 100u);
}

// Covers an unknown sub, user 3, who is marked deleted, user 9, who was never created, and a text
// of 33000 characters. The sub's file is still absent after all four, so each is refused before
// the sub is opened for writing.
TEST_F(WwivPostsTest, BadUserSubAndTextAreRefused) {
    EXPECT_EQ(post("NOSUCH", 1, "t", "x"), tidewwiv::EXIT_ERROR);
    EXPECT_EQ(console.err, "tidewwiv: no sub NOSUCH in BBS/DATA\\SUBS.DAT\n");
    EXPECT_EQ(post("GENERAL", 3, "t", "x"), tidewwiv::EXIT_ERROR);
    EXPECT_EQ(console.err, "tidewwiv: user 3 is not in BBS/DATA\\USER.LST\n");
    EXPECT_EQ(post("GENERAL", 9, "t", "x"), tidewwiv::EXIT_ERROR);
    EXPECT_EQ(post("GENERAL", 1, "t", std::string(33000, 'x')), tidewwiv::EXIT_ERROR);
    EXPECT_FALSE(exists(dir.file("BBS/DATA/GENERAL.SUB")));
    console = {};
    // A user that is not a number is a mistake in the command line and gives the usage status, not
    // the error status of the cases above.
    EXPECT_EQ(tidewwiv::runTidewwiv({"post", "BBS", "GENERAL", "one", "t", "f"}, console),
              tidewwiv::EXIT_USAGE);
}

// Every file a post reads that cannot be read ends it with the file's name and errno, and
// nothing is stored. Each case keeps the damage of those before it.
TEST_F(WwivPostsTest, ReadFailuresStopThePostWithAMessage) {
    writeFile(dir.file("text.txt"), "x");
    const std::vector<std::string> args = {"post", "BBS", "GENERAL", "1", "t", "text.txt"};
    // One step of the sequence: damage runs just before the command, and err is the complete
    // expected error output.
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::vector<std::string> args;
        const char* err;
    };
    // The order matters. The read error on USER.LST needs the file to be there, so it comes before
    // the case that deletes it. USER.LST is still missing in the last case, yet the message names
    // CONFIG.DAT, which shows that the configuration is read first.
    const Case cases[] = {
        {"text file",
         [] {},
         {"post", "BBS", "GENERAL", "1", "t", "none.txt"},
         "tidewwiv: cannot read none.txt. errno=2 (No such file or directory)\n"},
        {"USER.LST read",
         [] {
             platform::injectFault({platform::FaultOp::Read, 1, EIO, "USER.LST", -1});
         },
         args, "tidewwiv: cannot read BBS/DATA\\USER.LST. errno=5 (Input/output error)\n"},
        {"USER.LST missing", [&] { ::unlink(dir.file("BBS/DATA/USER.LST").c_str()); }, args,
         "tidewwiv: cannot read BBS/DATA\\USER.LST. errno=2 (No such file or directory)\n"},
        {"CONFIG.DAT missing", [&] { ::unlink(dir.file("BBS/CONFIG.DAT").c_str()); }, args,
         "tidewwiv: cannot read BBS/CONFIG.DAT. errno=2 (No such file or directory)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        console = {};
        EXPECT_EQ(tidewwiv::runTidewwiv(c.args, console), tidewwiv::EXIT_ERROR);
        EXPECT_EQ(console.err, c.err);
        EXPECT_EQ(console.out, "");
        // Removes the injected error, so that the next case meets only the files that are really
        // gone.
        platform::clearFaults();
        EXPECT_FALSE(exists(dir.file("BBS/DATA/GENERAL.SUB")));
    }
}

// Each turn makes writes to one file fail and ends by deleting the sub's files. The deletion
// matters: a failed write is reported as a load error for .SUB because loading a sub that has no
// file creates one.
TEST_F(WwivPostsTest, WriteFailuresStopThePostWithAMessage) {
    struct Case {
        const char* path;
        const char* message;
    };
    for (const Case& c : {Case{"STATUS.DAT", "tidewwiv: cannot write the serial counter: "},
                          Case{".SUB", "tidewwiv: cannot load the sub: "},
                          Case{".DAT", "tidewwiv: cannot store the text: "}}) {
        platform::injectFault({platform::FaultOp::Write, 0, ENOSPC, c.path, -1});
        EXPECT_EQ(post("GENERAL", 1, "t", "x"), tidewwiv::EXIT_ERROR) << c.path;
        // rfind with position 0 tests whether the output begins with the message. The end is
        // tested separately, as the words between depend on the file.
        EXPECT_EQ(console.err.rfind(c.message, 0), 0u) << console.err;
        EXPECT_NE(console.err.find("errno=28 (No space left on device)\n"), std::string::npos)
            << console.err;
        platform::clearFaults();
        // The faults must be cleared first, so that the check judges what is on disk.
        EXPECT_EQ(check("GENERAL"), 0) << console.out; // nothing half-stored that a reader sees
        ::unlink(dir.file("BBS/DATA/GENERAL.SUB").c_str());
        ::unlink(dir.file("BBS/MSGS/GENERAL.DAT").c_str());
    }
}

TEST_F(WwivPostsTest, ListingShowsHeaderFieldsAndTheStoredText) {
    // The body holds a control character, which the listing prints as its hexadecimal code, <01>,
    // instead of sending it to the terminal.
    ASSERT_EQ(post("GENERAL", 2, "Soft", "a\x01\nb"), 0);
    console = {};
    // The sub can be given by number, as here, or by name, as further down.
    ASSERT_EQ(tidewwiv::listPosts("BBS", "0", console), 0) << console.err;
    EXPECT_EQ(console.out, "Sub 0 GENERAL \"GENERAL\", storage type 2, at most 3 posts\n"
                           "1 posts\n"
                           "Post 1 \"Soft\"\n"
                           "  status 0x00  anonymous 0  from user 2 on system 0  serial 100\n"
                           "  posted 315626635 (1980-01-02 02:03:55 UTC)\n"
                           "  text type 2, blocks 1\n"
                           "  | NODE9 #2\n"
                           "  | Wed Jan 02 02:03:55 1980\n"
                           "  | a<01>\n"
                           "  | b\n");
    // A post whose text is in a named file, and one with an unknown storage type.
    wwiv::MessageBase b = base();
    ASSERT_EQ(wwiv::loadSub(b, 0, "GENERAL"), wwiv::StorageResult::Ok);
    // Both posts get location 12, whose meaning depends on the type: for 255 it is an offset into
    // a named file, for the unknown type 9 it is only printed.
    for (std::uint8_t type : {255, 9}) {
        wwiv::WwivPostHeader other;
        wwiv::MessagePointer p;
        p.setStorageType(type);
        p.setLocation(12);
        other.setText(p);
        ASSERT_EQ(wwiv::appendPost(b, other), wwiv::StorageResult::Ok);
    }
    ASSERT_EQ(wwiv::flushSub(b), wwiv::StorageResult::Ok);
    console = {};
    ASSERT_EQ(tidewwiv::listPosts("BBS", "GENERAL", console), 0);
    EXPECT_NE(console.out.find("Post 2 \"\"\n"), std::string::npos) << console.out;
    // The named file does not exist yet. The expected string runs on to "Post 3", so no text line
    // can slip in between.
    EXPECT_NE(console.out.find("  text type 255, at offset 12 of the named file GENERAL\n"
                               "  (text not found)\nPost 3"),
              std::string::npos)
        << console.out;
    // The named file lies in the BBS's directory; its text runs from the offset to a backquote.
    writeFile(dir.file("BBS/GENERAL"), "twelve bytesNamed text\r\n`not the text");
    console = {};
    ASSERT_EQ(tidewwiv::listPosts("BBS", "GENERAL", console), 0);
    EXPECT_NE(console.out.find("  text type 255, at offset 12 of the named file GENERAL\n"
                               "  | Named text\nPost 3"),
              std::string::npos)
        << console.out;
    EXPECT_NE(console.out.find("  text type 9, location 12\n"), std::string::npos) << console.out;

    console = {};
    ASSERT_EQ(tidewwiv::listPosts("BBS", "OWNFILES", console), 0);
    EXPECT_EQ(console.out, "Sub 1 OWNFILES \"OWNFILES\", storage type 0, at most 0 posts\n"
                           "no posts (no .SUB file)\n");
    EXPECT_FALSE(exists(dir.file("BBS/DATA/OWNFILES.SUB"))); // listing creates nothing
}

TEST_F(WwivPostsTest, CheckPassesASoundBase) {
    for (const char* title : {"one", "two"})
        ASSERT_EQ(post("GENERAL", 1, title, std::string(700, 'x')), 0);
    // Each text of 700 characters with its header lines takes two blocks, which gives the 4 in the
    // report.
    EXPECT_EQ(check("GENERAL"), 0);
    EXPECT_EQ(console.out, "GENERAL: 2 posts, 4 blocks in use: ok\n");
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(console.out, "GENERAL: 2 posts, 4 blocks in use: ok\n"
                           "OWNFILES: no posts (no .SUB file): ok\n"
                           "SUBDIR: no posts (no .SUB file): ok\n");
}

TEST_F(WwivPostsTest, CheckReportsBlocksNoPostHoldsWithoutFailing) {
    ASSERT_EQ(post("GENERAL", 1, "one", "x"), 0);
    // Block 9 now looks used but lies in no post's chain. Such a block costs space and harms no
    // text, so it is reported and the status stays 0. It does count as in use: one block for the
    // post and this one make 2.
    setDatEntry(9, -1); // a save stopped before its post reached the .SUB file
    EXPECT_EQ(check("GENERAL"), 0);
    EXPECT_EQ(console.out,
              "GENERAL: 1 blocks are in use by no post (space lost by an interrupted save)\n"
              "GENERAL: 1 posts, 2 blocks in use: ok\n");
}

struct Damage {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // or underscores.
    const char* name;
    std::vector<std::pair<int, std::int16_t>> entries; // table entries set after two posts
    // The text after the leading "GENERAL: ". Where a case prints two lines, the second one
    // carries that prefix itself.
    const char* problem;
};

class CheckDamage : public WwivPostsTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(CheckDamage, IsFound) {
    // Post 1 holds blocks 1 and 2, post 2 blocks 3 and 4.
    for (const char* title : {"one", "two"})
        ASSERT_EQ(post("GENERAL", 1, title, std::string(700, 'x')), 0);
    // The entries are changed after both posts are stored, so that posting works on a sound table.
    for (auto [block, value] : GetParam().entries)
        setDatEntry(block, value);
    EXPECT_EQ(check("GENERAL"), tidewwiv::EXIT_ERROR);
    EXPECT_EQ(console.out,
              std::string("GENERAL: ") + GetParam().problem + "\nGENERAL: 1 problem(s)\n");
    EXPECT_EQ(console.err, "tidewwiv: the message base has 1 problem(s)\n");
}

// The table begins as 1 to 2, 2 to end, 3 to 4, 4 to end. In Shared, block 3 leads to 2, so post 2
// meets a block of post 1 and block 4 is left without a post; that second line does not add to the
// problem count. 3000 is above the highest block number, 2047. Block 200 is a valid number with a
// proper end mark, so only the length of the file is wrong.
INSTANTIATE_TEST_SUITE_P(
    Chains, CheckDamage,
    ::testing::Values(
        Damage{"Shared",
               {{3, 2}},
               "post 2: block 2 is also used by post 1\n"
               "GENERAL: 1 blocks are in use by no post (space lost by an interrupted save)"},
        Damage{"Loop", {{2, 1}}, "post 1: its chain returns to block 1"},
        Damage{"FreeBlock", {{2, 0}}, "post 1: block 2 is marked free in the block table"},
        Damage{
            "NoBlockNumber", {{2, 3000}}, "post 1: block 2 is followed by 3000, no block number"},
        Damage{"BeyondTheFile",
               {{2, 200}, {200, -1}},
               "post 1: block 200 lies beyond the end of the .DAT file"}),
    [](const ::testing::TestParamInfo<Damage>& info) { return info.param.name; });

TEST_F(WwivPostsTest, CheckFindsMissingFilesAndBadCounts) {
    ASSERT_EQ(post("OWNFILES", 1, "a", "text"), 0);
    ::unlink(dir.file("BBS/MSGS/64").c_str());
    EXPECT_EQ(check("OWNFILES"), tidewwiv::EXIT_ERROR);
    EXPECT_EQ(console.out, "OWNFILES: post 1: its text file BBS/MSGS\\64 is missing\n"
                           "OWNFILES: 1 problem(s)\n");

    std::string sub = readFile(dir.file("BBS/DATA/OWNFILES.SUB"));
    // Byte 85 lies in the post count of the sub header. It held 1 and now says 7, while the file
    // still has one post record.
    sub[85] = 7;
    writeFile(dir.file("BBS/DATA/OWNFILES.SUB"), sub);
    EXPECT_EQ(check("OWNFILES"), tidewwiv::EXIT_ERROR);
    // Only the first line is compared, because the text file deleted above is still missing and is
    // reported too.
    EXPECT_EQ(console.out.substr(0, console.out.find('\n')),
              "OWNFILES: the sub header counts 7 posts; 1 are present");

    ASSERT_EQ(post("GENERAL", 1, "b", "text"), 0);
    ::unlink(dir.file("BBS/MSGS/GENERAL.DAT").c_str());
    EXPECT_EQ(check("GENERAL"), tidewwiv::EXIT_ERROR);
    EXPECT_EQ(console.out, "GENERAL: post 1: its text is in blocks, and there is no .DAT file\n"
                           "GENERAL: 1 problem(s)\n");
}

// Every text is read to its end through the reader the export uses: a read error is a problem.
TEST_F(WwivPostsTest, CheckReadsEveryText) {
    // This post must come first: its text file then gets serial 100 and the name 64, which the
    // second fault looks for.
    ASSERT_EQ(post("OWNFILES", 1, "b", "text"), 0);
    ASSERT_EQ(post("GENERAL", 1, "a", std::string(700, 'x')), 0);
    // The first read of a text block: the three before it read the whole file for its table.
    platform::injectFault({platform::FaultOp::Read, 4, EIO, "GENERAL.DAT", -1});
    EXPECT_EQ(check("GENERAL"), tidewwiv::EXIT_ERROR);
    EXPECT_EQ(console.out, "GENERAL: post 1: its text cannot be read from BBS/MSGS\\GENERAL.DAT. "
                           "errno=5 (Input/output error)\n"
                           "GENERAL: 1 problem(s)\n");
    platform::clearFaults();
    // The path is matched in the form the program builds it, with the backslash of the message
    // directory.
    platform::injectFault({platform::FaultOp::Read, 1, EIO, "MSGS\\64", -1});
    EXPECT_EQ(check("OWNFILES"), tidewwiv::EXIT_ERROR);
    EXPECT_EQ(console.out, "OWNFILES: post 1: its text cannot be read from BBS/MSGS\\64. "
                           "errno=5 (Input/output error)\n"
                           "OWNFILES: 1 problem(s)\n");
    platform::clearFaults();
    // With the faults gone the same base passes, so the reported errors came from reading alone
    // and the checks changed nothing on disk.
    EXPECT_EQ(check(), tidewwiv::EXIT_DONE) << console.out;
}

} // namespace
