// The block table's encoding, chain walking, message file names, the failure bookkeeping the
// storage files share and the free-space question. The .DAT and message files are in msgfile.cpp,
// the .SUB files in subfile.cpp.
#include "wwiv/msgbase.h"

#include "platform/bytes.h"
#include "platform/format.h"

#include <bit>
#include <cstring>

namespace wwiv {

using platform::get16;
using platform::put16;

// On a little-endian host the entries in memory are already the file's bytes (two's complement
// words, low byte first): the table is copied whole instead of entry by entry, 4 KB for every
// save and removal.
constexpr bool ENTRIES_ARE_FILE_BYTES =
    std::endian::native == std::endian::little && sizeof(BlockTable::entries) == BLOCK_TABLE_BYTES;

void BlockTable::decode(const std::uint8_t* bytes) {
    if constexpr (ENTRIES_ARE_FILE_BYTES) {
        std::memcpy(entries.data(), bytes, BLOCK_TABLE_BYTES);
        return;
    }
    for (int n = 0; n < BLOCK_TABLE_ENTRIES; ++n)
        entries[static_cast<std::size_t>(n)] = static_cast<std::int16_t>(get16(bytes + 2 * n));
}

void BlockTable::encode(std::uint8_t* bytes) const {
    if constexpr (ENTRIES_ARE_FILE_BYTES) {
        std::memcpy(bytes, entries.data(), BLOCK_TABLE_BYTES);
        return;
    }
    for (int n = 0; n < BLOCK_TABLE_ENTRIES; ++n)
        put16(bytes + 2 * n, static_cast<std::uint16_t>(entries[static_cast<std::size_t>(n)]));
}

std::vector<int> chainBlocks(const BlockTable& table, std::uint32_t first) {
    std::vector<int> blocks;
    // Room for a 4 KB text in one allocation instead of growing one block at a time.
    if (isTextBlock(first)) blocks.reserve(8);
    std::int64_t block = first;
    while (isTextBlock(block) && blocks.size() < static_cast<std::size_t>(LAST_BLOCK)) {
        blocks.push_back(static_cast<int>(block));
        block = table.entries[static_cast<std::size_t>(block)];
    }
    return blocks;
}

std::string messageFilePath(const MessageBase& base, const MessagePointer& pointer,
                            std::string_view subFileName) {
    // Lower-case hex without padding: location 6699 gives "1a2b".
    std::string number = platform::formatText("%x", static_cast<unsigned>(pointer.location()));
    switch (pointer.storageType()) {
    case STORAGE_MESSAGE_DIR:
        return base.messageDir + number;
    case STORAGE_SUB_DIR:
        return base.messageDir + std::string(subFileName) + "\\" + number;
    // Here `subFileName` is the whole path, and neither messageDir nor the number is used.
    case STORAGE_NAMED_FILE:
        return std::string(subFileName);
    default:
        // An unlisted storage type has no file, so callers get an empty path.
        return {};
    }
}

StorageResult detail::fail(MessageBase& base, int error, std::string_view path) {
    base.lastFailure.error = error;
    base.lastFailure.path = std::string(path);
    base.lastFailure.writing = false;
    return StorageResult::IoError;
}

StorageResult detail::closeKept(MessageBase& base, platform::File& file) {
    // A file that is not open counts as closed successfully.
    if (!file.isOpen() || file.close()) return StorageResult::Ok;
    return fail(base, file.error(), file.path());
}

StorageResult closeStorageFiles(MessageBase& base) {
    StorageResult dat = detail::closeKept(base, base.datFile);
    StorageFailure datFailure = base.lastFailure;
    // The second file is closed even when the first failed, which may overwrite lastFailure; hence
    // the copy above.
    StorageResult sub = detail::closeKept(base, base.subFile);
    if (dat == StorageResult::Ok) return sub;
    base.lastFailure = datFailure; // the first failure is the one reported
    return dat;
}

void detail::discardCreated(platform::File& file) {
    // The path is copied first because the delete needs it after the close. Neither result is
    // reported.
    std::string path = file.path();
    file.close();
    platform::deleteFile(path);
}

std::optional<float> freeKilobytes(std::string_view path) {
    std::uint64_t bytes = 0;
    int error = 0;
    // No value means the question failed, which differs from 0.0 for a full disk; 1048576 bytes
    // gives 1024.0.
    if (!platform::freeSpace(path, bytes, error)) return std::nullopt;
    return static_cast<float>(static_cast<float>(bytes) / 1024.0f);
}

} // namespace wwiv
