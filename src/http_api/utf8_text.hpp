#pragma once
// UTF-8 helpers of the request reader: requests arrive as raw bytes, everything after the read
// works on valid UTF-8 text.
#include <string>
#include <string_view>
#include <vector>

namespace quillark {

// Decodes bytes as UTF-8, replacing each maximal invalid subpart by U+FFFD (a sequence cut off
// at the end of the bytes included), so the result is always valid UTF-8.
std::string decode_utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Splits valid UTF-8 text at Unicode white space (the White_Space property), dropping empty
// pieces. The pieces point into `text`.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

}  // namespace quillark
