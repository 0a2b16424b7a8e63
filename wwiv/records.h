// WWIV's system and user records as the gateway and the WWIV tool use them: CONFIG.DAT,
// STATUS.DAT, SUBS.DAT, BBSDATA.NET and USER.LST. Each record keeps its whole raw bytes; the
// accessors read and write only the fields named here, so every other byte goes back to the
// file exactly as it was read. All numbers are little-endian; texts are NUL-terminated within
// their field.
#pragma once

#include "platform/bytes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wwiv {

// Record sizes and the capacities the gateway reads.
constexpr std::size_t CONFIG_SIZE = 5660;   // bytes of CONFIG.DAT held
constexpr std::size_t STATUS_SIZE = 151;    // STATUS.DAT, whole
constexpr std::size_t SUB_SIZE = 63;        // one SUBS.DAT record
constexpr std::size_t MAX_SUBS = 32;        // subs held in memory
constexpr std::size_t NET_SYSTEM_SIZE = 68; // one BBSDATA.NET record
constexpr std::size_t USER_SIZE = 700;      // one USER.LST record
constexpr std::size_t DIR_SIZE = 141;       // one DIRS.DAT record
constexpr std::size_t MAX_DIRS = 64;        // DIRS.DAT records read
constexpr std::size_t SECURITY_LEVELS = 256;
constexpr std::size_t SECURITY_LEVEL_SIZE = 14;
constexpr std::size_t DIR_TEXT_SIZE = 81; // messageDir, dataDir, tempDir fields

// Bits of WwivUser::inactiveFlags.
constexpr std::uint8_t INACTIVE_DELETED = 0x01;

// Bits of WwivUser::restrictions the gateway looks at.
constexpr std::uint16_t RESTRICT_POST_STATUS_1 = 0x0004; // the user's imported posts get status 1
constexpr std::uint16_t RESTRICT_POSTING = 0x0020;       // posting limited: a warning in trace
constexpr std::uint16_t RESTRICT_POST_STATUS_2 = 0x0100; // status 2 (before bit 0x0004)

namespace detail {
// The text of a field: its bytes up to the first NUL or the end of the field.
std::string readText(const std::uint8_t* field, std::size_t width);
// Stores a text in a field of `width` bytes: at most width - 1 characters, then NUL fill.
void writeText(std::uint8_t* field, std::size_t width, std::string_view text);
} // namespace detail

// A fixed-size record held as raw bytes. The records built on it name their fields by offset and
// read and write them through the field helpers, so no accessor touches a byte outside its field.
template <std::size_t N> struct RawRecord {
    static constexpr std::size_t SIZE = N;
    std::array<std::uint8_t, N> bytes{};

    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* data() const { return bytes.data(); }
    // Copies up to N bytes from `from`; the rest stays as it is (zero in a fresh record).
    void assign(const std::uint8_t* from, std::size_t size) {
        std::copy_n(from, std::min(size, N), bytes.begin());
    }
    void assign(std::string_view from) {
        assign(reinterpret_cast<const std::uint8_t*>(from.data()), from.size());
    }
    std::string_view view() const {
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }

  protected:
    std::uint8_t byteAt(std::size_t at) const { return bytes[at]; }
    std::uint16_t word16At(std::size_t at) const { return platform::get16(bytes.data() + at); }
    std::uint32_t word32At(std::size_t at) const { return platform::get32(bytes.data() + at); }
    std::string textAt(std::size_t at, std::size_t width) const {
        return detail::readText(bytes.data() + at, width);
    }
    void setByteAt(std::size_t at, std::uint8_t value) { bytes[at] = value; }
    void setWord16At(std::size_t at, std::uint16_t value) {
        platform::put16(bytes.data() + at, value);
    }
    void setWord32At(std::size_t at, std::uint32_t value) {
        platform::put32(bytes.data() + at, value);
    }
    void setTextAt(std::size_t at, std::size_t width, std::string_view text) {
        detail::writeText(bytes.data() + at, width, text);
    }
};

// CONFIG.DAT, its first 5660 bytes.
struct WwivConfig : RawRecord<CONFIG_SIZE> {
    static constexpr std::size_t MESSAGE_DIR = 42;
    static constexpr std::size_t DATA_DIR = 204;
    static constexpr std::size_t TEMP_DIR = 367;
    static constexpr std::size_t SYSTEM_NUMBER = 954;
    static constexpr std::size_t SECURITY_LEVEL_TABLE = 996;
    static constexpr std::size_t POSTS_PER_DAY = 8; // within a security level record
    static constexpr std::size_t USER_RECORD_LENGTH = 5313;

    std::string messageDir() const { return textAt(MESSAGE_DIR, DIR_TEXT_SIZE); }
    std::string dataDir() const { return textAt(DATA_DIR, DIR_TEXT_SIZE); }
    std::string tempDir() const { return textAt(TEMP_DIR, DIR_TEXT_SIZE); }
    std::uint16_t systemNumber() const { return word16At(SYSTEM_NUMBER); }
    // The posts-per-day limit of a security level (0 to 255).
    std::uint16_t maxPostsPerDay(std::uint8_t level) const;
    // The user-record length WWIV declares; 0 in files that predate the field.
    std::uint16_t userRecordLength() const { return word16At(USER_RECORD_LENGTH); }

    // Setters, for the WWIV tool. A text longer than its field is cut, keeping its NUL.
    void setMessageDir(std::string_view dir) { setTextAt(MESSAGE_DIR, DIR_TEXT_SIZE, dir); }
    void setDataDir(std::string_view dir) { setTextAt(DATA_DIR, DIR_TEXT_SIZE, dir); }
    void setTempDir(std::string_view dir) { setTextAt(TEMP_DIR, DIR_TEXT_SIZE, dir); }
    void setSystemNumber(std::uint16_t number) { setWord16At(SYSTEM_NUMBER, number); }
    void setMaxPostsPerDay(std::uint8_t level, std::uint16_t posts);
    void setUserRecordLength(std::uint16_t length) { setWord16At(USER_RECORD_LENGTH, length); }
};

// STATUS.DAT, whole.
struct WwivStatus : RawRecord<STATUS_SIZE> {
    static constexpr std::size_t LOCAL_POSTS = 77;
    static constexpr std::size_t NEXT_MESSAGE_SERIAL = 87;

    std::uint16_t localPosts() const { return word16At(LOCAL_POSTS); }
    void setLocalPosts(std::uint16_t posts) { setWord16At(LOCAL_POSTS, posts); }
    std::uint32_t nextMessageSerial() const { return word32At(NEXT_MESSAGE_SERIAL); }
    void setNextMessageSerial(std::uint32_t serial) { setWord32At(NEXT_MESSAGE_SERIAL, serial); }
};

// One SUBS.DAT record: a message area. Its position in the file is its sub number.
struct WwivSubboard : RawRecord<SUB_SIZE> {
    static constexpr std::size_t NAME = 0;
    static constexpr std::size_t NAME_SIZE = 41;
    static constexpr std::size_t FILE_NAME = 41;
    static constexpr std::size_t FILE_NAME_SIZE = 9;
    static constexpr std::size_t KEY = 50;
    static_assert(NAME + NAME_SIZE == FILE_NAME && FILE_NAME + FILE_NAME_SIZE == KEY);
    static constexpr std::size_t READ_SL = 51;
    static constexpr std::size_t POST_SL = 52;
    static constexpr std::size_t ANONYMITY = 53;
    static constexpr std::size_t MIN_AGE = 54;
    static constexpr std::size_t MAX_MESSAGES = 55;
    static constexpr std::size_t ACCESS_MASK = 57;
    static constexpr std::size_t STORAGE_TYPE = 59;
    static constexpr std::size_t NET_TYPE = 61;

    std::string name() const { return textAt(NAME, NAME_SIZE); }
    std::string fileName() const { return textAt(FILE_NAME, FILE_NAME_SIZE); }
    std::uint8_t key() const { return byteAt(KEY); }
    std::uint8_t readSl() const { return byteAt(READ_SL); }
    std::uint8_t postSl() const { return byteAt(POST_SL); }
    std::uint8_t anonymity() const { return byteAt(ANONYMITY); }
    std::uint8_t minAge() const { return byteAt(MIN_AGE); }
    std::uint16_t maxMessages() const { return word16At(MAX_MESSAGES); }
    std::uint16_t accessMask() const { return word16At(ACCESS_MASK); }
    // Only the low byte is meaningful.
    std::uint16_t storageType() const { return word16At(STORAGE_TYPE); }
    std::uint16_t netType() const { return word16At(NET_TYPE); }

    void setName(std::string_view name) { setTextAt(NAME, NAME_SIZE, name); }
    void setFileName(std::string_view name) { setTextAt(FILE_NAME, FILE_NAME_SIZE, name); }
    void setKey(std::uint8_t key) { setByteAt(KEY, key); }
    void setReadSl(std::uint8_t level) { setByteAt(READ_SL, level); }
    void setPostSl(std::uint8_t level) { setByteAt(POST_SL, level); }
    void setAnonymity(std::uint8_t value) { setByteAt(ANONYMITY, value); }
    void setMinAge(std::uint8_t age) { setByteAt(MIN_AGE, age); }
    void setMaxMessages(std::uint16_t count) { setWord16At(MAX_MESSAGES, count); }
    void setAccessMask(std::uint16_t mask) { setWord16At(ACCESS_MASK, mask); }
    void setStorageType(std::uint16_t type) { setWord16At(STORAGE_TYPE, type); }
    void setNetType(std::uint16_t type) { setWord16At(NET_TYPE, type); }
};

// One BBSDATA.NET record: a WWIVnet system.
struct WwivNetSystem : RawRecord<NET_SYSTEM_SIZE> {
    static constexpr std::size_t SYSTEM_NUMBER = 0;
    static constexpr std::size_t PHONE = 2;
    static constexpr std::size_t PHONE_SIZE = 13;
    static constexpr std::size_t NAME = 15;
    static_assert(PHONE + PHONE_SIZE == NAME);
    static constexpr std::size_t NAME_SIZE = NET_SYSTEM_SIZE - NAME; // to the end of the record

    std::uint16_t systemNumber() const { return word16At(SYSTEM_NUMBER); }
    std::string phone() const { return textAt(PHONE, PHONE_SIZE); }
    std::string name() const { return textAt(NAME, NAME_SIZE); }
    void setSystemNumber(std::uint16_t number) { setWord16At(SYSTEM_NUMBER, number); }
    void setPhone(std::string_view phone) { setTextAt(PHONE, PHONE_SIZE, phone); }
    void setName(std::string_view name) { setTextAt(NAME, NAME_SIZE, name); }
};

// One USER.LST record. User number n is the record at n x 700.
struct WwivUser : RawRecord<USER_SIZE> {
    static constexpr std::size_t NAME = 0; // shown by the WWIV tool only
    static constexpr std::size_t NAME_SIZE = 31;
    static constexpr std::size_t AGE = 384;
    static constexpr std::size_t INACTIVE_FLAGS = 385;
    static constexpr std::size_t SECURITY_LEVEL = 391;
    static constexpr std::size_t TOTAL_POSTS = 434;
    static constexpr std::size_t POSTS_TODAY = 440;
    static constexpr std::size_t ACCESS_BITS = 444;
    static constexpr std::size_t RESTRICTIONS = 448;
    static constexpr std::size_t MESSAGES_READ = 460;
    static constexpr std::size_t SCAN_MASK = 472;
    static constexpr std::size_t LAST_READ = 476; // 32 x 32-bit, per sub number
    static constexpr std::size_t NET_POSTS = 661;
    static constexpr std::size_t LAST_READ_COUNT = 32;

    std::string name() const { return textAt(NAME, NAME_SIZE); }
    std::uint8_t age() const { return byteAt(AGE); }
    std::uint8_t inactiveFlags() const { return byteAt(INACTIVE_FLAGS); }
    bool isDeleted() const { return (inactiveFlags() & INACTIVE_DELETED) != 0; }
    std::uint8_t securityLevel() const { return byteAt(SECURITY_LEVEL); }
    std::uint16_t totalPosts() const { return word16At(TOTAL_POSTS); }
    std::uint16_t postsToday() const { return word16At(POSTS_TODAY); }
    std::uint16_t accessBits() const { return word16At(ACCESS_BITS); }
    std::uint16_t restrictions() const { return word16At(RESTRICTIONS); }
    std::uint32_t messagesRead() const { return word32At(MESSAGES_READ); }
    std::uint32_t scanMask() const { return word32At(SCAN_MASK); }
    bool scans(int subNumber) const;             // bit subNumber of scanMask (subs 0 to 31)
    std::uint32_t lastRead(int subNumber) const; // 0 for a sub number outside 0 to 31
    std::uint16_t netPosts() const { return word16At(NET_POSTS); }

    void setName(std::string_view name) { setTextAt(NAME, NAME_SIZE, name); }
    void setAge(std::uint8_t age) { setByteAt(AGE, age); }
    void setInactiveFlags(std::uint8_t flags) { setByteAt(INACTIVE_FLAGS, flags); }
    void setSecurityLevel(std::uint8_t level) { setByteAt(SECURITY_LEVEL, level); }
    void setTotalPosts(std::uint16_t posts) { setWord16At(TOTAL_POSTS, posts); }
    void setPostsToday(std::uint16_t posts) { setWord16At(POSTS_TODAY, posts); }
    void setAccessBits(std::uint16_t bits) { setWord16At(ACCESS_BITS, bits); }
    void setRestrictions(std::uint16_t bits) { setWord16At(RESTRICTIONS, bits); }
    void setMessagesRead(std::uint32_t count) { setWord32At(MESSAGES_READ, count); }
    void setScanMask(std::uint32_t mask) { setWord32At(SCAN_MASK, mask); }
    void setLastRead(int subNumber, std::uint32_t serial); // ignored outside 0 to 31
    void setNetPosts(std::uint16_t posts) { setWord16At(NET_POSTS, posts); }
};

// Splits a file's bytes into whole records of a type; trailing bytes of a partial record are
// ignored, and at most `limit` records are taken.
template <typename Record>
std::vector<Record> splitRecords(std::string_view bytes, std::size_t limit) {
    std::vector<Record> records;
    for (std::size_t at = 0; at + Record::SIZE <= bytes.size() && records.size() < limit;
         at += Record::SIZE) {
        Record r;
        r.assign(bytes.substr(at, Record::SIZE));
        records.push_back(r);
    }
    return records;
}

} // namespace wwiv
