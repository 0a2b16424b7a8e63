// Post texts: the .DAT block allocator and chains, the texts in files of their own, and every
// file failure reaching the caller with nothing half-stored.
#include "tests/wwiv/msgbase_fixture.h"

#include "platform/durable.h"

#include <cerrno>

using namespace msgbasetest;
using namespace testsupport;
using wwiv::StorageResult;

namespace {

// Ends a text as a stored post ends: readMessageText stops at a Ctrl-Z in the last block and
// leaves it out. Without one, the zero fill of the last block comes back with the text.
std::string ctrlZ(std::string text) {
    return text + '\x1A';
}

TEST_F(MessageBaseTest, FirstSaveCreatesTheDatFileWithOneBlock) {
    std::string text = ctrlZ("Sysop\r\nHello\r\n");
    // The location of a type 2 text is the number of its first block. Numbering starts at 1, and
    // entry 0 stays 0 below even though the file has room for a block 0.
    EXPECT_EQ(saveBlocks(text), 1u);
    std::string dat = readFile(datPath());
    // Entries 0 to 2047 at two bytes each take 4,096 bytes, and the other 76,800 bytes are 150
    // blocks of 512, numbered 0 to 149.
    EXPECT_EQ(dat.size(), 80896u);
    // -1 marks the last block of a chain, 0 a free block, and a number from 1 to 2047 the next
    // block.
    EXPECT_EQ(entryOnDisk(1), -1);
    for (int n : {0, 2, 2047})
        EXPECT_EQ(entryOnDisk(n), 0) << n;
    // The block holds the text and zeros behind it, so a reader stopping at NUL sees the text.
    EXPECT_EQ(blockOnDisk(1), text + std::string(512 - text.size(), '\0'));
    EXPECT_EQ(readBlocks(1), text.substr(0, text.size() - 1));
    // tableOwner names the sub whose table is held in base.table. The save has to set it, or the
    // next save could not tell that the cached table belongs to this sub.
    EXPECT_EQ(base.tableOwner, "GENERAL");
}

// One text length with the blocks it must occupy in an empty sub, where allocation starts at block
// 1 and has no gaps.
struct SizeCase {
    std::size_t length;
    std::vector<int> blocks; // chain of the saved text
};

// Joins the fixture with a parameter, so each length runs as a test of its own in a fresh
// directory.
class BlockCount : public MessageBaseTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(BlockCount, TextTakesWholeBlocks) {
    const SizeCase& c = GetParam();
    std::string text(c.length, 'a');
    std::uint32_t location = saveBlocks(text);
    // This walks the table in memory, which the save must have updated; the loop further down
    // checks the same links in the file.
    EXPECT_EQ(wwiv::chainBlocks(base.table, location), c.blocks);
    if (c.blocks.empty()) {
        // The number is -1 as an unsigned 32-bit value. It lies outside the block numbers, so
        // reading it gives an empty text and not an error.
        EXPECT_EQ(location, 0xFFFFFFFFu); // an empty chain
        EXPECT_EQ(readBlocks(location), "");
        return;
    }
    // Each block's entry names the next one and the last holds -1. For 513 bytes, entry 1 is 2 and
    // entry 2 is -1.
    for (std::size_t k = 0; k < c.blocks.size(); ++k)
        EXPECT_EQ(entryOnDisk(c.blocks[k]), k + 1 < c.blocks.size() ? c.blocks[k + 1] : -1);
    // Without a Ctrl-Z the whole blocks come back: the text and the zeros behind it.
    std::string expected = text + std::string(c.blocks.size() * 512 - text.size(), '\0');
    EXPECT_EQ(readBlocks(location), expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockCount,
                         ::testing::Values(SizeCase{512, {1}}, SizeCase{513, {1, 2}},
                                           SizeCase{0, {}}, SizeCase{1, {1}},
                                           SizeCase{32256,
                                                    [] {
                                                        // Builds 1 to 63, as 63 * 512 = 32,256. That is the
                                                        // longest text accepted; TooLongStoresNothing tries
                                                        // one byte more.
                                                        std::vector<int> b;
                                                        for (int n = 1; n <= 63; ++n)
                                                            b.push_back(n);
                                                        return b;
                                                    }()}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                             // The length makes the name of each case unique, as in Bytes513.
                             // GoogleTest accepts no duplicate names in a suite, so a second case
                             // of the same length would need another suffix.
                             return "Bytes" + std::to_string(info.param.length);
                         });

TEST_F(MessageBaseTest, LowestFreeBlocksAroundBlocksInUse) {
    writeDat({{1, -1}, {3, -1}});
    // 1,200 letters, the Ctrl-Z and the "x" make 1,202 bytes, so three blocks: 2, then 4 and 5,
    // stepping over 3. The "x" is stored but not read back, because the Ctrl-Z at offset 176 of
    // the last block ends the text.
    std::string text = ctrlZ(std::string(1200, 'b')) + "x";
    std::uint32_t location = saveBlocks(text);
    EXPECT_EQ(location, 2u);
    EXPECT_EQ(entryOnDisk(2), 4);
    EXPECT_EQ(entryOnDisk(4), 5);
    EXPECT_EQ(entryOnDisk(5), -1);
    EXPECT_EQ(entryOnDisk(6), 0);
    EXPECT_EQ(blockOnDisk(1), std::string(512, 'x')); // blocks in use untouched
    EXPECT_EQ(blockOnDisk(3), std::string(512, 'x'));
    EXPECT_EQ(blockOnDisk(4), std::string(512, 'b'));
    EXPECT_EQ(readBlocks(location), std::string(1200, 'b'));

    // Removal follows the chain from the location and sets its entries to 0. It must leave the
    // entries of other chains alone, here 1 and 3.
    EXPECT_EQ(wwiv::removeMessageText(base, pointer(wwiv::STORAGE_BLOCKS, location), "GENERAL"),
              StorageResult::Ok);
    for (int n : {2, 4, 5})
        EXPECT_EQ(entryOnDisk(n), 0) << n;
    EXPECT_EQ(entryOnDisk(1), -1);
    EXPECT_EQ(entryOnDisk(3), -1);
    EXPECT_EQ(blockOnDisk(4), std::string(512, 'b')); // contents stay

    // The freed blocks are the lowest free ones again.
    EXPECT_EQ(saveBlocks(std::string(600, 'c')), 2u);
    EXPECT_EQ(entryOnDisk(2), 4);
    // 600 bytes need two blocks, so the chain ends at 4 and block 5 stays free.
    EXPECT_EQ(entryOnDisk(4), -1);
}

TEST_F(MessageBaseTest, CtrlZOnlyInTheLastBlockEndsTheText) {
    // A Ctrl-Z in the first block of two does not end the text; the one in the last does.
    std::string text = std::string(100, 'a') + '\x1A' + std::string(500, 'b') + '\x1A' + "tail";
    // The text has 606 bytes. The first Ctrl-Z, at 100, is in block 1 and is kept as data; the
    // second, at 601, is at offset 89 of block 2, so the first 601 bytes come back.
    std::uint32_t location = saveBlocks(text);
    EXPECT_EQ(readBlocks(location), text.substr(0, 601));
}

TEST_F(MessageBaseTest, LoopingChainStopsAfter2047Blocks) {
    // Blocks 1 and 2 point at each other, so the walk meets no -1. The bound is the number of
    // usable blocks, the longest that a chain without repeats can be.
    writeDat({{1, 2}, {2, 1}}, 'L');
    std::string text = readBlocks(1);
    EXPECT_EQ(text.size(), 2047u * 512u);
    EXPECT_EQ(wwiv::chainBlocks(base.table, 1).size(), 2047u);
    // Removal needs the same bound to come to an end. It meets each of the two blocks many times,
    // and freeing an entry again must do no harm.
    EXPECT_EQ(wwiv::removeMessageText(base, pointer(wwiv::STORAGE_BLOCKS, 1), "GENERAL"),
              StorageResult::Ok);
    EXPECT_EQ(entryOnDisk(1), 0);
    EXPECT_EQ(entryOnDisk(2), 0);
}

TEST_F(MessageBaseTest, ChainEndsAtAnEntryOutsideTheBlockNumbers) {
    // 1 -> 3 -> 4000: the chain is 1, 3; a start outside 1-2047 gives an empty chain.
    writeDat({{1, 3}, {3, 4000}});
    // Entry 3 holds 4000, which is no block number and ends the chain as -1 would. Two whole
    // blocks of fill come back because they hold no Ctrl-Z.
    EXPECT_EQ(readBlocks(1).size(), 1024u);
    EXPECT_EQ(readBlocks(0), "");
    EXPECT_EQ(readBlocks(2048), "");
}

TEST_F(MessageBaseTest, ChainPastTheEndOfTheFileReadsWhatIsThere) {
    // Block 150 lies behind the 80,896 bytes of a new file: it reads as nothing.
    writeDat({{149, 150}, {150, -1}}, 'e');
    EXPECT_EQ(readBlocks(149), std::string(512, 'e'));
}

TEST_F(MessageBaseTest, SubFullStoresNothing) {
    std::vector<std::pair<int, std::int16_t>> used;
    for (int n = 1; n <= 2047; ++n)
        if (n != 7 && n != 9) used.push_back({n, -1});
    writeDat(used);
    std::string before = readFile(datPath());
    // The odd location is there to show that a refused save leaves the caller's pointer unchanged.
    wwiv::MessagePointer p = pointer(wwiv::STORAGE_BLOCKS, 12345);
    // 1,100 bytes need three blocks and only 7 and 9 are free. The save must find all its blocks
    // before it writes the first.
    EXPECT_EQ(wwiv::saveMessageText(base, std::string(1100, 'f'), p, "GENERAL"),
              StorageResult::SubFull);
    EXPECT_EQ(readFile(datPath()), before);
    EXPECT_EQ(p.location(), 12345u);
    // The table in memory must be unchanged as well. If blocks 7 and 9 stayed marked there, the
    // smaller save below would find no room.
    EXPECT_EQ(base.table.entries[7], 0);
    // Two blocks still fit.
    EXPECT_EQ(saveBlocks(std::string(1000, 'g')), 7u);
    EXPECT_EQ(entryOnDisk(7), 9);
}

TEST_F(MessageBaseTest, TooLongStoresNothing) {
    wwiv::MessagePointer p = pointer(wwiv::STORAGE_BLOCKS);
    // 32,257 is 63 * 512 + 1, so a 64th block would be needed. The length is checked before the
    // .DAT file is created, which is why no file exists afterwards.
    EXPECT_EQ(wwiv::saveMessageText(base, std::string(32257, 'a'), p, "GENERAL"),
              StorageResult::TooLong);
    EXPECT_FALSE(exists(datPath()));
}

TEST_F(MessageBaseTest, TableInMemoryGovernsUntilAnotherSubIsOpened) {
    saveBlocks("one");                            // GENERAL block 1
    writeDat({{1, -1}, {2, -1}}, 'x', "GENERAL"); // changed behind our back
    EXPECT_EQ(saveBlocks("two"), 2u); // the cached table still says only block 1 is used
    // There is one cached table for the whole message base, so opening LOCAL drops the one of
    // GENERAL. Code that changes a .DAT file by another way must clear tableOwner, or the next
    // save works from old entries.
    EXPECT_EQ(saveBlocks("other", "LOCAL"), 1u);
    EXPECT_EQ(base.tableOwner, "LOCAL");
    writeDat({{1, -1}, {2, -1}, {3, -1}}, 'x', "GENERAL");
    EXPECT_EQ(saveBlocks("three"), 4u); // GENERAL's table was read again
}

TEST_F(MessageBaseTest, OwnFileTypesAreNamedBySerialInHex) {
    // SetUp makes MSGS and DATA only; texts of type STORAGE_SUB_DIR go into a directory named
    // after the sub.
    makeDir(dir.file("MSGS/GENERAL"));
    wwiv::MessagePointer p0 = pointer(wwiv::STORAGE_MESSAGE_DIR);
    EXPECT_EQ(wwiv::saveMessageText(base, "zero", p0, "GENERAL"), StorageResult::Ok);
    // The serial is both the location in the pointer and the file name, written in lower-case hex
    // without an extension: 255 becomes ff and 256 becomes 100.
    EXPECT_EQ(p0.location(), 255u);
    EXPECT_EQ(readFile(dir.file("MSGS/ff")), "zero");
    wwiv::MessagePointer p1 = pointer(wwiv::STORAGE_SUB_DIR);
    EXPECT_EQ(wwiv::saveMessageText(base, "one", p1, "GENERAL"), StorageResult::Ok);
    EXPECT_EQ(p1.location(), 256u);
    EXPECT_EQ(readFile(dir.file("MSGS/GENERAL/100")), "one");
    EXPECT_EQ(nextSerial, 257u);

    std::string text;
    EXPECT_EQ(wwiv::readMessageText(base, p1, "GENERAL", text), StorageResult::Ok);
    EXPECT_EQ(text, "one");
    // The path is built from messageDir with DOS separators, and this call needs no file to exist
    // at that place.
    EXPECT_EQ(wwiv::messageFilePath(base, pointer(1, 255), "GENERAL"), "MSGS\\GENERAL\\ff");
    EXPECT_EQ(wwiv::removeMessageText(base, p0, "GENERAL"), StorageResult::Ok);
    EXPECT_FALSE(exists(dir.file("MSGS/ff")));
    // A missing file is NotFound, apart from IoError, and the text of the earlier read must not be
    // left in the output string.
    EXPECT_EQ(wwiv::readMessageText(base, p0, "GENERAL", text), StorageResult::NotFound);
    EXPECT_EQ(text, "");
    // Removing a text twice succeeds, so a caller can repeat a removal that was broken off.
    EXPECT_EQ(wwiv::removeMessageText(base, p0, "GENERAL"), StorageResult::Ok); // already gone
}

TEST_F(MessageBaseTest, OwnFileNeverOverwritesAnExistingFile) {
    writeFile(dir.file("MSGS/ff"), "another post");
    wwiv::MessagePointer p = pointer(wwiv::STORAGE_MESSAGE_DIR);
    EXPECT_EQ(wwiv::saveMessageText(base, "mine", p, "GENERAL"), StorageResult::Ok);
    // The file for serial 255 exists, so the save draws the next serial, 256, and the pointer must
    // carry the one really used.
    EXPECT_EQ(p.location(), 256u);
    EXPECT_EQ(readFile(dir.file("MSGS/ff")), "another post");
    EXPECT_EQ(readFile(dir.file("MSGS/100")), "mine");
}

TEST_F(MessageBaseTest, OwnFileThatCannotBeWrittenIsRemoved) {
    // The fault's number counts matching calls from 1, and 0 makes every one of them fail. The
    // text limits it to paths that contain it.
    platform::injectFault({platform::FaultOp::Write, 1, ENOSPC, "MSGS", -1});
    wwiv::MessagePointer p = pointer(wwiv::STORAGE_MESSAGE_DIR);
    EXPECT_EQ(wwiv::saveMessageText(base, "text", p, "GENERAL"), StorageResult::IoError);
    EXPECT_EQ(base.lastFailure.error, ENOSPC);
    // The file was already created when its write failed. Left behind, it would be a file that no
    // post refers to.
    EXPECT_EQ(listDir(dir.file("MSGS")), std::vector<std::string>{});

    writeFile(dir.file("NAMED.TXT"), "kept");
    // With 0 the fault hits both saves below. The cleanup after a failed write must delete only a
    // file that this save created: NAMED.TXT was there before and stays, OTHER.TXT goes.
    platform::injectFault({platform::FaultOp::Write, 0, ENOSPC, "TXT", -1});
    wwiv::MessagePointer named = pointer(wwiv::STORAGE_NAMED_FILE);
    EXPECT_EQ(wwiv::saveMessageText(base, "new", named, "NAMED.TXT"), StorageResult::IoError);
    EXPECT_EQ(readFile(dir.file("NAMED.TXT")), "kept"); // a file that was there stays
    EXPECT_EQ(wwiv::saveMessageText(base, "new", named, "OTHER.TXT"), StorageResult::IoError);
    EXPECT_FALSE(exists(dir.file("OTHER.TXT")));
}

TEST_F(MessageBaseTest, SerialThatCannotBeStoredStoresNothing) {
    // Stands in for a status file that cannot be written. The save must take the serial before it
    // creates a file, and pass on the failure that the callback filled in.
    base.takeSerial = [](std::uint32_t&, wwiv::StorageFailure& failure) {
        failure = {EROFS, "DATA\\STATUS.DAT"};
        return false;
    };
    wwiv::MessagePointer p = pointer(wwiv::STORAGE_MESSAGE_DIR);
    EXPECT_EQ(wwiv::saveMessageText(base, "x", p, "GENERAL"), StorageResult::IoError);
    EXPECT_EQ(base.lastFailure.error, EROFS);
    EXPECT_EQ(listDir(dir.file("MSGS")), std::vector<std::string>{});
}

TEST_F(MessageBaseTest, NamedFileIsWrittenAtItsStart) {
    writeFile(dir.file("EXPORT.TXT"), "0123456789");
    wwiv::MessagePointer p = pointer(wwiv::STORAGE_NAMED_FILE, 77);
    EXPECT_EQ(wwiv::saveMessageText(base, "abc", p, "EXPORT.TXT"), StorageResult::Ok);
    // A named file is found by the name passed in, so no serial is taken and the location stays as
    // the caller set it.
    EXPECT_EQ(p.location(), 77u);
    // The write starts at offset 0 and does not cut the file: "abc" replaces "012" and the other
    // seven characters remain.
    EXPECT_EQ(readFile(dir.file("EXPORT.TXT")), "abc3456789");
    std::string text;
    EXPECT_EQ(wwiv::readMessageText(base, p, "EXPORT.TXT", text), StorageResult::Ok);
    EXPECT_EQ(text, "abc3456789");
    EXPECT_EQ(wwiv::saveMessageText(base, "new", p, "NEW.TXT"), StorageResult::Ok);
    EXPECT_EQ(readFile(dir.file("NEW.TXT")), "new");
}

TEST_F(MessageBaseTest, UnknownStorageTypeStoresAndReadsNothing) {
    wwiv::MessagePointer p = pointer(7, 3);
    // Ok here does not mean that the text was stored. The unchanged location and the empty
    // directory show that nothing happened.
    EXPECT_EQ(wwiv::saveMessageText(base, "lost", p, "GENERAL"), StorageResult::Ok);
    EXPECT_EQ(p.location(), 3u);
    std::string text = "old";
    EXPECT_EQ(wwiv::readMessageText(base, p, "GENERAL", text), StorageResult::Ok);
    // Reading clears the output even for a type it does not know, so the caller does not take the
    // old content for the post.
    EXPECT_EQ(text, "");
    EXPECT_EQ(listDir(dir.file("MSGS")), std::vector<std::string>{});
}

// Failures: the caller learns of every one, and the file and the table stay consistent.

TEST_F(MessageBaseTest, DatFileThatCannotBeOpenedIsNotReplaced) {
    saveBlocks(ctrlZ("kept"));
    // Forgetting the owner makes the save read the table from the file again instead of trusting
    // the cached one.
    base.tableOwner.clear();
    // An open refused with EACCES must not be treated like a missing file. Creating a new .DAT
    // here would wipe out the stored texts.
    platform::injectFault({platform::FaultOp::Open, 0, EACCES, ".DAT", -1});
    wwiv::MessagePointer p = pointer(wwiv::STORAGE_BLOCKS);
    EXPECT_EQ(wwiv::saveMessageText(base, "x", p, "GENERAL"), StorageResult::IoError);
    EXPECT_EQ(base.lastFailure.error, EACCES);
    EXPECT_EQ(base.lastFailure.path, "MSGS\\GENERAL.DAT");
    platform::clearFaults();
    EXPECT_EQ(entryOnDisk(1), -1);
    EXPECT_EQ(readBlocks(1), "kept");
}

TEST_F(MessageBaseTest, FailedBlockWriteLeavesTheTableAsItWas) {
    // This save also caches the table, so the next one can go straight to its block write.
    saveBlocks("first");
    // The next save's block write fails (after the open; the table write is the second write).
    platform::injectFault({platform::FaultOp::Write, 1, ENOSPC, ".DAT", -1});
    wwiv::MessagePointer p = pointer(wwiv::STORAGE_BLOCKS);
    EXPECT_EQ(wwiv::saveMessageText(base, "second", p, "GENERAL"), StorageResult::IoError);
    EXPECT_EQ(base.lastFailure.error, ENOSPC);
    platform::clearFaults();
    EXPECT_EQ(entryOnDisk(2), 0);
    // The failed save must give block 2 back in memory too; otherwise the third text would go to
    // block 3.
    EXPECT_EQ(base.table.entries[2], 0);
    EXPECT_EQ(saveBlocks("third"), 2u);
}

TEST_F(MessageBaseTest, FailedTableWriteMakesTheTableBeReadAgain) {
    saveBlocks("first");
    platform::injectFault({platform::FaultOp::Write, 2, EIO, ".DAT", -1});
    wwiv::MessagePointer p = pointer(wwiv::STORAGE_BLOCKS);
    EXPECT_EQ(wwiv::saveMessageText(base, "second", p, "GENERAL"), StorageResult::IoError);
    // After a failed table write, nobody can tell which entries the file holds. Clearing the owner
    // makes the next use read them from the file.
    EXPECT_EQ(base.tableOwner, "");
    platform::clearFaults();
    EXPECT_EQ(saveBlocks("third"), 2u); // from the file's table: block 2 was never marked
}

TEST_F(MessageBaseTest, ReadErrorsAreReported) {
    std::uint32_t location = saveBlocks("text");
    // The table is cached from the save, so the first read that fails is that of the text block.
    platform::injectFault({platform::FaultOp::Read, 1, EIO, ".DAT", -1});
    std::string text;
    EXPECT_EQ(wwiv::readMessageText(base, pointer(wwiv::STORAGE_BLOCKS, location), "GENERAL", text),
              StorageResult::IoError);
    platform::clearFaults();

    writeFile(dir.file("MSGS/ff"), "own file");
    platform::injectFault({platform::FaultOp::Read, 1, EIO, "MSGS", -1});
    // 255 is the file ff, so this covers the read path of texts with a file of their own.
    EXPECT_EQ(wwiv::readMessageText(base, pointer(0, 255), "GENERAL", text),
              StorageResult::IoError);
    EXPECT_EQ(base.lastFailure.error, EIO);
}

TEST_F(MessageBaseTest, NewDatFileThatCannotBeWrittenIsReported) {
    platform::injectFault({platform::FaultOp::Write, 1, ENOSPC, ".DAT", -1});
    wwiv::MessagePointer p = pointer(wwiv::STORAGE_BLOCKS);
    EXPECT_EQ(wwiv::saveMessageText(base, "x", p, "GENERAL"), StorageResult::IoError);
    // An owner set at this point would let the next save use a table whose file is gone.
    EXPECT_EQ(base.tableOwner, "");
    EXPECT_FALSE(exists(datPath())); // the file it could not finish is gone
    platform::clearFaults();
    EXPECT_EQ(saveBlocks("y"), 1u);
    EXPECT_EQ(readFile(datPath()).size(), 80896u);
}

TEST(FreeKilobytes, AsksTheFileSystemOfThePath) {
    std::uint64_t bytes = 0;
    int error = 0;
    // The expected value comes from the platform call itself, as the free space of the test
    // machine is not known beforehand.
    ASSERT_TRUE(platform::freeSpace(".", bytes, error));
    std::optional<float> kb = wwiv::freeKilobytes(".\\");
    ASSERT_TRUE(kb.has_value());
    // Other programs may write between the two queries and a float rounds large numbers, hence the
    // margin of one percent plus 64 KB.
    EXPECT_NEAR(*kb, static_cast<double>(bytes) / 1024.0,
                static_cast<double>(bytes) / 1024.0 * 0.01 + 64.0);
    EXPECT_GT(*kb, 10.0f);
}

} // namespace

namespace {

TEST_F(MessageBaseTest, WrittenFilesReachTheDurabilityBarrier) {
    std::string failed;
    // Files written by earlier tests in the same process may still be listed, so this first sync
    // empties the list before the count is taken.
    ASSERT_EQ(platform::syncWrittenFiles(failed), 0);
    saveBlocks("one");
    // No .SUB file exists yet, so loading the sub creates it and adds it to the written files.
    ASSERT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::Ok);
    wwiv::MessagePointer own = pointer(wwiv::STORAGE_MESSAGE_DIR);
    ASSERT_EQ(wwiv::saveMessageText(base, "own", own, "GENERAL"), StorageResult::Ok);
    // The .DAT file, the .SUB file and the message file, though each was closed again.
    EXPECT_EQ(platform::writtenFileCount(), 3u);
    platform::injectFault({platform::FaultOp::Sync, 1, EIO, "GENERAL.SUB", -1});
    EXPECT_EQ(platform::syncWrittenFiles(failed), EIO);
    EXPECT_NE(failed.find("GENERAL.SUB"), std::string::npos);
    // The list is emptied even when a sync fails, so a second call would not report the same
    // failure again.
    EXPECT_EQ(platform::writtenFileCount(), 0u);
}

} // namespace

namespace {

// A fault on one platform call of a type 2 save, after the text "first" took block 1.
struct SaveFault {
    // Becomes the last part of the test's name, so it has to be unique and made of letters and
    // digits.
    const char* name;
    platform::FaultOp op;
    int nth;
    std::int16_t entry2OnDisk;  // block 2's table entry afterwards (the failed save's block)
    std::uint32_t nextLocation; // where the next save goes
};

class SaveFaults : public MessageBaseTest, public ::testing::WithParamInterface<SaveFault> {};

TEST_P(SaveFaults, AreReportedAndLeaveTheTableConsistent) {
    const SaveFault& c = GetParam();
    saveBlocks(ctrlZ("first"));
    // A save of one block seeks and writes the block, then seeks and writes the table, then
    // closes. So the second seek and the second write belong to the table.
    platform::injectFault({c.op, c.nth, EIO, ".DAT", -1});
    wwiv::MessagePointer p = pointer(wwiv::STORAGE_BLOCKS);
    EXPECT_EQ(wwiv::saveMessageText(base, "second", p, "GENERAL"), StorageResult::IoError);
    EXPECT_EQ(base.lastFailure.error, EIO);
    // Seek, write and close failures carry the path with a slash here, whereas the refused open
    // above reports it in its DOS form.
    EXPECT_EQ(base.lastFailure.path, "MSGS/GENERAL.DAT");
    platform::clearFaults();
    EXPECT_EQ(entryOnDisk(1), -1);
    EXPECT_EQ(entryOnDisk(2), c.entry2OnDisk);
    EXPECT_EQ(readBlocks(1), "first");
    // Shows that memory and file agree after the failure: the next text takes block 2 if the table
    // never reached the file, and block 3 if it did.
    EXPECT_EQ(saveBlocks("third"), c.nextLocation);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SaveFaults,
    ::testing::Values(SaveFault{"BlockSeek", platform::FaultOp::Seek, 1, 0, 2},
                      SaveFault{"TableSeek", platform::FaultOp::Seek, 2, 0, 2},
                      SaveFault{"TableWrite", platform::FaultOp::Write, 2, 0, 2},
                      // The table reached the file before the close failed: block 2 is taken
                      // by a text no post will point to, and the next text goes behind it.
                      SaveFault{"Close", platform::FaultOp::Close, 1, -1, 3}),
    [](const ::testing::TestParamInfo<SaveFault>& info) { return info.param.name; });

TEST_F(MessageBaseTest, NewDatFileThatCannotBeSizedIsRemoved) {
    platform::injectFault({platform::FaultOp::SetSize, 1, ENOSPC, ".DAT", -1});
    wwiv::MessagePointer p = pointer(wwiv::STORAGE_BLOCKS);
    // Setting the size belongs to creating the .DAT file. A file left too short by that step would
    // pass for an existing one at the next save.
    EXPECT_EQ(wwiv::saveMessageText(base, "x", p, "GENERAL"), StorageResult::IoError);
    EXPECT_EQ(base.lastFailure.error, ENOSPC);
    EXPECT_FALSE(exists(datPath()));
}

TEST_F(MessageBaseTest, RemovalFaultsAreReported) {
    std::uint32_t location = saveBlocks("text");
    // Close comes last on purpose. A failed seek or write leaves the chain in the file for the
    // next round, while by the time of the close the table may already be written.
    for (platform::FaultOp op :
         {platform::FaultOp::Seek, platform::FaultOp::Write, platform::FaultOp::Close}) {
        platform::injectFault({op, 1, EIO, ".DAT", -1});
        EXPECT_EQ(wwiv::removeMessageText(base, pointer(wwiv::STORAGE_BLOCKS, location), "GENERAL"),
                  StorageResult::IoError);
        platform::clearFaults();
    }
    writeFile(dir.file("MSGS/ff"), "own");
    platform::injectFault({platform::FaultOp::Delete, 1, EACCES, "MSGS", -1});
    // A file that cannot be deleted is an error, unlike one that is already gone, and it must
    // still be there afterwards.
    EXPECT_EQ(wwiv::removeMessageText(base, pointer(0, 255), "GENERAL"), StorageResult::IoError);
    EXPECT_EQ(base.lastFailure.error, EACCES);
    EXPECT_TRUE(exists(dir.file("MSGS/ff")));
}

// Blocks that no post of the loaded sub reaches are freed; the table is written only when that
// changes it, and a table that could not be written is read from the file again.
TEST_F(MessageBaseTest, BlocksNoPostReachesAreReclaimed) {
    // Post 1 holds 1 -> 3; block 2 and the chain 4 -> 5 belong to no post. Post 2 is a text of
    // its own whose number happens to be 2: it holds no block.
    writeDat({{1, 3}, {2, -1}, {3, -1}, {4, 5}, {5, -1}});
    ASSERT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::Ok);
    wwiv::WwivPostHeader post;
    post.setText(pointer(wwiv::STORAGE_BLOCKS, 1));
    ASSERT_EQ(wwiv::appendPost(base, post), StorageResult::Ok);
    post.setText(pointer(wwiv::STORAGE_MESSAGE_DIR, 2));
    ASSERT_EQ(wwiv::appendPost(base, post), StorageResult::Ok);

    int freed = -1;
    bool skipped = true;
    EXPECT_EQ(wwiv::reclaimUnusedBlocks(base, "GENERAL", freed, skipped), StorageResult::Ok);
    EXPECT_EQ(freed, 3);
    for (int n : {2, 4, 5})
        EXPECT_EQ(entryOnDisk(n), 0) << n;
    EXPECT_EQ(entryOnDisk(1), 3);
    EXPECT_EQ(entryOnDisk(3), -1);

    // Nothing is left to free: no write is made, so a failing one is never met.
    platform::injectFault({platform::FaultOp::Write, 1, EIO, ".DAT", -1});
    EXPECT_EQ(wwiv::reclaimUnusedBlocks(base, "GENERAL", freed, skipped), StorageResult::Ok);
    EXPECT_EQ(freed, 0);
}

TEST_F(MessageBaseTest, TextFitsTheFreeBlocksAndThoseOfThePostRemoved) {
    // Every block in use; post 1 holds the chain 7 -> 9, post 2 a text of its own.
    std::vector<std::pair<int, std::int16_t>> entries;
    for (int n = 1; n <= wwiv::LAST_BLOCK; ++n)
        entries.push_back({n, static_cast<std::int16_t>(n == 7 ? 9 : -1)});
    writeDat(entries);
    ASSERT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::Ok);
    wwiv::WwivPostHeader post;
    post.setText(pointer(wwiv::STORAGE_BLOCKS, 7));
    ASSERT_EQ(wwiv::appendPost(base, post), StorageResult::Ok);
    post.setText(pointer(wwiv::STORAGE_MESSAGE_DIR, 8));
    ASSERT_EQ(wwiv::appendPost(base, post), StorageResult::Ok);
    // textFitsBlocks works on the table in memory, so the table of the sub must be read first.
    ASSERT_EQ(wwiv::readBlockTable(base, "GENERAL"), StorageResult::Ok);

    // The last argument is the number of the post to be removed, counted from 1, and 0 means none.
    // An empty text needs no block and fits even in a full sub.
    EXPECT_TRUE(wwiv::textFitsBlocks(base, 0, 0));
    EXPECT_FALSE(wwiv::textFitsBlocks(base, 1, 0));
    // Removing post 1 would release blocks 7 and 9, which hold exactly 1,024 bytes; one byte more
    // needs a third block.
    EXPECT_TRUE(wwiv::textFitsBlocks(base, 2 * wwiv::BLOCK_SIZE, 1));
    EXPECT_FALSE(wwiv::textFitsBlocks(base, 2 * wwiv::BLOCK_SIZE + 1, 1));
    EXPECT_FALSE(wwiv::textFitsBlocks(base, 1, 2)); // its text holds no block
    EXPECT_FALSE(wwiv::textFitsBlocks(base, 1, 3)); // no such post

    // Changes the copy in memory only. One free block and the two of post 1 make three, enough for
    // 1,536 bytes.
    base.table.entries[2000] = 0;
    EXPECT_TRUE(wwiv::textFitsBlocks(base, 3 * wwiv::BLOCK_SIZE, 1));
}

TEST_F(MessageBaseTest, TableWritesThatFailLeaveTheFileAndAreReadAgain) {
    writeDat({{1, -1}, {2, -1}});
    ASSERT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::Ok);
    platform::injectFault({platform::FaultOp::Write, 1, EIO, ".DAT", -1});
    int freed = 0;
    bool skipped = false;
    EXPECT_EQ(wwiv::reclaimUnusedBlocks(base, "GENERAL", freed, skipped), StorageResult::IoError);
    EXPECT_EQ(base.lastFailure.error, EIO);
    EXPECT_EQ(base.tableOwner, "");
    platform::clearFaults();
    EXPECT_EQ(entryOnDisk(1), -1);
    EXPECT_EQ(entryOnDisk(2), -1);

    ASSERT_EQ(wwiv::readBlockTable(base, "GENERAL"), StorageResult::Ok);
    EXPECT_EQ(base.table.entries[1], -1); // the file's table, not the one that failed
    platform::injectFault({platform::FaultOp::Write, 1, EIO, ".DAT", -1});
    EXPECT_EQ(wwiv::removeMessageText(base, pointer(wwiv::STORAGE_BLOCKS, 1), "GENERAL"),
              StorageResult::IoError);
    EXPECT_EQ(base.tableOwner, "");
    platform::clearFaults();
    EXPECT_EQ(entryOnDisk(1), -1);
    ASSERT_EQ(wwiv::readBlockTable(base, "GENERAL"), StorageResult::Ok);
    EXPECT_EQ(base.table.entries[1], -1);
}

TEST_F(MessageBaseTest, OwnFileThatCannotBeClosedIsRemoved) {
    platform::injectFault({platform::FaultOp::Close, 1, EIO, "MSGS", -1});
    wwiv::MessagePointer p = pointer(wwiv::STORAGE_MESSAGE_DIR);
    // Some write errors only show up at the close, so a failed close counts as a failed save and
    // the file is deleted.
    EXPECT_EQ(wwiv::saveMessageText(base, "text", p, "GENERAL"), StorageResult::IoError);
    EXPECT_EQ(listDir(dir.file("MSGS")), std::vector<std::string>{});
}

TEST(FreeKilobytes, NothingWhenTheFileSystemCannotBeAsked) {
    platform::injectFault({platform::FaultOp::Stat, 1, EIO, "", -1});
    // An empty result keeps "could not be asked" apart from a disk with 0 KB free.
    EXPECT_FALSE(wwiv::freeKilobytes("MSGS\\").has_value());
    // This test does not use the fixture, whose TearDown clears faults, so it must do so itself or
    // the fault could reach later tests.
    platform::clearFaults();
}

} // namespace

namespace {

// A damaged table calls blocks free that posts reach: each such chain end becomes -1 again, the
// rest of the table stays, and a save afterwards takes none of them.
TEST_F(MessageBaseTest, BlocksThatPostsReachAreClaimedFromADamagedTable) {
    // Post 1: 1 -> 2, whose entry 2 was zeroed; post 2: block 4, entry zeroed; post 3: 6 -> -1
    // intact; block 8 belongs to no post and stays free.
    writeDat({{1, 2}, {6, -1}});
    ASSERT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::Ok);
    for (std::uint32_t first : {1u, 4u, 6u}) {
        wwiv::WwivPostHeader post;
        post.setText(pointer(wwiv::STORAGE_BLOCKS, first));
        ASSERT_EQ(wwiv::appendPost(base, post), StorageResult::Ok);
    }
    int corrected = -1;
    ASSERT_EQ(wwiv::claimReachedBlocks(base, "GENERAL", corrected), StorageResult::Ok);
    EXPECT_EQ(corrected, 2);
    for (auto [block, entry] : std::vector<std::pair<int, int>>{
             {1, 2}, {2, -1}, {3, 0}, {4, -1}, {5, 0}, {6, -1}, {8, 0}})
        EXPECT_EQ(entryOnDisk(block), entry) << block;

    wwiv::MessagePointer saved = pointer(wwiv::STORAGE_BLOCKS);
    ASSERT_EQ(wwiv::saveMessageText(base, std::string(3 * wwiv::BLOCK_SIZE, 'n'), saved, "GENERAL"),
              StorageResult::Ok);
    EXPECT_EQ(wwiv::chainBlocks(base.table, saved.location()), (std::vector<int>{3, 5, 7}));

    // A sound table is not written at all.
    platform::injectFault({platform::FaultOp::Write, 1, EIO, ".DAT", -1});
    EXPECT_EQ(wwiv::claimReachedBlocks(base, "GENERAL", corrected), StorageResult::Ok);
    EXPECT_EQ(corrected, 0);
}

} // namespace

namespace {

// A header that counts more posts than were read (the file ends early, or the list is full):
// the posts read do not tell which blocks are free, so none is freed.
TEST_F(MessageBaseTest, BlocksAreNotReclaimedWhenPostsWereNotRead) {
    writeDat({{1, -1}, {2, -1}});
    ASSERT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::Ok);
    wwiv::WwivPostHeader post;
    post.setText(pointer(wwiv::STORAGE_BLOCKS, 1));
    ASSERT_EQ(wwiv::appendPost(base, post), StorageResult::Ok);
    ASSERT_EQ(wwiv::flushSub(base), StorageResult::Ok);
    // The header now says 5 posts; the file holds one.
    std::string sub = testsupport::readFile(dir.file("DATA/GENERAL.SUB"));
    sub[85] = 5;
    testsupport::writeFile(dir.file("DATA/GENERAL.SUB"), sub);
    ASSERT_EQ(wwiv::loadSub(base, -1, ""), StorageResult::Ok);
    ASSERT_EQ(wwiv::loadSub(base, 0, "GENERAL"), StorageResult::Ok);
    EXPECT_EQ(base.sub.postCount, 1);
    EXPECT_EQ(base.sub.unreadPosts, 4);
    EXPECT_FALSE(base.sub.overfull);

    int freed = -1;
    bool skipped = false;
    ASSERT_EQ(wwiv::reclaimUnusedBlocks(base, "GENERAL", freed, skipped), StorageResult::Ok);
    EXPECT_TRUE(skipped);
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(entryOnDisk(2), -1);
}

} // namespace
