// WWIV's system and user records as the gateway and the WWIV tool use them: CONFIG.DAT,
// STATUS.DAT, SUBS.DAT, BBSDATA.NET and USER.LST. Each record keeps its whole raw bytes; the
// accessors read and write only the fields named here, so every other byte goes back to the
// file exactly as it was read. All numbers are little-endian; texts are NUL-terminated within
// their field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wwiv {

// Record sizes and the capacities the gateway reads.
constexpr std::size_t CONFIG_SIZE = 5660;       // bytes of CONFIG.DAT held
constexpr std::size_t STATUS_SIZE = 151;        // STATUS.DAT, whole
constexpr std::size_t SUB_SIZE = 63;            // one SUBS.DAT record
constexpr std::size_t MAX_SUBS = 32;            // subs held in memory
constexpr std::size_t NET_SYSTEM_SIZE = 68;     // one BBSDATA.NET record
constexpr std::size_t USER_SIZE = 700;          // one USER.LST record
constexpr std::size_t DIR_SIZE = 141;           // one DIRS.DAT record
constexpr std::size_t MAX_DIRS = 64;            // DIRS.DAT records read
constexpr std::size_t POST_BUFFER_SIZE = 25500; // 255 post headers of 100 bytes
constexpr std::size_t SECURITY_LEVELS = 256;
constexpr std::size_t SECURITY_LEVEL_SIZE = 14;
constexpr std::size_t DIR_TEXT_SIZE = 81; // messageDir, dataDir, tempDir fields

// Bits of WwivUser::inactiveFlags.
constexpr std::uint8_t INACTIVE_DELETED = 0x01;

// Bits of WwivUser::restrictions the gateway looks at.
constexpr std::uint16_t RESTRICT_POST_STATUS_1 = 0x0004; // the user's imported posts get status 1
constexpr std::uint16_t RESTRICT_POSTING = 0x0020;       // posting limited: a warning in trace
constexpr std::uint16_t RESTRICT_POST_STATUS_2 = 0x0100; // status 2 (before bit 0x0004)

// A fixed-size record held as raw bytes.
template <std::size_t N> struct RawRecord {
    static constexpr std::size_t SIZE = N;
    std::array<std::uint8_t, N> bytes{};

    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* data() const { return bytes.data(); }
    // Copies up to N bytes from `from`; the rest stays as it is (zero in a fresh record).
    void assign(const std::uint8_t* from, std::size_t size);
    std::string_view view() const {
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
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

    std::string messageDir() const;
    std::string dataDir() const;
    std::string tempDir() const;
    std::uint16_t systemNumber() const;
    // The posts-per-day limit of a security level (0 to 255).
    std::uint16_t maxPostsPerDay(std::uint8_t level) const;
    // The user-record length WWIV declares; 0 in files that predate the field.
    std::uint16_t userRecordLength() const;

    // Setters, for the WWIV tool. A text longer than its field is cut, keeping its NUL.
    void setMessageDir(std::string_view dir);
    void setDataDir(std::string_view dir);
    void setTempDir(std::string_view dir);
    void setSystemNumber(std::uint16_t number);
    void setMaxPostsPerDay(std::uint8_t level, std::uint16_t posts);
    void setUserRecordLength(std::uint16_t length);
};

// STATUS.DAT, whole.
struct WwivStatus : RawRecord<STATUS_SIZE> {
    static constexpr std::size_t LOCAL_POSTS = 77;
    static constexpr std::size_t NEXT_MESSAGE_SERIAL = 87;

    std::uint16_t localPosts() const;
    void setLocalPosts(std::uint16_t posts);
    std::uint32_t nextMessageSerial() const;
    void setNextMessageSerial(std::uint32_t serial);
};

// One SUBS.DAT record: a message area. Its position in the file is its sub number.
struct WwivSubboard : RawRecord<SUB_SIZE> {
    static constexpr std::size_t NAME = 0;       // 41 bytes
    static constexpr std::size_t FILE_NAME = 41; // 9 bytes
    static constexpr std::size_t KEY = 50;
    static constexpr std::size_t READ_SL = 51;
    static constexpr std::size_t POST_SL = 52;
    static constexpr std::size_t ANONYMITY = 53;
    static constexpr std::size_t MIN_AGE = 54;
    static constexpr std::size_t MAX_MESSAGES = 55;
    static constexpr std::size_t ACCESS_MASK = 57;
    static constexpr std::size_t STORAGE_TYPE = 59;
    static constexpr std::size_t NET_TYPE = 61;

    std::string name() const;
    std::string fileName() const;
    std::uint8_t key() const;
    std::uint8_t readSl() const;
    std::uint8_t postSl() const;
    std::uint8_t anonymity() const;
    std::uint8_t minAge() const;
    std::uint16_t maxMessages() const;
    std::uint16_t accessMask() const;
    std::uint16_t storageType() const; // only the low byte is meaningful
    std::uint16_t netType() const;

    void setName(std::string_view name);
    void setFileName(std::string_view name);
    void setKey(std::uint8_t key);
    void setReadSl(std::uint8_t level);
    void setPostSl(std::uint8_t level);
    void setAnonymity(std::uint8_t value);
    void setMinAge(std::uint8_t age);
    void setMaxMessages(std::uint16_t count);
    void setAccessMask(std::uint16_t mask);
    void setStorageType(std::uint16_t type);
    void setNetType(std::uint16_t type);
};

// One BBSDATA.NET record: a WWIVnet system.
struct WwivNetSystem : RawRecord<NET_SYSTEM_SIZE> {
    static constexpr std::size_t SYSTEM_NUMBER = 0;
    static constexpr std::size_t PHONE = 2; // 13 bytes
    static constexpr std::size_t NAME = 15; // to the end of the record

    std::uint16_t systemNumber() const;
    std::string phone() const;
    std::string name() const;
    void setSystemNumber(std::uint16_t number);
    void setPhone(std::string_view phone);
    void setName(std::string_view name);
};

// One USER.LST record. User number n is the record at n x 700.
struct WwivUser : RawRecord<USER_SIZE> {
    static constexpr std::size_t NAME = 0; // 31 bytes; shown by the WWIV tool only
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

    std::string name() const;
    std::uint8_t age() const;
    std::uint8_t inactiveFlags() const;
    bool isDeleted() const { return (inactiveFlags() & INACTIVE_DELETED) != 0; }
    std::uint8_t securityLevel() const;
    std::uint16_t totalPosts() const;
    std::uint16_t postsToday() const;
    std::uint16_t accessBits() const;
    std::uint16_t restrictions() const;
    std::uint32_t messagesRead() const;
    std::uint32_t scanMask() const;
    bool scans(int subNumber) const;             // bit subNumber of scanMask (subs 0 to 31)
    std::uint32_t lastRead(int subNumber) const; // 0 for a sub number outside 0 to 31
    std::uint16_t netPosts() const;

    void setName(std::string_view name);
    void setAge(std::uint8_t age);
    void setInactiveFlags(std::uint8_t flags);
    void setSecurityLevel(std::uint8_t level);
    void setTotalPosts(std::uint16_t posts);
    void setPostsToday(std::uint16_t posts);
    void setAccessBits(std::uint16_t bits);
    void setRestrictions(std::uint16_t bits);
    void setMessagesRead(std::uint32_t count);
    void setScanMask(std::uint32_t mask);
    void setLastRead(int subNumber, std::uint32_t serial); // ignored outside 0 to 31
    void setNetPosts(std::uint16_t posts);
};

// Splits a file's bytes into whole records of a type; trailing bytes of a partial record are
// ignored, and at most `limit` records are taken.
template <typename Record>
std::vector<Record> splitRecords(std::string_view bytes, std::size_t limit) {
    std::vector<Record> records;
    for (std::size_t at = 0; at + Record::SIZE <= bytes.size() && records.size() < limit;
         at += Record::SIZE) {
        Record r;
        r.assign(reinterpret_cast<const std::uint8_t*>(bytes.data() + at), Record::SIZE);
        records.push_back(r);
    }
    return records;
}

} // namespace wwiv
