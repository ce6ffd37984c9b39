#pragma once
// Whether a text is one JSON value, checked without building it: the reply envelope splices a
// command's text in as it stands, and a list answer runs to tens of MB.
#include <string_view>

namespace quillark::json {

// True for exactly one JSON value (RFC 8259) with optional blanks around it, in well-formed
// UTF-8, and with no number too large for a double, as nlohmann::json::accept judges (except a
// leading byte order mark, which it skips and this refuses: a page's JSON.parse refuses it too).
bool is_json_text(std::string_view text);

}  // namespace quillark::json
