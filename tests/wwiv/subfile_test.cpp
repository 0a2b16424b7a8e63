// .SUB files: loading and flushing the post list (every byte we do not interpret kept), counts
// that do not match the file, post removal, and file failures reaching the caller.
#include "tests/wwiv/msgbase_fixture.h"

#include <cerrno>

using namespace msgbasetest;
using namespace testsupport;
using wwiv::StorageResult;
using wwiv::WwivPostHeader;

namespace {

// A post record whose every byte is set (the fields we interpret and those we do not).
WwivPostHeader patterned(std::uint8_t seed) {
    // Byte i holds seed + i * 7, cut to 8 bits. Because 7 is odd, the 100 bytes of one record all
    // differ from each other, and two seeds give records that differ at every offset, so a shifted
    // byte or a swapped record fails a comparison.
    WwivPostHeader post;
    for (std::size_t i = 0; i < post.bytes.size(); ++i)
        post.bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return post;
}

std::string recordBytes(const WwivPostHeader& post) {
    return std::string(reinterpret_cast<const char*>(post.bytes.data()), post.bytes.size());
}

// A .SUB file: a header whose count is `count` (other header bytes set) and the given posts.
std::string subFile(std::uint16_t count, const std::vector<WwivPostHeader>& posts) {
    // The header is a record of the same 100 bytes as a post. The count is set after the pattern,
    // since the pattern would overwrite it.
    WwivPostHeader header = patterned(200);
    header.setPostCount(count);
    std::string bytes = recordBytes(header);
    for (const WwivPostHeader& post : posts)
        bytes += recordBytes(post);
    return bytes;
}

TEST(PostHeader, FieldsAtTheirOffsets) {
    WwivPostHeader post;
    post.setTitle("Hello");
    post.setStatus(2);
    post.setSenderSystem(0x1234);
    post.setSenderUser(0x0105);
    post.setSerial(0x89ABCDEF);
    post.setPostedTime(0x01020304);
    wwiv::MessagePointer text;
    text.setStorageType(2);
    text.setLocation(0xFFFFFFFF);
    post.setText(text);
    // The layout in order: an 81-byte title, an unset byte, the status at offset 82, system and
    // user as two bytes each, serial and time as four each, then storage type and location.
    // Numbers are stored low byte first, so 0x1234 appears as 34 12.
    std::string expected =
        "Hello" + std::string(76, '\0') + hex("00 02 3412 0501 EFCDAB89 04030201 02 FFFFFFFF");
    EXPECT_EQ(recordBytes(post), expected);
    EXPECT_EQ(post.text().location(), 0xFFFFFFFFu);
    EXPECT_EQ(post.serial(), 0x89ABCDEFu);

    // Setting a title cuts it to 80 characters, so byte 80, the last of the field, stays NUL.
    post.setTitle(std::string(90, 'T'));
    EXPECT_EQ(post.title(), std::string(80, 'T'));
    EXPECT_EQ(post.bytes[80], 0);
    std::fill(post.bytes.begin(), post.bytes.begin() + 81, 'U'); // a title without NUL
    // Reading must stop at the end of the field when no NUL is found, or the title would run on
    // into the bytes behind it.
    EXPECT_EQ(post.title(), std::string(81, 'U'));
}

// A missing file is not an error: loadSub creates it with one all-zero record, which reads back as
// a count of 0.
TEST_F(MessageBaseTest, MissingSubFileIsCreatedWithAnEmptyHeader) {
    EXPECT_EQ(wwiv::loadSub(base, 3, "GENERAL"), StorageResult::Ok);
    EXPECT_EQ(base.sub.loadedSub, 3);
    EXPECT_EQ(base.sub.postCount, 0);
    EXPECT_EQ(readFile(subPath()), std::string(100, '\0'));
}

TEST_F(MessageBaseTest, LoadAppendFlushKeepsEveryOtherByte) {
    std::vector<WwivPostHeader> posts{patterned(1), patterned(2), patterned(3)};
    // The header says 3 while the file holds 4 records. The append must overwrite the stale one,
    // so the file keeps its length of 500 bytes.
    std::string original = subFile(3, posts) + recordBytes(patterned(9)); // a stale fourth record
    writeFile(subPath(), original);
    ASSERT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::Ok);
    EXPECT_EQ(base.sub.postCount, 3);
    // The list is counted from 1: slot 2 holds the second post of the file, which is posts[1] in
    // the zero-based vector here.
    EXPECT_EQ(base.sub.posts[2].bytes, posts[1].bytes);

    WwivPostHeader added = patterned(4);
    EXPECT_EQ(wwiv::appendPost(base, added), StorageResult::Ok);
    EXPECT_TRUE(base.sub.subDirty);
    EXPECT_EQ(wwiv::flushSub(base), StorageResult::Ok);
    EXPECT_FALSE(base.sub.subDirty);
    EXPECT_EQ(readFile(subPath()), subFile(4, {posts[0], posts[1], posts[2], added}));

    // Flushing a sub without changes writes nothing.
    writeFile(subPath(), "untouched");
    EXPECT_EQ(wwiv::flushSub(base), StorageResult::Ok);
    EXPECT_EQ(readFile(subPath()), "untouched");
}

// One mismatch between the count in the header and the records really in the file. The expected
// result is the smallest of the header count, the number of whole records and the list capacity of
// 254.
struct CountCase {
    std::uint16_t headerCount;
    std::size_t postRecords;
    std::size_t extraBytes; // a partial record behind them
    int postCount;
};

// Joins the fixture, which supplies base and subPath(), with a CountCase for each run.
class SubCount : public MessageBaseTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(SubCount, CountTrustedOnlyAsFarAsRecordsWereRead) {
    const CountCase& c = GetParam();
    std::vector<WwivPostHeader> posts(c.postRecords, patterned(5));
    writeFile(subPath(), subFile(c.headerCount, posts) + std::string(c.extraBytes, 'p'));
    ASSERT_EQ(wwiv::loadSub(base, 1, "GENERAL"), StorageResult::Ok);
    EXPECT_EQ(base.sub.postCount, c.postCount);
}

// Header 10 with 3 records and 99 more bytes gives 3, as 99 bytes are one short of a record.
// Header 2 with 5 records gives 2, so the header can lower the count. Header 300 with 260 records
// stops at 254.
INSTANTIATE_TEST_SUITE_P(Counts, SubCount,
                         ::testing::Values(CountCase{3, 3, 0, 3}, CountCase{10, 3, 0, 3},
                                           CountCase{10, 3, 99, 3}, CountCase{2, 5, 0, 2},
                                           CountCase{300, 260, 0, 254}, CountCase{254, 254, 0, 254},
                                           CountCase{0xFFFF, 0, 0, 0}, CountCase{1, 0, 50, 0}),
                         [](const ::testing::TestParamInfo<CountCase>& info) {
                             // GoogleTest wants unique names made of letters, digits and
                             // underscores. All three numbers are needed: two cases share header
                             // 10 and 3 records and differ only in the extra bytes.
                             return "Count" + std::to_string(info.param.headerCount) + "Records" +
                                    std::to_string(info.param.postRecords) + "Extra" +
                                    std::to_string(info.param.extraBytes);
                         });

// A file that exists but is too short to hold even the header loads as an empty sub instead of
// failing.
TEST_F(MessageBaseTest, EmptySubFileLoadsAsNoPosts) {
    writeFile(subPath(), "");
    ASSERT_EQ(wwiv::loadSub(base, 1, "GENERAL"), StorageResult::Ok);
    EXPECT_EQ(base.sub.postCount, 0);
}

TEST_F(MessageBaseTest, AppendStopsAtTheListCapacity) {
    writeFile(subPath(), subFile(254, std::vector<WwivPostHeader>(254, patterned(6))));
    ASSERT_EQ(wwiv::loadSub(base, 1, "GENERAL"), StorageResult::Ok);
    // A refused append leaves both the count and the dirty flag alone, so a later flush has
    // nothing to write.
    EXPECT_EQ(wwiv::appendPost(base, patterned(7)), StorageResult::ListFull);
    EXPECT_EQ(base.sub.postCount, 254);
    EXPECT_FALSE(base.sub.subDirty);
}

TEST_F(MessageBaseTest, LoadingTheLoadedSubReadsNothingAndAnotherDropsChanges) {
    writeFile(subPath(), subFile(1, {patterned(1)}));
    ASSERT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::Ok);
    // The file now has two posts, but sub 0 is already loaded, so the next load returns at once
    // and the count stays 1.
    writeFile(subPath(), subFile(2, {patterned(1), patterned(2)}));
    ASSERT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::Ok);
    EXPECT_EQ(base.sub.postCount, 1);

    ASSERT_EQ(wwiv::appendPost(base, patterned(3)), StorageResult::Ok);
    // Switching subs does not flush. A caller that wants to keep its changes has to call flushSub
    // before it loads another sub.
    ASSERT_EQ(wwiv::loadSub(base, 1, "LOCAL"), StorageResult::Ok);
    EXPECT_FALSE(base.sub.subDirty);
    ASSERT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::Ok);
    EXPECT_EQ(base.sub.postCount, 2); // the file's two posts; the appended one was dropped
}

TEST_F(MessageBaseTest, NegativeSubLoadsNothing) {
    ASSERT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::Ok);
    // A negative number unloads the current sub and still returns Ok. The list is then empty and
    // belongs to no file, which is why the append gets NotFound.
    EXPECT_EQ(wwiv::loadSub(base, -1, "GENERAL"), StorageResult::Ok);
    EXPECT_EQ(base.sub.loadedSub, -1);
    EXPECT_EQ(base.sub.postCount, 0);
    EXPECT_EQ(wwiv::appendPost(base, patterned(1)), StorageResult::NotFound);
}

TEST_F(MessageBaseTest, DeletePostMovesLaterPostsDownAndFreesItsBlocks) {
    ASSERT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::Ok);
    std::vector<WwivPostHeader> posts;
    for (int i = 0; i < 3; ++i) {
        wwiv::MessagePointer text = pointer(wwiv::STORAGE_BLOCKS);
        // 600 characters need two blocks, so the three texts take blocks 1-2, 3-4 and 5-6.
        // saveMessageText stores the place of the text in the pointer.
        ASSERT_EQ(wwiv::saveMessageText(base, std::string(600, static_cast<char>('a' + i)), text,
                                        "GENERAL"),
                  StorageResult::Ok);
        WwivPostHeader post = patterned(static_cast<std::uint8_t>(i));
        // Replaces the patterned pointer bytes with the real ones. deletePost finds the blocks to
        // free through this pointer.
        post.setText(text);
        posts.push_back(post);
        ASSERT_EQ(wwiv::appendPost(base, post), StorageResult::Ok);
    }
    ASSERT_EQ(wwiv::flushSub(base), StorageResult::Ok);
    EXPECT_EQ(entryOnDisk(1), 2); // post 1 has blocks 1 and 2

    EXPECT_EQ(wwiv::deletePost(base, 1), StorageResult::Ok);
    EXPECT_EQ(base.sub.postCount, 2);
    // Slots 1 and 2 now hold what were posts 2 and 3, with every byte moved along.
    EXPECT_EQ(base.sub.posts[1].bytes, posts[1].bytes);
    EXPECT_EQ(base.sub.posts[2].bytes, posts[2].bytes);
    // An entry of 0 marks a free block. Both blocks of the deleted text are released, while entry
    // 3 still leads to block 4 for the next post.
    EXPECT_EQ(entryOnDisk(1), 0);
    EXPECT_EQ(entryOnDisk(2), 0);
    EXPECT_EQ(entryOnDisk(3), 4);
    // The .SUB file was written and still holds its old fourth record behind the two posts.
    std::string file = readFile(subPath());
    EXPECT_EQ(file.substr(100),
              recordBytes(posts[1]) + recordBytes(posts[2]) + recordBytes(posts[2]));
    // Byte 85 of the header is the low byte of the post count.
    EXPECT_EQ(static_cast<unsigned char>(file[85]), 2);

    // Out of range: nothing happens.
    EXPECT_EQ(wwiv::deletePost(base, 0), StorageResult::Ok);
    // Valid numbers run from 1 to the count, and with two posts left 3 is already past the end.
    EXPECT_EQ(wwiv::deletePost(base, 3), StorageResult::Ok);
    EXPECT_EQ(base.sub.postCount, 2);
}

TEST_F(MessageBaseTest, DeletePostThatCannotBeWrittenKeepsItsText) {
    ASSERT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::Ok);
    WwivPostHeader post;
    post.setText(pointer(wwiv::STORAGE_BLOCKS, saveBlocks("text")));
    ASSERT_EQ(wwiv::appendPost(base, post), StorageResult::Ok);
    ASSERT_EQ(wwiv::flushSub(base), StorageResult::Ok);

    // Fails the write of the post list. deletePost has to write the .SUB file before it frees any
    // block: in the other order, this failure would leave a listed post pointing at blocks that
    // another message could take.
    platform::injectFault({platform::FaultOp::Write, 1, ENOSPC, ".SUB", -1});
    EXPECT_EQ(wwiv::deletePost(base, 1), StorageResult::IoError);
    EXPECT_EQ(base.lastFailure.error, ENOSPC);
    EXPECT_EQ(entryOnDisk(1), -1); // the file still lists the post: its block stays in use
}

TEST_F(MessageBaseTest, SubFileFailuresAreReported) {
    writeFile(subPath(), subFile(1, {patterned(1)}));
    platform::injectFault({platform::FaultOp::Read, 1, EIO, ".SUB", -1});
    EXPECT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::IoError);
    // After a failed read no sub counts as loaded. If number 0 stayed set, the next load of sub 0
    // would return at once without reading the file.
    EXPECT_EQ(base.sub.loadedSub, -1);
    EXPECT_EQ(base.lastFailure.path, "DATA/GENERAL.SUB");
    platform::clearFaults();

    // A file that exists but cannot be opened must not be taken for a missing one, or an empty
    // header would replace its posts.
    platform::injectFault({platform::FaultOp::Open, 1, EACCES, ".SUB", -1});
    EXPECT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::IoError);
    EXPECT_EQ(readFile(subPath()), subFile(1, {patterned(1)})); // not replaced
    platform::clearFaults();

    // LOCAL has no file yet, so this load takes the creating path and fails there.
    platform::injectFault({platform::FaultOp::Create, 1, EROFS, ".SUB", -1});
    EXPECT_EQ(wwiv::loadSub(base, 2, "LOCAL"), StorageResult::IoError);
    EXPECT_EQ(base.lastFailure.error, EROFS);
    platform::clearFaults();

    // Here the file is created but its header cannot be written, so loadSub has to remove it
    // again.
    platform::injectFault({platform::FaultOp::Write, 1, ENOSPC, ".SUB", -1});
    EXPECT_EQ(wwiv::loadSub(base, 2, "LOCAL"), StorageResult::IoError);
    EXPECT_FALSE(exists(subPath("LOCAL"))); // no header-less file left behind
    platform::clearFaults();

    ASSERT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::Ok);
    ASSERT_EQ(wwiv::appendPost(base, patterned(2)), StorageResult::Ok);
    platform::injectFault({platform::FaultOp::Write, 1, ENOSPC, ".SUB", -1});
    EXPECT_EQ(wwiv::flushSub(base), StorageResult::IoError);
    // The flag survives the failure, so the changes stay pending and another flush can write them.
    EXPECT_TRUE(base.sub.subDirty);
}

} // namespace

namespace {

TEST(PostToRemove, FirstPostWithoutThePermanentBit) {
    struct Case {
        std::vector<std::uint8_t> statuses;
        int expected;
    };
    // The permanent bit is 0x04. In {4, 5, 3} the first two have it and 3 (binary 011) does not,
    // so post 3 is chosen. When every post is permanent the answer falls back to post 1, and 0
    // means there is no post.
    for (const Case& c : std::vector<Case>{{{}, 0},
                                           {{0, 0, 0}, 1},
                                           {{4, 4, 0, 0}, 3},
                                           {{4, 5, 3}, 3},
                                           {{4, 4}, 1},
                                           {{0xFF, 0x04}, 1}}) {
        wwiv::SubIndex sub;
        sub.loadedSub = 0;
        sub.postCount = static_cast<int>(c.statuses.size());
        for (std::size_t i = 0; i < c.statuses.size(); ++i)
            sub.posts[i + 1].setStatus(c.statuses[i]);
        EXPECT_EQ(wwiv::postToRemove(sub), c.expected) << c.statuses.size();
    }
}

} // namespace

namespace {

using msgbasetest::MessageBaseTest;

// Byte i is seed + i, so the status byte at offset 82 is 83, 84 and 85 for seeds 1 to 3. Setting a
// status to 1 is therefore a visible change.
std::string pattern(std::uint8_t seed) {
    WwivPostHeader post;
    for (std::size_t i = 0; i < post.bytes.size(); ++i)
        post.bytes[i] = static_cast<std::uint8_t>(seed + i);
    return std::string(reinterpret_cast<const char*>(post.bytes.data()), post.bytes.size());
}

TEST_F(MessageBaseTest, FlushWritesTheHeaderAndTheRecordsFromTheFirstChange) {
    std::string header(100, '\0');
    header[85] = 3;
    writeFile(subPath(), header + pattern(1) + pattern(2) + pattern(3));
    ASSERT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::Ok);
    WwivPostHeader added;
    added.setTitle("four");
    ASSERT_EQ(wwiv::appendPost(base, added), StorageResult::Ok);
    // An append writes 200 bytes: the header and the new record.
    platform::injectFault({platform::FaultOp::Write, 0, ENOSPC, ".SUB", 200});
    ASSERT_EQ(wwiv::flushSub(base), StorageResult::Ok);
    platform::clearFaults();
    header[85] = 4;
    std::string four = std::string(reinterpret_cast<const char*>(added.bytes.data()), 100);
    EXPECT_EQ(toHex(readFile(subPath())),
              toHex(header + pattern(1) + pattern(2) + pattern(3) + four));

    // A change of post 2 writes the header and posts 2 to 4; of post 1, all in one write.
    base.sub.posts[2].setStatus(1);
    // The list was changed directly, so the test sets the flag itself; without it flushSub writes
    // nothing. The flag does not say which post changed, so flushSub has to find the first one on
    // its own.
    base.sub.subDirty = true;
    // 400 bytes are the header and three records of 100 bytes each.
    platform::injectFault({platform::FaultOp::Write, 0, ENOSPC, ".SUB", 400});
    ASSERT_EQ(wwiv::flushSub(base), StorageResult::Ok);
    platform::clearFaults();
    base.sub.posts[1].setStatus(1);
    base.sub.subDirty = true;
    ASSERT_EQ(wwiv::flushSub(base), StorageResult::Ok);
    std::string file = readFile(subPath());
    // The first record starts at 100, behind the header, and its status is at offset 82 within it.
    EXPECT_EQ(file[100 + 82], 1);
    EXPECT_EQ(file[200 + 82], 1);
    EXPECT_EQ(file.substr(300), pattern(3) + four);

    // A .SUB file removed since it was read gets every post again.
    ::unlink(subPath().c_str());
    ASSERT_EQ(wwiv::appendPost(base, added), StorageResult::Ok);
    ASSERT_EQ(wwiv::flushSub(base), StorageResult::Ok);
    // Header plus five posts. Had only the header and the new record been written, posts 1 to 4
    // would be missing from the new file.
    EXPECT_EQ(readFile(subPath()).size(), 600u);
    // Up to offset 500 only byte 85 differs from the earlier file: the count went from 4 to 5.
    EXPECT_EQ(readFile(subPath()).substr(0, 500),
              file.substr(0, 85) + '\x05' + file.substr(86, 414));
}

} // namespace

namespace {

using msgbasetest::MessageBaseTest;

TEST_F(MessageBaseTest, FlushFaultsKeepTheSubChanged) {
    ASSERT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::Ok);
    WwivPostHeader post;
    post.setTitle("kept");
    ASSERT_EQ(wwiv::appendPost(base, post), StorageResult::Ok);
    // Each step of a flush can fail, closing included, as a system may report a write error only
    // then. None of these failures may clear the dirty flag.
    for (platform::FaultOp op :
         {platform::FaultOp::Open, platform::FaultOp::Seek, platform::FaultOp::Close}) {
        platform::injectFault({op, 1, EIO, ".SUB", -1});
        EXPECT_EQ(wwiv::flushSub(base), StorageResult::IoError);
        EXPECT_EQ(base.lastFailure.error, EIO);
        EXPECT_TRUE(base.sub.subDirty);
        platform::clearFaults();
    }
    // The failed flushes did not mark the records as written: the next one writes them all.
    ASSERT_EQ(wwiv::flushSub(base), StorageResult::Ok);
    // Unloads the sub first. Otherwise loading sub 0 again would return the list in memory, and
    // the title check would prove nothing about the file.
    ASSERT_EQ(wwiv::loadSub(base, -1, ""), StorageResult::Ok);
    ASSERT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::Ok);
    EXPECT_EQ(base.sub.postCount, 1);
    EXPECT_EQ(base.sub.posts[1].title(), "kept");
}

// The header was written, but the failed close leaves it in doubt. The new file is removed and no
// sub counts as loaded, so a later load can start afresh.
TEST_F(MessageBaseTest, NewSubFileThatCannotBeClosedIsRemoved) {
    platform::injectFault({platform::FaultOp::Close, 1, EIO, ".SUB", -1});
    EXPECT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::IoError);
    EXPECT_EQ(base.sub.loadedSub, -1);
    EXPECT_FALSE(exists(subPath()));
}

} // namespace

namespace {

// The next serial stays above every serial of a sub read; a counter already above is kept.
TEST_F(MessageBaseTest, NextSerialIsRaisedAboveTheSubsSerials) {
    ASSERT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::Ok);
    wwiv::WwivStatus status;
    EXPECT_FALSE(wwiv::raiseNextSerial(status, base.sub)); // no posts: nothing to be above
    for (std::uint32_t serial : {7u, 0x80000000u, 12u}) {
        wwiv::WwivPostHeader post;
        post.setSerial(serial);
        ASSERT_EQ(wwiv::appendPost(base, post), StorageResult::Ok);
    }
    EXPECT_EQ(wwiv::highestSerial(base.sub), 0x80000000u);
    struct Case {
        std::uint32_t counter;
        bool raised;
        std::uint32_t after;
    };
    for (const Case& c :
         {Case{0, true, 0x80000001u}, Case{0x80000000u, true, 0x80000001u},
          Case{0x80000001u, false, 0x80000001u}, Case{UINT32_MAX, false, UINT32_MAX}}) {
        status.setNextMessageSerial(c.counter);
        EXPECT_EQ(wwiv::raiseNextSerial(status, base.sub), c.raised) << c.counter;
        EXPECT_EQ(status.nextMessageSerial(), c.after) << c.counter;
    }
    // A sub holding the largest serial leaves no number above it.
    wwiv::WwivPostHeader last;
    last.setSerial(UINT32_MAX);
    ASSERT_EQ(wwiv::appendPost(base, last), StorageResult::Ok);
    status.setNextMessageSerial(5);
    EXPECT_FALSE(wwiv::raiseNextSerial(status, base.sub));
    EXPECT_EQ(status.nextMessageSerial(), 5u);
}

} // namespace
