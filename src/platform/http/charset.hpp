#pragma once
// Turning a reply body into UTF-8 text by the charset its Content-Type names.
#include <string>
#include <string_view>

namespace quillark {

// The `charset` parameter of a Content-Type value, lower-cased and unquoted; "" when none.
std::string content_type_charset(std::string_view content_type);

// Decodes `bytes` from `charset` (a label such as "gbk" or "iso-8859-1") into UTF-8, replacing
// what does not decode. An empty or unknown label decodes as UTF-8.
std::string decode_to_utf8(std::string_view bytes, std::string_view charset);

}  // namespace quillark
