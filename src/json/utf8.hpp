#pragma once
// UTF-8 checks shared by the JSON writer and the database's text reads.
#include <cstddef>
#include <string_view>

namespace quillark::json {

// The length of the well-formed UTF-8 sequence that starts at text[pos], or 0 when the bytes
// there do not form one (a stray continuation byte, an overlong form, a surrogate, a value past
// U+10FFFF, a truncated sequence).
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

// The number of bytes from text[pos] that one U+FFFD stands for when the sequence there is
// ill-formed: the longest prefix that could still have begun a valid sequence, at least 1.
std::size_t utf8_invalid_length(std::string_view text, std::size_t pos);

bool is_valid_utf8(std::string_view text);

}  // namespace quillark::json
