#pragma once
// UTF-8 checks and lossy decoding, shared by the JSON writer, the database's text reads, the
// local API's request reader and the HTTP client's reply decoding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillark::json {

// U+FFFD REPLACEMENT CHARACTER in UTF-8: what stands for bytes that are not UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence that starts at text[pos], or 0 when the bytes
// there do not form one (a stray continuation byte, an overlong form, a surrogate, a value past
// U+10FFFF, a truncated sequence).
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

// The number of bytes from text[pos] that one U+FFFD stands for when the sequence there is
// ill-formed: the longest prefix that could still have begun a valid sequence, at least 1.
std::size_t utf8_invalid_length(std::string_view text, std::size_t pos);

bool is_valid_utf8(std::string_view text);

// The code point of the well-formed sequence text[pos, pos + length).
std::uint32_t utf8_code_point(std::string_view text, std::size_t pos, std::size_t length);

// Whether the code point has the Unicode White_Space property.
bool is_unicode_white_space(std::uint32_t code_point);

// The bytes as UTF-8 text, each maximal ill-formed subpart (a sequence cut off at the end
// included) replaced by one U+FFFD, so the result is always valid UTF-8.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace quillark::json
