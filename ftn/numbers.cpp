#include "ftn/numbers.h"

namespace ftn {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Limits accumulation so that huge digit strings cannot overflow; the value saturates.
constexpr unsigned long kSaturate = 0x7FFFFFFFUL;

} // namespace

long decimalPrefix(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + static_cast<unsigned long>(text[i++] - '0');
        if (value > kSaturate) value = kSaturate;
    }
    long result = static_cast<long>(value);
    return negative ? -result : result;
}

unsigned long hexPrefix(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    unsigned long value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        value = value * 16 + static_cast<unsigned long>(digit);
        if (value > 0xFFFFFFFFUL) value = 0xFFFFFFFFUL;
    }
    return value;
}

} // namespace ftn
