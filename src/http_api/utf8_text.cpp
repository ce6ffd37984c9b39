/*
 * Splits text into non-empty views at Unicode white-space code points, walking it one UTF-8
 * sequence at a time.
 */
#include "http_api/utf8_text.hpp"

namespace quillark {

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = json::utf8_sequence_length(text, i);
        // A byte run that is no valid sequence is stepped over by its invalid length and stays
        // inside the current piece.
        if (length == 0) {
            // Not expected on decoded text; treat the bytes as part of a token.
            i += json::utf8_invalid_length(text, i);
            continue;
        }
        if (json::is_unicode_white_space(json::utf8_code_point(text, i, length))) {
            // When two white-space characters are adjacent, i equals start, so no empty piece is
            // pushed.
            if (i > start) pieces.push_back(text.substr(start, i - start));
            start = i + length;
        }
        i += length;
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace quillark
