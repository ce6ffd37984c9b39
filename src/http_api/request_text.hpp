#pragma once
// The pieces of a request that routing looks at, read from the decoded request text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillark {

// Lines split at LF; a CR directly before the LF goes with it, a lone CR stays; a last line
// without LF counts; a final LF opens no further line.
std::vector<std::string_view> split_request_lines(std::string_view text);

// "%XY" (two hex digits) becomes that byte, any other "%" stays, "+" stays "+". When the decoded
// bytes are not UTF-8 the text is returned undecoded.
std::string percent_decode(std::string_view text);

// The percent-decoded value of the query parameter `name` in the first "GET " line whose target
// has it (see the reader's notes in the .cpp).
std::optional<std::string> get_query_param(std::string_view request_text, std::string_view name);

// Whether the peer may still be sending after the bytes read: the read filled the buffer, the
// header block has not ended, or a header announces a body. Closing with such bytes unread
// would reset the connection, which can make the peer drop the reply it has not read yet.
bool request_may_continue(std::string_view bytes, std::size_t buffer_size);

// Whether a header line (a line after the request line, before the first empty one) has white
// space before its colon. HTTP/1.1 refuses such a request: a reader that trims the name would
// take "Host : evil" for the Host header that the loopback check below looks for.
bool has_space_before_colon(const std::vector<std::string_view>& lines);

// The local API is for tools on this machine: every Host header must name 127.0.0.1, localhost
// or [::1] (any port). No Host header at all is fine; a web page always sends one, so a page
// reaching us through a rebound DNS name is refused.
bool request_host_is_loopback(const std::vector<std::string_view>& lines);

}  // namespace quillark
