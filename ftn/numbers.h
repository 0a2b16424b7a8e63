// The number readers of the configuration, kludge and command-line readers, the same on every
// host: the arithmetic is 64-bit, never the width of the host's `long`.
//
// decimalPrefix reads the leading number of a text as C's atoi does (blanks, an optional sign,
// digits; no digits reads as 0); a magnitude beyond 0x7FFFFFFF saturates there, so a huge
// number reads as 2147483647 (or -2147483647). hexPrefix reads leading hex digits after an
// optional "0x", saturating at 0xFFFFFFFF. A 16-bit field then keeps the low 16 bits (low16):
// "5000000000" stores -1, "^123456789" stores ffff.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ftn {

std::int32_t decimalPrefix(std::string_view text);
std::uint32_t hexPrefix(std::string_view text);

// Like decimalPrefix at `pos`, for readers that need to know whether a number was there (the
// "%d" conversion of sscanf): blanks, an optional sign and at least one digit. Advances `pos`
// past the number and returns true; false (and `pos` unchanged) when no digit follows.
bool scanDecimal(std::string_view text, std::size_t& pos, std::int32_t& value);

// The low 16 bits of a number, as a signed 16-bit value (what storing an int in a short gives).
inline std::int16_t low16(std::int64_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(value)));
}

} // namespace ftn
