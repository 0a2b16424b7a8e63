// Field access on WWIV's raw records: little-endian numbers and NUL-terminated texts at fixed
// offsets. Nothing outside the named field is ever touched.
#include "wwiv/records.h"

#include "platform/bytes.h"

#include <algorithm>
#include <cstring>

namespace wwiv {
namespace {

// The text of a field: its bytes up to the first NUL or the end of the field.
std::string textAt(const std::uint8_t* record, std::size_t offset, std::size_t width) {
    const char* start = reinterpret_cast<const char*>(record + offset);
    std::size_t length = 0;
    while (length < width && start[length] != '\0')
        ++length;
    return std::string(start, length);
}

// Stores a text in a field of `width` bytes: at most width - 1 characters, then NUL fill.
void setTextAt(std::uint8_t* record, std::size_t offset, std::size_t width, std::string_view text) {
    std::size_t length = std::min(text.size(), width - 1);
    std::memcpy(record + offset, text.data(), length);
    std::memset(record + offset + length, 0, width - length);
}

} // namespace

template <std::size_t N> void RawRecord<N>::assign(const std::uint8_t* from, std::size_t size) {
    std::memcpy(bytes.data(), from, std::min(size, N));
}

template struct RawRecord<CONFIG_SIZE>;
template struct RawRecord<STATUS_SIZE>;
template struct RawRecord<SUB_SIZE>;
template struct RawRecord<NET_SYSTEM_SIZE>;
template struct RawRecord<USER_SIZE>;

using platform::get16;
using platform::get32;
using platform::put16;
using platform::put32;

// CONFIG.DAT

std::string WwivConfig::messageDir() const {
    return textAt(data(), MESSAGE_DIR, DIR_TEXT_SIZE);
}
std::string WwivConfig::dataDir() const {
    return textAt(data(), DATA_DIR, DIR_TEXT_SIZE);
}
std::string WwivConfig::tempDir() const {
    return textAt(data(), TEMP_DIR, DIR_TEXT_SIZE);
}
std::uint16_t WwivConfig::systemNumber() const {
    return get16(data() + SYSTEM_NUMBER);
}
std::uint16_t WwivConfig::maxPostsPerDay(std::uint8_t level) const {
    return get16(data() + SECURITY_LEVEL_TABLE + level * SECURITY_LEVEL_SIZE + POSTS_PER_DAY);
}
std::uint16_t WwivConfig::userRecordLength() const {
    return get16(data() + USER_RECORD_LENGTH);
}

void WwivConfig::setMessageDir(std::string_view dir) {
    setTextAt(data(), MESSAGE_DIR, DIR_TEXT_SIZE, dir);
}
void WwivConfig::setDataDir(std::string_view dir) {
    setTextAt(data(), DATA_DIR, DIR_TEXT_SIZE, dir);
}
void WwivConfig::setTempDir(std::string_view dir) {
    setTextAt(data(), TEMP_DIR, DIR_TEXT_SIZE, dir);
}
void WwivConfig::setSystemNumber(std::uint16_t number) {
    put16(data() + SYSTEM_NUMBER, number);
}
void WwivConfig::setMaxPostsPerDay(std::uint8_t level, std::uint16_t posts) {
    put16(data() + SECURITY_LEVEL_TABLE + level * SECURITY_LEVEL_SIZE + POSTS_PER_DAY, posts);
}
void WwivConfig::setUserRecordLength(std::uint16_t length) {
    put16(data() + USER_RECORD_LENGTH, length);
}

// STATUS.DAT

std::uint16_t WwivStatus::localPosts() const {
    return get16(data() + LOCAL_POSTS);
}
void WwivStatus::setLocalPosts(std::uint16_t posts) {
    put16(data() + LOCAL_POSTS, posts);
}
std::uint32_t WwivStatus::nextMessageSerial() const {
    return get32(data() + NEXT_MESSAGE_SERIAL);
}
void WwivStatus::setNextMessageSerial(std::uint32_t serial) {
    put32(data() + NEXT_MESSAGE_SERIAL, serial);
}

// SUBS.DAT

std::string WwivSubboard::name() const {
    return textAt(data(), NAME, FILE_NAME - NAME);
}
std::string WwivSubboard::fileName() const {
    return textAt(data(), FILE_NAME, KEY - FILE_NAME);
}
std::uint8_t WwivSubboard::key() const {
    return bytes[KEY];
}
std::uint8_t WwivSubboard::readSl() const {
    return bytes[READ_SL];
}
std::uint8_t WwivSubboard::postSl() const {
    return bytes[POST_SL];
}
std::uint8_t WwivSubboard::anonymity() const {
    return bytes[ANONYMITY];
}
std::uint8_t WwivSubboard::minAge() const {
    return bytes[MIN_AGE];
}
std::uint16_t WwivSubboard::maxMessages() const {
    return get16(data() + MAX_MESSAGES);
}
std::uint16_t WwivSubboard::accessMask() const {
    return get16(data() + ACCESS_MASK);
}
std::uint16_t WwivSubboard::storageType() const {
    return get16(data() + STORAGE_TYPE);
}
std::uint16_t WwivSubboard::netType() const {
    return get16(data() + NET_TYPE);
}

void WwivSubboard::setName(std::string_view name) {
    setTextAt(data(), NAME, FILE_NAME - NAME, name);
}
void WwivSubboard::setFileName(std::string_view name) {
    setTextAt(data(), FILE_NAME, KEY - FILE_NAME, name);
}
void WwivSubboard::setKey(std::uint8_t key) {
    bytes[KEY] = key;
}
void WwivSubboard::setReadSl(std::uint8_t level) {
    bytes[READ_SL] = level;
}
void WwivSubboard::setPostSl(std::uint8_t level) {
    bytes[POST_SL] = level;
}
void WwivSubboard::setAnonymity(std::uint8_t value) {
    bytes[ANONYMITY] = value;
}
void WwivSubboard::setMinAge(std::uint8_t age) {
    bytes[MIN_AGE] = age;
}
void WwivSubboard::setMaxMessages(std::uint16_t count) {
    put16(data() + MAX_MESSAGES, count);
}
void WwivSubboard::setAccessMask(std::uint16_t mask) {
    put16(data() + ACCESS_MASK, mask);
}
void WwivSubboard::setStorageType(std::uint16_t type) {
    put16(data() + STORAGE_TYPE, type);
}
void WwivSubboard::setNetType(std::uint16_t type) {
    put16(data() + NET_TYPE, type);
}

// BBSDATA.NET

std::uint16_t WwivNetSystem::systemNumber() const {
    return get16(data() + SYSTEM_NUMBER);
}
std::string WwivNetSystem::phone() const {
    return textAt(data(), PHONE, NAME - PHONE);
}
std::string WwivNetSystem::name() const {
    return textAt(data(), NAME, SIZE - NAME);
}
void WwivNetSystem::setSystemNumber(std::uint16_t number) {
    put16(data() + SYSTEM_NUMBER, number);
}
void WwivNetSystem::setPhone(std::string_view phone) {
    setTextAt(data(), PHONE, NAME - PHONE, phone);
}
void WwivNetSystem::setName(std::string_view name) {
    setTextAt(data(), NAME, SIZE - NAME, name);
}

// USER.LST

namespace {
constexpr std::size_t USER_NAME_SIZE = 31;
bool validSub(int subNumber) {
    return subNumber >= 0 && subNumber < static_cast<int>(WwivUser::LAST_READ_COUNT);
}
} // namespace

std::string WwivUser::name() const {
    return textAt(data(), NAME, USER_NAME_SIZE);
}
std::uint8_t WwivUser::age() const {
    return bytes[AGE];
}
std::uint8_t WwivUser::inactiveFlags() const {
    return bytes[INACTIVE_FLAGS];
}
std::uint8_t WwivUser::securityLevel() const {
    return bytes[SECURITY_LEVEL];
}
std::uint16_t WwivUser::totalPosts() const {
    return get16(data() + TOTAL_POSTS);
}
std::uint16_t WwivUser::postsToday() const {
    return get16(data() + POSTS_TODAY);
}
std::uint16_t WwivUser::accessBits() const {
    return get16(data() + ACCESS_BITS);
}
std::uint16_t WwivUser::restrictions() const {
    return get16(data() + RESTRICTIONS);
}
std::uint32_t WwivUser::messagesRead() const {
    return get32(data() + MESSAGES_READ);
}
std::uint32_t WwivUser::scanMask() const {
    return get32(data() + SCAN_MASK);
}
bool WwivUser::scans(int subNumber) const {
    return validSub(subNumber) && (scanMask() >> subNumber & 1u) != 0;
}
std::uint32_t WwivUser::lastRead(int subNumber) const {
    return validSub(subNumber) ? get32(data() + LAST_READ + 4 * subNumber) : 0;
}
std::uint16_t WwivUser::netPosts() const {
    return get16(data() + NET_POSTS);
}

void WwivUser::setName(std::string_view name) {
    setTextAt(data(), NAME, USER_NAME_SIZE, name);
}
void WwivUser::setAge(std::uint8_t age) {
    bytes[AGE] = age;
}
void WwivUser::setInactiveFlags(std::uint8_t flags) {
    bytes[INACTIVE_FLAGS] = flags;
}
void WwivUser::setSecurityLevel(std::uint8_t level) {
    bytes[SECURITY_LEVEL] = level;
}
void WwivUser::setTotalPosts(std::uint16_t posts) {
    put16(data() + TOTAL_POSTS, posts);
}
void WwivUser::setPostsToday(std::uint16_t posts) {
    put16(data() + POSTS_TODAY, posts);
}
void WwivUser::setAccessBits(std::uint16_t bits) {
    put16(data() + ACCESS_BITS, bits);
}
void WwivUser::setRestrictions(std::uint16_t bits) {
    put16(data() + RESTRICTIONS, bits);
}
void WwivUser::setMessagesRead(std::uint32_t count) {
    put32(data() + MESSAGES_READ, count);
}
void WwivUser::setScanMask(std::uint32_t mask) {
    put32(data() + SCAN_MASK, mask);
}
void WwivUser::setLastRead(int subNumber, std::uint32_t serial) {
    if (validSub(subNumber)) put32(data() + LAST_READ + 4 * subNumber, serial);
}
void WwivUser::setNetPosts(std::uint16_t posts) {
    put16(data() + NET_POSTS, posts);
}

} // namespace wwiv
