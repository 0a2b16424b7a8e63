// WWIV's message base as the gateway and the WWIV tool read and write it: the post headers of a
// sub's .SUB file, the message pointers inside them, and the post texts, stored in 512-byte
// blocks behind a block table in the sub's .DAT file, in a file of their own, or in a named file.
//
// One MessageBase holds the storage state of a run: the loaded sub's post list and the block
// table of one .DAT file, both kept in memory across operations. Operations report failure by
// their result (and the errno and path in lastFailure); they print nothing.
#pragma once

#include "platform/files.h"
#include "wwiv/records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wwiv {

constexpr std::size_t POST_HEADER_SIZE = 100;
constexpr std::size_t MESSAGE_POINTER_SIZE = 5;
constexpr std::size_t POST_TITLE_SIZE = 81;    // title field, NUL included
constexpr int MAX_POSTS = 254;                 // posts 1 to 254 of one sub fit the list
constexpr std::size_t POST_LIST_RECORDS = 255; // the sub header and the posts
constexpr std::size_t SUB_FILE_BYTES = POST_LIST_RECORDS * POST_HEADER_SIZE; // 25,500

constexpr int BLOCK_SIZE = 512;
constexpr int BLOCK_TABLE_ENTRIES = 2048; // one per block number 0 to 2047
constexpr int LAST_BLOCK = 2047;          // blocks 1 to 2047 hold text
constexpr long BLOCK_TABLE_BYTES = 4096;
constexpr long NEW_DAT_FILE_SIZE = 80896;      // the table and 150 zero blocks
constexpr std::size_t MAX_TEXT_LENGTH = 32256; // the longest text a caller may save
constexpr std::uint8_t CTRL_Z = 0x1A;          // ends every stored text

// Storage types of a MessagePointer.
constexpr std::uint8_t STORAGE_MESSAGE_DIR = 0;  // file named by location in messageDir
constexpr std::uint8_t STORAGE_SUB_DIR = 1;      // the same in messageDir's subdirectory of the sub
constexpr std::uint8_t STORAGE_BLOCKS = 2;       // blocks of the sub's .DAT file
constexpr std::uint8_t STORAGE_NAMED_FILE = 255; // a file the caller names, at offset location

// Status bits of a post.
constexpr std::uint8_t POST_HELD = 0x03;      // either bit: the post is not exported
constexpr std::uint8_t POST_PERMANENT = 0x04; // never removed to make room

// The 5-byte pointer from a post header to the post's text, as raw bytes.
struct MessagePointer : RawRecord<MESSAGE_POINTER_SIZE> {
    static constexpr std::size_t STORAGE_TYPE = 0;
    static constexpr std::size_t LOCATION = 1;

    std::uint8_t storageType() const { return byteAt(STORAGE_TYPE); }
    void setStorageType(std::uint8_t type) { setByteAt(STORAGE_TYPE, type); }
    // Types 0 and 1: the number naming the file; 2: the first block; 255: the byte offset.
    std::uint32_t location() const { return word32At(LOCATION); }
    void setLocation(std::uint32_t location) { setWord32At(LOCATION, location); }
};

// One 100-byte record of a .SUB file, as raw bytes: record 0 is the sub header (its post count
// at offset 85), records 1 to the count are the posts, oldest first.
struct WwivPostHeader : RawRecord<POST_HEADER_SIZE> {
    static constexpr std::size_t TITLE = 0;
    static constexpr std::size_t ANONYMOUS = 81;
    static constexpr std::size_t STATUS = 82;
    static constexpr std::size_t SENDER_SYSTEM = 83;
    static constexpr std::size_t SENDER_USER = 85; // the post count in the sub header
    static constexpr std::size_t SERIAL = 87;
    static constexpr std::size_t POSTED_TIME = 91;
    static constexpr std::size_t TEXT = 95;
    static_assert(TITLE + POST_TITLE_SIZE == ANONYMOUS);
    static_assert(TEXT + MESSAGE_POINTER_SIZE == POST_HEADER_SIZE);

    // The title up to its NUL (at most 80 characters; a field without NUL gives all 81 bytes).
    std::string title() const { return textAt(TITLE, POST_TITLE_SIZE); }
    // Cuts the title to 80 characters and fills the rest of the field with NULs.
    void setTitle(std::string_view title) { setTextAt(TITLE, POST_TITLE_SIZE, title); }
    std::uint8_t anonymous() const { return byteAt(ANONYMOUS); }
    void setAnonymous(std::uint8_t value) { setByteAt(ANONYMOUS, value); }
    std::uint8_t status() const { return byteAt(STATUS); }
    void setStatus(std::uint8_t status) { setByteAt(STATUS, status); }
    std::uint16_t senderSystem() const { return word16At(SENDER_SYSTEM); }
    void setSenderSystem(std::uint16_t system) { setWord16At(SENDER_SYSTEM, system); }
    std::uint16_t senderUser() const { return word16At(SENDER_USER); }
    void setSenderUser(std::uint16_t user) { setWord16At(SENDER_USER, user); }
    std::uint16_t postCount() const { return senderUser(); } // sub header only
    void setPostCount(std::uint16_t count) { setSenderUser(count); }
    std::uint32_t serial() const { return word32At(SERIAL); }
    void setSerial(std::uint32_t serial) { setWord32At(SERIAL, serial); }
    std::uint32_t postedTime() const { return word32At(POSTED_TIME); }
    void setPostedTime(std::uint32_t time) { setWord32At(POSTED_TIME, time); }
    MessagePointer text() const {
        MessagePointer pointer;
        pointer.assign(bytes.data() + TEXT, MESSAGE_POINTER_SIZE);
        return pointer;
    }
    void setText(const MessagePointer& pointer) {
        std::copy(pointer.bytes.begin(), pointer.bytes.end(), bytes.begin() + TEXT);
    }
};

// The block table at the start of a .DAT file: entry n is 0 when block n is free, -1 when it
// ends a text, otherwise the text's next block. A chain ends at the first entry outside 1-2047.
struct BlockTable {
    std::array<std::int16_t, BLOCK_TABLE_ENTRIES> entries{};

    void decode(const std::uint8_t* bytes); // BLOCK_TABLE_BYTES little-endian entries
    void encode(std::uint8_t* bytes) const;
};

// True when `block` names a text block (1 to 2047).
inline bool isTextBlock(std::int64_t block) {
    return block >= 1 && block <= LAST_BLOCK;
}
// File offset of block n in a .DAT file.
inline long blockOffset(int block) {
    return BLOCK_TABLE_BYTES + static_cast<long>(BLOCK_SIZE) * block;
}
// The blocks of the chain that starts at `first`, in chain order. The walk stops after 2047
// blocks, so a damaged table whose chain loops still gives a bounded list.
std::vector<int> chainBlocks(const BlockTable& table, std::uint32_t first);

// The blocks a text of `length` bytes takes.
inline std::size_t blocksFor(std::size_t length) {
    return (length + BLOCK_SIZE - 1) / BLOCK_SIZE;
}

// The loaded sub's post records.
struct SubIndex {
    std::int16_t loadedSub = -1; // SUBS.DAT number; negative: nothing loaded
    std::string fileName;        // the loaded sub's file name
    int postCount = 0;           // 0 to MAX_POSTS
    std::vector<WwivPostHeader> posts = std::vector<WwivPostHeader>(POST_LIST_RECORDS);
    bool subDirty = false; // posts or postCount differ from the file
    // The records as the file holds them (read or last written), so that a flush writes the
    // sub header and the records from the first one that changed, not the whole list.
    std::vector<WwivPostHeader> stored = std::vector<WwivPostHeader>(POST_LIST_RECORDS);
    int storedRecords = 0; // whole records the file holds, header included
    // Posts the sub header counted that were not read: the list was full, or the file ended.
    int unreadPosts = 0;
    // The sub holds more posts than the list takes (written by other software): writing it
    // back would drop the posts behind the list, so it is never written.
    bool overfull = false;
    // Every post the header counts was read: only then do the posts tell which blocks are free.
    bool wholeCount() const { return unreadPosts == 0; }
};

enum class StorageResult {
    Ok,
    NotFound, // a text file of type 0, 1 or 255 that does not exist (nothing read)
    SubFull,  // the .DAT file has not enough free blocks for the text: nothing stored
    TooLong,  // a text longer than MAX_TEXT_LENGTH: nothing stored
    ListFull, // the post list already holds MAX_POSTS posts, or the sub holds more than it takes
    IoError,  // a file could not be opened, read, written or closed: see lastFailure
};

// The errno and path of the last failed file operation.
struct StorageFailure {
    int error = 0;
    std::string path;
    bool writing = false; // the failed call wrote (a file created on the way, a full disk)
};

// Storage state for one run.
struct MessageBase {
    std::string messageDir; // prefix of the .DAT and message files (ends with a backslash)
    std::string dataDir;    // prefix of the .SUB files
    // Takes the current value of the system's message serial counter and stores the advanced
    // counter (STATUS.DAT) before returning; false, with the failure filled in, when that could
    // not be written. Storage types 0 and 1 name their files with it.
    std::function<bool(std::uint32_t& serial, StorageFailure& failure)> takeSerial;

    SubIndex sub;
    BlockTable table;
    std::string tableOwner; // file name of the sub whose table is in memory; empty: none
    StorageFailure lastFailure;

    // Without keepFilesOpen every operation opens the .DAT or .SUB file it works on and closes
    // it again. With it a sub's files stay open from one operation to the next (its name looked
    // up once), until another sub's file is needed, an operation fails, or closeStorageFiles.
    bool keepFilesOpen = false;
    platform::File datFile; // the open .DAT file, of the sub named datFileSub
    std::string datFileSub;
    platform::File subFile; // the open .SUB file, of the sub named subFileSub
    std::string subFileSub;
};

// Closes the files kept open (keepFilesOpen): IoError with lastFailure when a close failed
// (every file is closed all the same). Whoever keeps files open calls it before the written
// files must be complete on the disk or may be touched by another program.
StorageResult closeStorageFiles(MessageBase& base);

// Makes the block table of messageDir + subFileName + ".DAT" the one in memory, as an operation
// on the file would: opening it (kept open with keepFilesOpen), creating it when missing.
StorageResult readBlockTable(MessageBase& base, std::string_view subFileName);

// The sub's .DAT file for reading its blocks, its block table in memory: with keepFilesOpen the
// file stays open for the next call (one open for all the texts of a sub). Null on failure,
// with lastFailure set.
platform::File* keptMessageFile(MessageBase& base, std::string_view subFileName);

// Opens messageDir + subFileName + ".DAT" for reading and writing, creating the 80,896-byte
// empty file when it does not exist, and makes its block table the one in memory. A closed File
// on failure.
platform::File openMessageFile(MessageBase& base, std::string_view subFileName);

// Stores a text by the pointer's storage type and fills in its location (types 0, 1, 2). The
// text is consumed. Type 2 takes the lowest free blocks, zero-fills the last block behind the
// text and writes the table after the blocks; a text of 0 bytes takes no block (location -1).
// Type 255 writes the text at the start of the file named by `subFileName`. Any other type
// stores nothing.
StorageResult saveMessageText(MessageBase& base, std::string text, MessagePointer& pointer,
                              std::string_view subFileName);

// Reads a stored text into `text` (without its Ctrl-Z for type 2; whole files for 0, 1 and
// 255). NotFound for a missing file; an unknown type or an empty chain gives an empty text.
StorageResult readMessageText(MessageBase& base, const MessagePointer& pointer,
                              std::string_view subFileName, std::string& text);

// Removes a stored text: deletes its file (types 0, 1) or frees its chain (type 2).
StorageResult removeMessageText(MessageBase& base, const MessagePointer& pointer,
                                std::string_view subFileName);

// Frees the blocks of the sub's .DAT file that no post of the loaded sub (`subFileName`) reaches
// (nothing when not every post the header counts was read: then `skipped` is set, since the
// posts behind the list may use any block):
// the text of a run killed after storing it and before its post was written, or the chain of a
// removed post whose .SUB record was written first. `freed` counts them; the table is written
// only when it changed.
StorageResult reclaimUnusedBlocks(MessageBase& base, std::string_view subFileName, int& freed,
                                  bool& skipped);

// Marks as used every block that a chain of the loaded sub's posts reaches but the table in
// memory calls free (a damaged or zeroed table): such an entry becomes -1, the end of the chain
// as it can still be walked, so no later save gives a block a post reaches to another text. The
// table is written only when it changed; `corrected` counts the entries set.
StorageResult claimReachedBlocks(MessageBase& base, std::string_view subFileName, int& corrected);

// The path of a type 0, 1 or 255 text (for type 255 the given name itself); empty for others.
std::string messageFilePath(const MessageBase& base, const MessagePointer& pointer,
                            std::string_view subFileName);

// Makes `subNumber` the loaded sub, reading dataDir + fileName + ".SUB" (created with an empty
// sub header when missing). The already loaded sub is not read again; a negative number loads
// nothing. Unsaved changes of the sub replaced are dropped. The post count is trusted only as
// far as whole records were read, and never beyond MAX_POSTS.
StorageResult loadSub(MessageBase& base, std::int16_t subNumber, std::string_view fileName);

// The next message serial: the counter's value, which then advances by one. The caller writes
// STATUS.DAT back before a post or a file name carries the serial.
std::uint32_t drawNextSerial(WwivStatus& status);

// The post a sub must lose before it takes a new one: when it holds as many posts as it may
// (`maxMessages`, and never more than the list takes) the one postToRemove names; 0 when it has
// room.
int postToMakeRoom(const SubIndex& sub, int maxMessages);

// The highest serial of the loaded sub's posts; 0 when it has none.
std::uint32_t highestSerial(const SubIndex& sub);
// The next serial is always above every serial of a sub that was read: when `status`'s counter
// is not (STATUS.DAT short, damaged or set back) it is raised to one above the highest, and the
// result is true (the caller says so and writes STATUS.DAT back). A sub holding the largest
// serial leaves no number above it: the counter is left as it is.
bool raiseNextSerial(WwivStatus& status, const SubIndex& sub);

// Writes the loaded sub's header and posts back when subDirty is set: the header and every record
// from the first that differs from the file (the file is not shortened).
StorageResult flushSub(MessageBase& base);

// Removes post n (1 to postCount) of the loaded sub: the later posts move down one record and
// the .SUB file is written before the post's text is removed, so an interrupted run never leaves
// a post whose text blocks are free. A number outside 1 to postCount does nothing.
StorageResult deletePost(MessageBase& base, int postNumber);

// The post that makes room in a full sub: the first whose status lacks POST_PERMANENT, or post 1
// when every post has it; 0 when the sub has no posts.
int postToRemove(const SubIndex& sub);

// The blocks of the table in memory that a new type 2 text may take once post `removed` of the
// loaded sub (0: none) has given its blocks back. The table must be the sub's (readBlockTable).
std::size_t blocksAvailable(const MessageBase& base, int removed);
// Whether a type 2 text of `length` bytes fits those blocks.
bool textFitsBlocks(const MessageBase& base, std::size_t length, int removed);

// Appends a post as post postCount + 1 of the loaded sub and marks the sub changed (the caller
// flushes). ListFull when the sub already holds MAX_POSTS posts, NotFound when no sub is loaded.
StorageResult appendPost(MessageBase& base, const WwivPostHeader& post);

namespace detail {
// Records a failed file operation in lastFailure and gives IoError (for the storage files).
StorageResult fail(MessageBase& base, int error, std::string_view path);
// Closes a file kept open: IoError with lastFailure when the close failed; Ok when none was open.
StorageResult closeKept(MessageBase& base, platform::File& file);
// Closes and deletes a file this operation created and could not finish, so a failure leaves
// no file behind that was not there before.
void discardCreated(platform::File& file);
} // namespace detail

// Free space of the file system holding the path, in kilobytes; empty when it cannot be asked.
std::optional<float> freeKilobytes(std::string_view path);

} // namespace wwiv
