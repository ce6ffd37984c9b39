#pragma once
// One HTTP/1.1 request and its reply, as far as the bridge needs: a method, a target, headers
// and a body bounded by Content-Length; every reply closes the connection.
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillark::bridge {

struct HttpRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names lower-cased; a repeated one keeps its last
    std::set<std::string> repeated_headers;      // lower-cased names sent more than once
    std::string body;
};

struct HttpReply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string_view, std::string_view>> headers;  // fixed texts
};

inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;

// Parses the request line and headers (everything before the blank line). Empty when the head
// is malformed.
std::optional<HttpRequest> parse_request_head(std::string_view head);

// Whether the Content-Type names JSON (application/json, any parameters, any letter case).
bool is_json_content_type(const HttpRequest& request);

// The declared body length; empty when Content-Length is malformed or too large.
std::optional<std::size_t> body_length(const HttpRequest& request);

// The status line and headers, up to and with the blank line; the body is sent after them from
// where it is rather than copied behind them (a list answer runs to tens of MB).
std::string serialize_reply_head(const HttpReply& reply);

}  // namespace quillark::bridge
