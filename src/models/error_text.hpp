#pragma once
// What an error text (and so a console line) may carry of what came from outside: never the
// key the call used, whatever the endpoint echoed, and never more than the first few KB of a
// reply body or of a reader's description.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/http/http_client.hpp"

namespace quillark {

// How much of a body, or of a description, an error text quotes.
inline constexpr std::size_t kQuotedTextBytes = 4096;

// `text` with every copy of `key` replaced by "***": the key as stored and without the blanks
// (SP, HTAB) around it, each as sent and as a JSON string carries it ('"' and '\' escaped, a
// tab as \t, '/' escaped as "\/" or not). An empty key, or one of blanks alone, masks nothing.
std::string mask_key(std::string text, std::string_view key);

// A description of a failure ({e}: the HTTP client's, the JSON reader's, which may quote the
// body) as an error text carries it: the key masked, then at most kQuotedTextBytes, cut at a
// character boundary and marked as cut.
std::string quote_description(std::string text, std::string_view key);

// The body of a reply outside 2xx as an error text quotes it: decoded by its Content-Type, the
// key masked, at most kQuotedTextBytes, marked as cut when there was more. A body that broke
// off (time-out, reset) is the empty text; one stopped at the size cap is quoted from its start.
std::string quote_body(const HttpResponse& response, std::string_view key);

}  // namespace quillark
