#pragma once
// Reading a decimal integer from text, the one way every reader of the program does it.
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace quillark {

// An optional "+" or "-", then one or more ASCII digits and nothing else (no blanks, no
// fraction), within the signed 64-bit range; leading zeros allowed.
inline std::optional<std::int64_t> parse_i64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate as a negative number so that the minimum value fits.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (value < (kMin + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == kMin) return std::nullopt;
    return -value;
}

}  // namespace quillark
