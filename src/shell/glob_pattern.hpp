#pragma once
// Whole-text glob matching as the access grants use it: '*' matches any run of characters
// (slashes included), every other character matches itself, case-sensitively.
#include <string_view>

namespace quillark {

bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace quillark
