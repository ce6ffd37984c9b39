#pragma once
// UTF-8 helpers of the request reader: requests arrive as raw bytes, everything after the read
// works on valid UTF-8 text.
#include <string>
#include <string_view>
#include <vector>

#include "json/utf8.hpp"

namespace quillark {

using json::decode_utf8_lossy;
using json::is_valid_utf8;

// Splits valid UTF-8 text at Unicode white space (the White_Space property), dropping empty
// pieces. The pieces point into `text`.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

}  // namespace quillark
