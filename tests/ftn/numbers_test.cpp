// The number readers give the same values on every host, whatever the width of `long`.
#include "ftn/numbers.h"

#include <gtest/gtest.h>

namespace {

TEST(Numbers, DecimalPrefix) {
    // Values saturate at 2147483647 on both sides, so the lowest is -2147483647 and not one less.
    // Its low 16 bits are 0001, which is why -5000000000 is stored as 1, while the positive limit
    // ends in ffff and is stored as -1.
    const struct {
        std::string_view text;
        std::int32_t value;
        std::int16_t stored; // low16 of it
    } cases[] = {
        {"104", 104, 104},
        {"  -12x", -12, -12},
        {"+7", 7, 7},
        {"", 0, 0},
        {"-", 0, 0},
        {"abc", 0, 0},
        {"65535", 65535, -1},
        {"70000", 70000, 4464},
        {"2147483647", 2147483647, -1},
        {"2147483648", 2147483647, -1},
        {"5000000000", 2147483647, -1},
        {"-5000000000", -2147483647, 1},
        {"99999999999999999999999999", 2147483647, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ftn::decimalPrefix(c.text), c.value) << c.text;
        EXPECT_EQ(ftn::low16(ftn::decimalPrefix(c.text)), c.stored) << c.text;
    }
}

TEST(Numbers, HexPrefix) {
    // A "0x" in front is skipped, and a value too big for 32 bits becomes FFFFFFFF instead of
    // losing its top digits.
    const struct {
        std::string_view text;
        std::uint32_t value;
    } cases[] = {
        {"ff", 0xff},
        {"0x1A", 0x1a},
        {" 7g", 7},
        {"", 0},
        {"g", 0},
        {"123456789", 0xFFFFFFFF},
        {"FFFFFFFF", 0xFFFFFFFF},
        {"100000000", 0xFFFFFFFF},
        {"ffffffffffffffffffffff", 0xFFFFFFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ftn::hexPrefix(c.text), c.value) << c.text;
    // A 16-bit flags field keeps the low 16 bits.
    EXPECT_EQ(static_cast<std::uint16_t>(ftn::hexPrefix("123456789")), 0xffff);
}

TEST(Numbers, ScanDecimalSaysWhetherANumberWasThere) {
    // A failed scan leaves both position and value untouched, even though it looked past a space
    // and a sign, so the next call starts at 0 again. A successful one stops at the first
    // character after the number, here the "/" at index 4.
    std::size_t pos = 0;
    std::int32_t value = 5;
    EXPECT_FALSE(ftn::scanDecimal(" -x", pos, value));
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(ftn::scanDecimal(" -12/3", pos, value));
    EXPECT_EQ(pos, 4u);
    EXPECT_EQ(value, -12);
}

} // namespace
