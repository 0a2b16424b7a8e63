// The field helpers of WWIV's raw records that are more than one line: NUL-terminated texts, the
// security level table and the per-sub words of a user record.
#include "wwiv/records.h"

#include <algorithm>

namespace wwiv {

std::string detail::readText(const std::uint8_t* field, std::size_t width) {
    const char* start = reinterpret_cast<const char*>(field);
    std::size_t length = 0;
    while (length < width && start[length] != '\0')
        ++length;
    return std::string(start, length);
}

void detail::writeText(std::uint8_t* field, std::size_t width, std::string_view text) {
    std::size_t length = std::min(text.size(), width - 1);
    std::copy_n(text.data(), length, field);
    std::fill(field + length, field + width, 0);
}

// CONFIG.DAT

std::uint16_t WwivConfig::maxPostsPerDay(std::uint8_t level) const {
    return word16At(SECURITY_LEVEL_TABLE + level * SECURITY_LEVEL_SIZE + POSTS_PER_DAY);
}
void WwivConfig::setMaxPostsPerDay(std::uint8_t level, std::uint16_t posts) {
    setWord16At(SECURITY_LEVEL_TABLE + level * SECURITY_LEVEL_SIZE + POSTS_PER_DAY, posts);
}

// USER.LST

namespace {
bool validSub(int subNumber) {
    return subNumber >= 0 && subNumber < static_cast<int>(WwivUser::LAST_READ_COUNT);
}
} // namespace

bool WwivUser::scans(int subNumber) const {
    return validSub(subNumber) && (scanMask() >> subNumber & 1u) != 0;
}
std::uint32_t WwivUser::lastRead(int subNumber) const {
    return validSub(subNumber) ? word32At(LAST_READ + 4 * static_cast<std::size_t>(subNumber)) : 0;
}
void WwivUser::setLastRead(int subNumber, std::uint32_t serial) {
    if (validSub(subNumber))
        setWord32At(LAST_READ + 4 * static_cast<std::size_t>(subNumber), serial);
}

} // namespace wwiv
