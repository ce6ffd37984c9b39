#pragma once
// A page's JSON writer escapes a string cut inside a surrogate pair as a lone surrogate
// (JSON.stringify writes half an emoji as "\ud83d"). No UTF-8 text can hold that code unit, so
// a strict reader refuses the whole message; this rewrite lets such text be read with U+FFFD in
// its place.
#include <optional>
#include <string>
#include <string_view>

namespace quillark::json {

// The text with every \uXXXX escape of a lone surrogate, inside a JSON string, replaced by
// \ufffd: a high surrogate not followed at once by a low surrogate escape, and a low surrogate
// not preceded by a high one. A proper pair stays as it is. The escape keeps its six bytes, so
// every later position in the text (which the reader's errors name) is unchanged. None when the
// text holds no lone surrogate escape.
std::optional<std::string> replace_lone_surrogate_escapes(std::string_view text);

}  // namespace quillark::json
