// Sequential reading of one stored post text, whatever its storage: a file of its own (types 0
// and 1), a chain of 512-byte blocks in the sub's .DAT file (type 2), or a stretch of a named
// file that ends at a backquote (type 255). The gateway's export reads the header lines and the
// body of every post it packs through this reader, and tidewwiv shows and checks texts through
// it, so both see the same bytes of every post.
#pragma once

#include "platform/files.h"
#include "wwiv/msgbase.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wwiv {

constexpr std::size_t POST_CHUNK_SIZE = BLOCK_SIZE; // the header lines are looked for here
constexpr int POST_TEXT_END = -1;

// True for the storage types that have a readable text.
inline bool readableStorage(std::uint8_t type) {
    return type == STORAGE_MESSAGE_DIR || type == STORAGE_SUB_DIR || type == STORAGE_BLOCKS ||
           type == STORAGE_NAMED_FILE;
}

struct PostTextReader {
    platform::File file;                // the text's own file (types 0, 1 and 255)
    platform::File* borrowed = nullptr; // or a file kept open by the caller (a sub's .DAT file)
    platform::File& input() { return borrowed ? *borrowed : file; }
    std::uint8_t storageType = 0;
    std::uint32_t location = 0;
    // Type 2: the block now in the buffer (the last of a run read together) and the sub's
    // block table.
    std::int32_t currentBlock = 0;
    const BlockTable* blockTable = nullptr;
    int blocksRead = 0; // a chain that loops is cut off after 2047 blocks
    // Several consecutive blocks (or 8 KiB of a file) are read at once; the text is the same
    // as reading one 512-byte chunk at a time.
    // Only the first chunkLength bytes are ever read, so the buffer is left uninitialised.
    std::array<std::uint8_t, 16 * POST_CHUNK_SIZE> chunk;
    std::size_t chunkLength = 0;
    std::size_t position = 0;
    bool ended = false;
    // The errno of a failed read: the text ended there, but it is not the post's whole text.
    int error = 0;
};

// Opens the post's text into the reader and reads its first chunk: for type 2 the sub's .DAT
// file kept open by the storage state (created when missing, as every .DAT access does), for
// types 0 and 1 the text's own file, for type 255 the file named by the sub's file name, at the
// text's offset. NoText for a storage type that holds no text; NotFound for a file that does
// not exist and Failed for one that cannot be opened or positioned, with its path and errno in
// base.lastFailure.
enum class PostTextOpen { Opened, NoText, NotFound, Failed };
PostTextOpen openPostText(MessageBase& base, PostTextReader& reader, const MessagePointer& pointer,
                          std::string_view subFileName);
void closePostText(PostTextReader& reader);

// Reads the rest of an opened text into `text`, up to the end the export stops at; false when a
// read error cut it short (reader.error holds the errno).
bool readRestOfPostText(PostTextReader& reader, std::string& text);

// Fills the buffer with the first bytes of the text from the reader's file (positioned at the
// text's start for types 0, 1 and 255; for type 2 `currentBlock` is the first block).
void readFirstChunk(PostTextReader& reader);

// True for a byte that ends the text where it stands: Ctrl-Z, NUL (never stored inside a
// text: a zero-filled block without Ctrl-Z ends there, so the packed message never carries a
// NUL before its end), and for type 255 with a location other than 0 a backquote.
inline bool endsText(const PostTextReader& r, std::uint8_t c) {
    return c == 0x1A || c == 0 ||
           (c == '`' && r.storageType == STORAGE_NAMED_FILE && r.location != 0);
}

// Bytes that end the text where they stand, or that the body copy treats specially (CR, LF,
// 0x01 to 0x03): a table for texts that end at a backquote and one for the others.
const std::array<bool, 256>& specialBytes(const PostTextReader& r);

// The next byte of the text, or POST_TEXT_END at its end: a byte that ends the text, the end of
// the file or of the block chain.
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
    if (endsText(r, c)) {
        r.ended = true;
        return POST_TEXT_END;
    }
    ++r.position;
    return c;
}

// The first 512-byte chunk of the text as read by readFirstChunk, cut at the end of the text
// (Ctrl-Z or NUL): what the header lines are parsed from.
std::string_view firstChunk(const PostTextReader& reader);

} // namespace wwiv
