#pragma once
// Which chat API a backend speaks, chosen by its provider name.
#include <optional>
#include <string>
#include <string_view>

namespace quillark {

enum class RequestStyle { openai, anthropic };

// The provider lower-cased (no trimming) and matched whole; none for an unknown provider.
std::optional<RequestStyle> request_style_for(std::string_view provider);

// The lower-cased form used for matching. Only ASCII letters and the Kelvin sign (U+212A,
// which lower-cases to 'k') can lower-case into the ASCII names of the table, so every other
// character is kept as it is: it cannot take part in a match either way.
std::string lower_case_for_matching(std::string_view provider);

}  // namespace quillark
