#pragma once
#include <string_view>

namespace quillark {

// Removes leading and trailing characters with the Unicode White_Space property. The text is
// valid UTF-8 (it comes out of the JSON parser).
std::string_view trim_white_space(std::string_view text);

}  // namespace quillark
