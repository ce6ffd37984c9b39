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

// Where the request head ends in the bytes read so far: just past its first empty line (LF or
// CR LF), the request line counting as the first line; npos while that line has not arrived.
// `line_start` is where the scan goes on: the start of the line not yet complete (0 at first),
// so bytes that arrive in pieces are each scanned once.
std::size_t find_head_end(std::string_view bytes, std::size_t& line_start);

// Whether a request head announces a body (a Content-Length other than 0, or a
// Transfer-Encoding). Closing with that body unread would reset the connection, which can make
// the peer drop the reply it has not read yet.
bool head_announces_body(std::string_view head);

// Whether a header line (a line after the request line, before the first empty one) is one that
// HTTP/1.1 refuses, so that no reader can see another header than the loopback check below:
// - a line starting with a blank or a tab, the continuation of the line before (obs-fold): a
//   reader that joins it would take "Host: localhost" + " evil.example" for another host;
// - a name that is not a token, white space before the colon included: a reader that trims it
//   would take "Host : evil" for the Host header;
// - a control byte in the value (below 0x20 but the tab, or 0x7F), a lone CR or a NUL among
//   them, which readers split or cut the value at.
// A line without a colon is no header and is passed over.
bool has_malformed_header_line(const std::vector<std::string_view>& lines);

// The local API is for tools on this machine: the head must hold exactly one Host header (its
// name in any letter case) naming 127.0.0.1, localhost or [::1] (any port). A web page always
// sends its own host, so a page reaching us through a rebound DNS name is refused; a missing or
// a second Host is refused too, so no reader can be made to see another Host than this check.
bool request_host_is_loopback(const std::vector<std::string_view>& lines);

}  // namespace quillark
