// Number reading as the configuration and kludge readers do it: the leading number of a text,
// like C's atoi (blanks, an optional sign, digits; no digits reads as 0), kept to 16 bits.
#pragma once

#include <cstdint>
#include <string_view>

namespace ftn {

long decimalPrefix(std::string_view text);
unsigned long hexPrefix(std::string_view text);

// The low 16 bits of a number, as a signed 16-bit value (what storing an int in a short gives).
inline std::int16_t low16(long value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned long>(value)));
}

} // namespace ftn
