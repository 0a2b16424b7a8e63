// Reading a stored post text: opening it by its storage type, the first chunk, and refilling
// from the file or the block chain.
#include "wwiv/posttext.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace wwiv {
namespace {

constexpr int MAX_CHAIN_BLOCKS = LAST_BLOCK; // no chain is longer without looping

std::int32_t nextBlock(const PostTextReader& r, std::int32_t block) {
    return r.blockTable ? r.blockTable->entries[static_cast<std::size_t>(block)] : -1;
}

// Reads the run of chained blocks that starts at `first` and continues while each block's
// successor is the next block on disk, into the buffer.
bool readBlockRun(PostTextReader& r, std::int32_t first) {
    std::int32_t last = first;
    std::size_t blocks = 1;
    const std::size_t room = r.chunk.size() / POST_CHUNK_SIZE;
    ++r.blocksRead;
    while (blocks < room && r.blocksRead < MAX_CHAIN_BLOCKS && nextBlock(r, last) == last + 1) {
        ++last;
        ++blocks;
        ++r.blocksRead;
    }
    std::size_t got =
        r.input().readAt(blockOffset(first), r.chunk.data(), blocks * POST_CHUNK_SIZE);
    if (r.input().error() != 0) {
        r.error = r.input().error();
        got = 0;
    }
    r.currentBlock = last;
    r.chunkLength = got;
    r.position = 0;
    return got > 0;
}

bool readFileChunk(PostTextReader& r) {
    long got = r.input().read(r.chunk.data(), r.chunk.size());
    if (got < 0) r.error = r.input().error();
    r.chunkLength = got > 0 ? static_cast<std::size_t>(got) : 0;
    r.position = 0;
    return r.chunkLength > 0;
}

} // namespace

void readFirstChunk(PostTextReader& r) {
    r.chunkLength = 0;
    r.position = 0;
    r.blocksRead = 0;
    r.ended = false;
    r.error = 0;
    if (r.storageType == STORAGE_BLOCKS) {
        // An empty text is stored as an empty chain (location -1): there is nothing to read,
        // rather than the bytes in front of block 1.
        std::int32_t first = static_cast<std::int32_t>(r.location);
        if (!isTextBlock(first) || !readBlockRun(r, first)) r.ended = true;
        return;
    }
    if (!readFileChunk(r)) r.ended = true;
}

bool refillPostText(PostTextReader& r) {
    if (!r.input().isOpen()) return false;
    if (r.storageType != STORAGE_BLOCKS) return readFileChunk(r);
    if (!isTextBlock(r.currentBlock)) return false;
    std::int32_t next = nextBlock(r, r.currentBlock);
    // A chain ends at an entry that is no block number; a chain that loops ends once it has
    // visited as many blocks as the file can hold.
    if (!isTextBlock(next) || r.blocksRead >= MAX_CHAIN_BLOCKS) return false;
    return readBlockRun(r, next);
}

std::string_view firstChunk(const PostTextReader& r) {
    std::string_view head(reinterpret_cast<const char*>(r.chunk.data()),
                          std::min(r.chunkLength, POST_CHUNK_SIZE));
    head = head.substr(0, std::min(head.find('\x1A'), head.size()));
    return head.substr(0, std::min(head.find('\0'), head.size()));
}

namespace {

std::array<bool, 256> specialTable(bool backquote) {
    std::array<bool, 256> t{};
    for (std::uint8_t c : {0x00, 0x01, 0x02, 0x03, 0x0A, 0x0D, 0x1A})
        t[c] = true;
    t['`'] = backquote;
    return t;
}

} // namespace

const std::array<bool, 256>& specialBytes(const PostTextReader& r) {
    static const std::array<bool, 256> plain = specialTable(false);
    static const std::array<bool, 256> named = specialTable(true);
    return r.storageType == STORAGE_NAMED_FILE && r.location != 0 ? named : plain;
}

} // namespace wwiv

namespace wwiv {
namespace {

PostTextOpen missing(MessageBase& base, const std::string& path, int error) {
    base.lastFailure = StorageFailure{error, path, false};
    return error == ENOENT ? PostTextOpen::NotFound : PostTextOpen::Failed;
}

} // namespace

PostTextOpen openPostText(MessageBase& base, PostTextReader& r, const MessagePointer& pointer,
                          std::string_view subFileName) {
    closePostText(r);
    r.borrowed = nullptr;
    r.blockTable = nullptr;
    r.storageType = pointer.storageType();
    r.location = pointer.location();
    if (!readableStorage(r.storageType)) return PostTextOpen::NoText;
    if (r.storageType == STORAGE_BLOCKS) {
        // The sub's .DAT file stays open for all its posts while its table is the one in memory.
        platform::File* blocks = keptMessageFile(base, subFileName);
        if (!blocks) return missing(base, base.lastFailure.path, base.lastFailure.error);
        r.borrowed = blocks;
        r.blockTable = &base.table;
    } else {
        std::string path = messageFilePath(base, pointer, subFileName);
        int error = 0;
        r.file = platform::File::openRead(path, error);
        if (!r.file.isOpen()) return missing(base, path, error);
        if (r.storageType == STORAGE_NAMED_FILE && !r.file.seek(static_cast<long>(r.location)))
            return missing(base, path, r.file.error());
    }
    readFirstChunk(r);
    return PostTextOpen::Opened;
}

void closePostText(PostTextReader& r) {
    if (r.file.isOpen()) r.file.close();
}

bool readRestOfPostText(PostTextReader& r, std::string& text) {
    for (int c = nextPostByte(r); c != POST_TEXT_END; c = nextPostByte(r))
        text.push_back(static_cast<char>(c));
    return r.error == 0;
}

} // namespace wwiv
