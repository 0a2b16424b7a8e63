// The text conventions every reader of message texts shares.
#include "ftn/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Of all 256 byte values exactly CR, LF and the soft CR end a line.
TEST(TextConventions, LineEnds) {
    std::string ends;
    for (int b = 0; b < 256; ++b) {
        char c = static_cast<char>(b);
        if (ftn::isLineEnd(c)) ends.push_back(c);
    }
    EXPECT_EQ(ends, std::string("\n\r\x8D"));
    EXPECT_EQ(ftn::KLUDGE, '\x01');
    EXPECT_EQ(ftn::SOFT_CR, '\x8D');
}

} // namespace
