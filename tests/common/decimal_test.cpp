// Reading a decimal integer: the local API's ids, the stored port and the evaluator's backend
// ids all go through it.
#include "common/decimal.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace quillark {
namespace {

TEST(ParseI64, AcceptsOnlySignAndDigitsInRange) {
    EXPECT_EQ(parse_i64("0"), 0);
    EXPECT_EQ(parse_i64("-0"), 0);
    EXPECT_EQ(parse_i64("0009"), 9);
    EXPECT_EQ(parse_i64("00000000000000000000009223372036854775807"), INT64_MAX);
    for (const char* bad : {"", "+", "-", "+-1", "1a", " 1", "1 ", "1.0", "0x10", "\xEF\xBC\x91"}) {
        EXPECT_EQ(parse_i64(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace quillark
