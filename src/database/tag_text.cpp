/*
 * Trims characters with the Unicode White_Space property from both ends of a UTF-8 view, stepping
 * one whole sequence at a time: forward from the start, and backward from the end past
 * continuation bytes to the sequence's lead byte.
 */
#include "database/tag_text.hpp"

#include "json/utf8.hpp"

namespace quillark {
namespace {

bool is_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// A sequence is its lead byte plus the continuation bytes (10xxxxxx) that follow it, counted no
// further than the text's end.
std::size_t sequence_length_at(std::string_view text, std::size_t pos) {
    std::size_t length = 1;
    while (pos + length < text.size() && is_continuation(text[pos + length])) ++length;
    return length;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        std::size_t length = sequence_length_at(text, 0);
        if (!json::is_unicode_white_space(json::utf8_code_point(text, 0, length))) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && is_continuation(text[start])) --start;
        if (!json::is_unicode_white_space(json::utf8_code_point(text, start, text.size() - start)))
            break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

}  // namespace quillark
