#pragma once
// One HTTP POST per call over libcurl: a fresh handle each time, no connection kept between
// calls, TLS peers verified, proxies taken from the environment, redirects never followed.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace quillark {

// A reply body is held up to this size and no further: a real model answer is well under
// 1 MiB, and an endpoint that sends on without end must not take the process's memory with it.
inline constexpr std::size_t kMaxReplyBodyBytes = std::size_t{32} << 20;

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string url;                  // only absolute http:// and https:// URLs are fetched
    std::vector<HttpHeader> headers;  // sent in this order
    std::string body;
    // Bounds the whole exchange, reply body included. 0 fails at once; a negative value is a
    // limit that never fires (the count is read as unsigned, as the callers define it).
    std::int32_t timeout_seconds = 30;
    // Reading stops once the body would grow past this many bytes.
    std::size_t max_body_bytes = kMaxReplyBodyBytes;
};

struct HttpResponse {
    int status = 0;
    std::string content_type;  // the final reply's Content-Type, "" when it sent none
    std::string body;          // raw bytes as received
    // Set when the head arrived but the body could not be read to its end (time-out, reset,
    // or a body longer than the request's max_body_bytes).
    std::optional<std::string> body_error;
    // The body went on past max_body_bytes: `body` holds its first max_body_bytes bytes.
    bool body_over_limit = false;
};

// Blocks until the exchange ends. An error means no reply head arrived (bad URL, a header
// value that cannot be sent, connection, TLS, proxy, time-out); its text is libcurl's own
// description, without any user-info of the URL. `abort` (optional) stops a running
// transfer as soon as it becomes true.
Result<HttpResponse> perform_post(const HttpRequest& request,
                                  const std::atomic<bool>* abort = nullptr);

// "404 Not Found"; a code without a standard phrase gives "599 <unknown status code>".
std::string status_text(int status);

// The body as text: decoded by the charset its Content-Type names (UTF-8 when none or when
// the charset is unknown), bytes that do not decode replaced by U+FFFD. A body that could not
// be read to its end counts as the empty text.
std::string response_text(const HttpResponse& response);

// The first `max_bytes` bytes of the body (however it ended) decoded as response_text decodes
// the whole; a character cut off at the end is replaced.
std::string response_text_prefix(const HttpResponse& response, std::size_t max_bytes);

}  // namespace quillark
