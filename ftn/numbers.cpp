// Decimal and hexadecimal numbers as the configuration files and packets write them.
#include "ftn/numbers.h"

namespace ftn {
namespace {

// Reads the leading decimal or hexadecimal number of a text, skipping blanks first and stopping at
// the first character that is no digit. scanDecimal does the decimal work, and decimalPrefix wraps
// it for callers that take a missing number as 0; hexPrefix has a loop of its own.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Magnitudes saturate here; accumulating in 64 bits, one more digit can never overflow.
constexpr std::uint64_t DECIMAL_SATURATE = 0x7FFFFFFF;
constexpr std::uint64_t HEX_SATURATE = 0xFFFFFFFF;

} // namespace

bool scanDecimal(std::string_view text, std::size_t& pos, std::int32_t& value) {
    std::size_t i = pos;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !isDigit(text[i])) return false;
    std::uint64_t magnitude = 0;
    while (i < text.size() && isDigit(text[i])) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i++] - '0');
        // Clamping after each digit keeps the next step small: 2147483647 * 10 + 9 fits easily in
        // 64 bits, and a clamped value stays clamped however many digits follow.
        if (magnitude > DECIMAL_SATURATE) magnitude = DECIMAL_SATURATE;
    }
    auto result = static_cast<std::int32_t>(magnitude);
    // The magnitude is at most 0x7FFFFFFF, so the negation cannot overflow; "-2147483648" reads as
    // -2147483647.
    value = negative ? -result : result;
    pos = i;
    return true;
}

std::int32_t decimalPrefix(std::string_view text) {
    std::size_t pos = 0;
    std::int32_t value = 0;
    return scanDecimal(text, pos, value) ? value : 0;
}

std::uint32_t hexPrefix(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    // A bare "0x" reads as 0. No sign is accepted, so "-5" reads as 0 too.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        if (value > HEX_SATURATE) value = HEX_SATURATE;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace ftn
