#include "json/lone_surrogates.hpp"

#include <cstdint>
#include <vector>

namespace quillark::json {
namespace {

constexpr std::size_t kEscapeLength = 6;  // \uXXXX

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of the \uXXXX escape at `pos`; none when there is no whole escape there.
std::optional<std::uint32_t> unicode_escape_at(std::string_view text, std::size_t pos) {
    if (pos + kEscapeLength > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') {
        return std::nullopt;
    }
    std::uint32_t unit = 0;
    for (std::size_t i = pos + 2; i < pos + kEscapeLength; ++i) {
        const int digit = hex_digit(text[i]);
        if (digit < 0) return std::nullopt;
        unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    return unit;
}

bool is_high_surrogate(std::uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(std::uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Where the lone surrogate escapes of the text start.
std::vector<std::size_t> find_lone_surrogate_escapes(std::string_view text) {
    std::vector<std::size_t> lone;
    std::size_t pos = text.find('"');
    while (pos < text.size()) {
        // Inside a string, at its opening quote: only an escape or the closing quote matters.
        pos = text.find_first_of("\"\\", pos + 1);
        if (pos == std::string_view::npos) break;
        if (text[pos] == '"') {
            pos = text.find('"', pos + 1);  // the next string's opening quote
            continue;
        }
        const std::optional<std::uint32_t> unit = unicode_escape_at(text, pos);
        if (!unit) {
            ++pos;  // the escaped character is never a closing quote
            continue;
        }
        if (is_high_surrogate(*unit)) {
            const auto next = unicode_escape_at(text, pos + kEscapeLength);
            if (next && is_low_surrogate(*next)) {
                pos += 2 * kEscapeLength - 1;
                continue;
            }
            lone.push_back(pos);
        } else if (is_low_surrogate(*unit)) {
            lone.push_back(pos);
        }
        pos += kEscapeLength - 1;
    }
    return lone;
}

}  // namespace

std::optional<std::string> replace_lone_surrogate_escapes(std::string_view text) {
    const std::vector<std::size_t> lone = find_lone_surrogate_escapes(text);
    if (lone.empty()) return std::nullopt;
    std::string out(text);
    for (std::size_t pos : lone) out.replace(pos, kEscapeLength, "\\ufffd");
    return out;
}

}  // namespace quillark::json
