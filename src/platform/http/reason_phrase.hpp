#pragma once
// The standard reason phrases of HTTP status codes.
#include <optional>
#include <string_view>

namespace quillark {

// None for a code that has no registered phrase (599, 299, ...).
std::optional<std::string_view> standard_reason_phrase(int status);

}  // namespace quillark
