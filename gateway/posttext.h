// Sequential reading of one stored post text, whatever its storage: a file of its own (types 0
// and 1), a chain of 512-byte blocks in the sub's .DAT file (type 2), or a stretch of a named
// file that ends at a backquote (type 255). The export reads the header lines and the body of
// every post it packs through this reader.
#pragma once

#include "platform/files.h"
#include "wwiv/msgbase.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gateway {

constexpr std::size_t POST_CHUNK_SIZE = wwiv::BLOCK_SIZE; // the header lines are looked for here
constexpr int POST_TEXT_END = -1;

// True for the storage types that have a readable text.
inline bool readableStorage(std::uint8_t type) {
    return type == wwiv::STORAGE_MESSAGE_DIR || type == wwiv::STORAGE_SUB_DIR ||
           type == wwiv::STORAGE_BLOCKS || type == wwiv::STORAGE_NAMED_FILE;
}

struct PostTextReader {
    platform::File file;
    std::uint8_t storageType = 0;
    std::uint32_t location = 0;
    // Type 2: the block now in the buffer (the last of a run read together) and the sub's
    // block table.
    std::int32_t currentBlock = 0;
    const wwiv::BlockTable* blockTable = nullptr;
    int blocksRead = 0; // a chain that loops is cut off after 2047 blocks
    // Several consecutive blocks (or 8 KiB of a file) are read at once; the text is the same
    // as reading one 512-byte chunk at a time.
    std::array<std::uint8_t, 16 * POST_CHUNK_SIZE> chunk{};
    std::size_t chunkLength = 0;
    std::size_t position = 0;
    bool ended = false;
};

// Fills the buffer with the first bytes of the text from the reader's file (positioned at the
// text's start for types 0, 1 and 255; for type 2 `currentBlock` is the first block).
void readFirstChunk(PostTextReader& reader);

// The next byte of the text, or POST_TEXT_END at its end: Ctrl-Z, a NUL byte, the end of the
// file or of the block chain, and for type 255 with a location other than 0 a backquote.
inline int nextPostByte(PostTextReader& reader);

// Refills the buffer from the file; false when the text has ended.
bool refillPostText(PostTextReader& reader);

inline int nextPostByte(PostTextReader& r) {
    if (r.ended) return POST_TEXT_END;
    if (r.position >= r.chunkLength && !refillPostText(r)) {
        r.ended = true;
        return POST_TEXT_END;
    }
    std::uint8_t c = r.chunk[r.position];
    // A NUL is never stored inside a text; a zero-filled block without Ctrl-Z ends here, so the
    // packed message never carries a NUL before its end.
    if (c == 0x1A || c == 0 || (c == '`' && r.storageType == wwiv::STORAGE_NAMED_FILE && r.location != 0)) {
        r.ended = true;
        return POST_TEXT_END;
    }
    ++r.position;
    return c;
}

// The first 512-byte chunk of the text as read by readFirstChunk, cut at the end of the text
// (Ctrl-Z or NUL): what the header lines are parsed from.
std::string_view firstChunk(const PostTextReader& reader);

} // namespace gateway
