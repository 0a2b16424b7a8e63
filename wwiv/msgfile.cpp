// Post texts: the .DAT block file of a sub (its block table, the lowest free blocks, chains) and
// the texts kept in files of their own. Every .DAT operation opens the file, does its work and
// closes it, unless the storage state keeps it open for the next one; the block table stays in
// memory and is written back after every change, always after the blocks it points to, so an
// interrupted save leaves at worst blocks that no post uses.
#include "wwiv/msgbase.h"

#include <algorithm>
#include <cerrno>

namespace wwiv {

namespace {

using detail::fail;

StorageResult fail(MessageBase& base, const platform::File& file) {
    return fail(base, file.error(), file.path());
}

bool writeTable(platform::File& file, const BlockTable& table) {
    std::uint8_t bytes[BLOCK_TABLE_BYTES];
    table.encode(bytes);
    return file.writeAt(0, bytes, sizeof bytes);
}

// The sub's .DAT file for one operation, its block table in memory: the file kept open for the
// sub, or opened now (closing the one of another sub). Null on failure, with lastFailure set.
platform::File* messageFile(MessageBase& base, std::string_view subFileName) {
    if (base.datFile.isOpen() && base.datFileSub == subFileName && base.tableOwner == subFileName)
        return &base.datFile;
    if (detail::closeKept(base, base.datFile) != StorageResult::Ok) return nullptr;
    base.datFile = openMessageFile(base, subFileName);
    if (!base.datFile.isOpen()) return nullptr;
    base.datFileSub = std::string(subFileName);
    return &base.datFile;
}

// Writes a changed block table to the open .DAT file and makes it the one in memory. When the
// write fails the file's table is unknown, so it is read again the next time it is needed.
bool storeTable(MessageBase& base, const BlockTable& table) {
    if (!writeTable(base.datFile, table)) {
        base.tableOwner.clear();
        return false;
    }
    base.table = table;
    return true;
}

// Writes the table in memory, changed in place, to the open .DAT file. When the write fails the
// file's table is unknown, so it is read again the next time it is needed (the one in memory
// is then no longer the sub's, whatever it holds).
bool storeChangedTable(MessageBase& base) {
    if (writeTable(base.datFile, base.table)) return true;
    base.tableOwner.clear();
    return false;
}

// Ends an operation on the .DAT file that did not fail: without keepFilesOpen the file is
// closed, and when it wrote, a failed close is its failure.
StorageResult finishWithFile(MessageBase& base, bool wrote,
                             StorageResult result = StorageResult::Ok) {
    if (base.keepFilesOpen) return result;
    if (!wrote) {
        base.datFile.close();
        return result;
    }
    return detail::closeKept(base, base.datFile);
}

// Ends an operation whose file access failed: the failure is recorded and the file closed (an
// error of that close adds nothing).
StorageResult failWithFile(MessageBase& base) {
    fail(base, base.datFile.error(), base.datFile.path());
    base.datFile.close();
    return StorageResult::IoError;
}

// Calls `run(index, block, count)` for each stretch of consecutive block numbers of a chain,
// where `index` is the position of `block` in the chain: one file access per stretch.
template <typename Run> bool forEachStretch(const std::vector<int>& blocks, Run run) {
    for (std::size_t i = 0; i < blocks.size();) {
        std::size_t count = 1;
        while (i + count < blocks.size() &&
               blocks[i + count] == blocks[i] + static_cast<int>(count))
            ++count;
        if (!run(i, blocks[i], count)) return false;
        i += count;
    }
    return true;
}

// The `count` free blocks with the lowest numbers; fewer when the table has not that many.
// Stretches of used entries are passed over a run of entries at a time.
std::vector<int> lowestFreeBlocks(const BlockTable& table, std::size_t count) {
    constexpr int RUN = 16;
    std::vector<int> blocks;
    blocks.reserve(count);
    int n = 1;
    while (n <= LAST_BLOCK && blocks.size() < count) {
        if (n + RUN <= LAST_BLOCK + 1) {
            bool anyFree = false;
            for (int k = 0; k < RUN; ++k)
                anyFree |= table.entries[static_cast<std::size_t>(n + k)] == 0;
            if (!anyFree) {
                n += RUN;
                continue;
            }
        }
        const int end = std::min(n + RUN, LAST_BLOCK + 1);
        for (; n < end && blocks.size() < count; ++n)
            if (table.entries[static_cast<std::size_t>(n)] == 0) blocks.push_back(n);
    }
    return blocks;
}

// Types 0 and 1: a new file named by the next serial number. A name already taken (the counter
// was set back) is never overwritten: the next number is tried.
StorageResult saveToOwnFile(MessageBase& base, const std::string& text, MessagePointer& pointer,
                            std::string_view subFileName) {
    constexpr int ATTEMPTS = 64;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        std::uint32_t serial = 0;
        if (!base.takeSerial) return fail(base, EINVAL, "STATUS.DAT");
        if (!base.takeSerial(serial, base.lastFailure)) return StorageResult::IoError;
        pointer.setLocation(serial);
        std::string path = messageFilePath(base, pointer, subFileName);
        int error = 0;
        platform::File file = platform::File::createExclusive(path, error);
        if (!file.isOpen()) {
            if (error == EEXIST) continue;
            return fail(base, error, path);
        }
        if (!file.write(text) || !file.close()) {
            fail(base, file);
            detail::discardCreated(file);
            return StorageResult::IoError;
        }
        return StorageResult::Ok;
    }
    return fail(base, EEXIST, messageFilePath(base, pointer, subFileName));
}

StorageResult saveToBlocks(MessageBase& base, std::string text, MessagePointer& pointer,
                           std::string_view subFileName) {
    platform::File* file = messageFile(base, subFileName);
    if (!file) return StorageResult::IoError;
    std::size_t needed = blocksFor(text.size());
    std::vector<int> blocks = lowestFreeBlocks(base.table, needed);
    if (blocks.size() < needed) return finishWithFile(base, false, StorageResult::SubFull);

    text.resize(needed * BLOCK_SIZE, '\0'); // the last block zero-filled behind the text
    bool written = forEachStretch(blocks, [&](std::size_t index, int block, std::size_t count) {
        return file->writeAt(blockOffset(block), text.data() + index * BLOCK_SIZE,
                             count * BLOCK_SIZE);
    });
    if (!written) return failWithFile(base);

    for (std::size_t k = 0; k < blocks.size(); ++k)
        base.table.entries[static_cast<std::size_t>(blocks[k])] =
            static_cast<std::int16_t>(k + 1 < blocks.size() ? blocks[k + 1] : -1);
    if (!storeChangedTable(base)) return failWithFile(base);
    pointer.setLocation(blocks.empty() ? 0xFFFFFFFFu : static_cast<std::uint32_t>(blocks.front()));
    return finishWithFile(base, true);
}

// Type 255: the text at the start of the named file, created when missing.
StorageResult saveToNamedFile(MessageBase& base, const std::string& text, std::string_view path) {
    int error = 0;
    platform::File file = platform::File::openReadWrite(path, error);
    bool created = false;
    if (!file.isOpen() && error == ENOENT) {
        file = platform::File::createExclusive(path, error);
        created = file.isOpen();
    }
    if (!file.isOpen()) return fail(base, error, path);
    if (!file.writeAt(0, text.data(), text.size())) {
        fail(base, file);
        if (created) detail::discardCreated(file);
        return StorageResult::IoError;
    }
    return detail::closeKept(base, file);
}

StorageResult readBlocks(MessageBase& base, const MessagePointer& pointer,
                         std::string_view subFileName, std::string& text) {
    platform::File* file = messageFile(base, subFileName);
    if (!file) return StorageResult::IoError;
    std::vector<int> blocks = chainBlocks(base.table, pointer.location());
    text.assign(blocks.size() * BLOCK_SIZE, '\0');
    std::size_t position = 0;
    bool read = forEachStretch(blocks, [&](std::size_t, int block, std::size_t count) {
        position += file->readAt(blockOffset(block), text.data() + position, count * BLOCK_SIZE);
        return file->error() == 0;
    });
    if (!read) return failWithFile(base);
    finishWithFile(base, false);
    // The text ends at the first Ctrl-Z of the last block read.
    std::size_t lastBlock = position > BLOCK_SIZE ? position - BLOCK_SIZE : 0;
    std::size_t end = text.find(static_cast<char>(CTRL_Z), lastBlock);
    text.resize(end < position ? end : position);
    return StorageResult::Ok;
}

StorageResult readWholeFile(MessageBase& base, const std::string& path, std::string& text) {
    int error = 0;
    if (platform::readWholeFile(path, text, error)) return StorageResult::Ok;
    text.clear();
    if (error == ENOENT) return StorageResult::NotFound;
    return fail(base, error, path);
}

} // namespace

platform::File* keptMessageFile(MessageBase& base, std::string_view subFileName) {
    return messageFile(base, subFileName);
}

platform::File openMessageFile(MessageBase& base, std::string_view subFileName) {
    std::string path = base.messageDir + std::string(subFileName) + ".DAT";
    int error = 0;
    platform::File file = platform::File::openReadWrite(path, error);
    if (!file.isOpen()) {
        // Only a file that does not exist is created: one that cannot be opened is never
        // replaced by an empty one.
        if (error != ENOENT) {
            fail(base, error, path);
            return {};
        }
        file = platform::File::createExclusive(path, error);
        if (!file.isOpen()) {
            fail(base, error, path);
            base.lastFailure.writing = true;
            return {};
        }
        base.tableOwner.clear();
        BlockTable empty;
        if (!writeTable(file, empty) || !file.setSize(NEW_DAT_FILE_SIZE)) {
            fail(base, file);
            base.lastFailure.writing = true;
            detail::discardCreated(file);
            return {};
        }
        base.table = empty;
        base.tableOwner = std::string(subFileName);
    }
    if (base.tableOwner != subFileName) {
        std::uint8_t bytes[BLOCK_TABLE_BYTES];
        file.readAt(0, bytes, sizeof bytes);
        if (file.error() != 0) {
            base.tableOwner.clear();
            fail(base, file);
            return {};
        }
        base.table.decode(bytes);
        base.tableOwner = std::string(subFileName);
    }
    return file;
}

StorageResult saveMessageText(MessageBase& base, std::string text, MessagePointer& pointer,
                              std::string_view subFileName) {
    if (text.size() > MAX_TEXT_LENGTH) return StorageResult::TooLong;
    switch (pointer.storageType()) {
    case STORAGE_MESSAGE_DIR:
    case STORAGE_SUB_DIR:
        return saveToOwnFile(base, text, pointer, subFileName);
    case STORAGE_BLOCKS:
        return saveToBlocks(base, std::move(text), pointer, subFileName);
    case STORAGE_NAMED_FILE:
        return saveToNamedFile(base, text, subFileName);
    default:
        return StorageResult::Ok; // no text is stored for other types
    }
}

StorageResult readMessageText(MessageBase& base, const MessagePointer& pointer,
                              std::string_view subFileName, std::string& text) {
    text.clear();
    switch (pointer.storageType()) {
    case STORAGE_MESSAGE_DIR:
    case STORAGE_SUB_DIR:
    case STORAGE_NAMED_FILE:
        return readWholeFile(base, messageFilePath(base, pointer, subFileName), text);
    case STORAGE_BLOCKS:
        return readBlocks(base, pointer, subFileName, text);
    default:
        return StorageResult::Ok;
    }
}

StorageResult removeMessageText(MessageBase& base, const MessagePointer& pointer,
                                std::string_view subFileName) {
    switch (pointer.storageType()) {
    case STORAGE_MESSAGE_DIR:
    case STORAGE_SUB_DIR: {
        std::string path = messageFilePath(base, pointer, subFileName);
        int error = platform::deleteFile(path);
        if (error != 0 && error != ENOENT) return fail(base, error, path);
        return StorageResult::Ok;
    }
    case STORAGE_BLOCKS: {
        if (!messageFile(base, subFileName)) return StorageResult::IoError;
        for (int block : chainBlocks(base.table, pointer.location()))
            base.table.entries[static_cast<std::size_t>(block)] = 0;
        if (!storeChangedTable(base)) return failWithFile(base);
        return finishWithFile(base, true);
    }
    default:
        return StorageResult::Ok;
    }
}

StorageResult reclaimUnusedBlocks(MessageBase& base, std::string_view subFileName, int& freed,
                                  bool& skipped) {
    freed = 0;
    skipped = !base.sub.wholeCount();
    if (skipped) return readBlockTable(base, subFileName);
    if (!messageFile(base, subFileName)) return StorageResult::IoError;
    std::array<bool, BLOCK_TABLE_ENTRIES> reached{};
    for (int n = 1; n <= base.sub.postCount; ++n) {
        MessagePointer text = base.sub.posts[static_cast<std::size_t>(n)].text();
        if (text.storageType() != STORAGE_BLOCKS) continue;
        for (int block : chainBlocks(base.table, text.location()))
            reached[static_cast<std::size_t>(block)] = true;
    }
    BlockTable table = base.table;
    for (int block = 1; block <= LAST_BLOCK; ++block) {
        auto& entry = table.entries[static_cast<std::size_t>(block)];
        if (entry != 0 && !reached[static_cast<std::size_t>(block)]) {
            entry = 0;
            ++freed;
        }
    }
    if (freed == 0) return finishWithFile(base, false);
    if (!storeTable(base, table)) return failWithFile(base);
    return finishWithFile(base, true);
}

StorageResult claimReachedBlocks(MessageBase& base, std::string_view subFileName, int& corrected) {
    corrected = 0;
    if (!messageFile(base, subFileName)) return StorageResult::IoError;
    BlockTable table = base.table;
    for (int n = 1; n <= base.sub.postCount; ++n) {
        MessagePointer text = base.sub.posts[static_cast<std::size_t>(n)].text();
        if (text.storageType() != STORAGE_BLOCKS) continue;
        // The walk ends at a free entry, so only a chain's last block can be one.
        std::vector<int> blocks = chainBlocks(table, text.location());
        if (blocks.empty()) continue;
        auto& last = table.entries[static_cast<std::size_t>(blocks.back())];
        if (last == 0) {
            last = -1;
            ++corrected;
        }
    }
    if (corrected == 0) return finishWithFile(base, false);
    if (!storeTable(base, table)) return failWithFile(base);
    return finishWithFile(base, true);
}

std::size_t blocksAvailable(const MessageBase& base, int removed) {
    int freeEntries = 0; // counted in an int, which the compiler can keep in vector lanes
    for (int n = 1; n <= LAST_BLOCK; ++n)
        freeEntries += base.table.entries[static_cast<std::size_t>(n)] == 0;
    auto free = static_cast<std::size_t>(freeEntries);
    if (removed >= 1 && removed <= base.sub.postCount) {
        MessagePointer old = base.sub.posts[static_cast<std::size_t>(removed)].text();
        if (old.storageType() == STORAGE_BLOCKS)
            free += chainBlocks(base.table, old.location()).size();
    }
    return free;
}

bool textFitsBlocks(const MessageBase& base, std::size_t length, int removed) {
    return blocksFor(length) <= blocksAvailable(base, removed);
}

StorageResult readBlockTable(MessageBase& base, std::string_view subFileName) {
    if (!messageFile(base, subFileName)) return StorageResult::IoError;
    return finishWithFile(base, false);
}

} // namespace wwiv
