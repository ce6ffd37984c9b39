/*
 * Turns the raw head of one HTTP/1.1 request into an HttpRequest and writes the head of each
 * reply. The server reads up to the blank line and passes the text before it to
 * parse_request_head, then uses body_length to learn how many body bytes to read, and finally
 * calls serialize_reply_head for the status line and headers it sends ahead of the body.
 */
#include "test_bridge/http_exchange.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quillark::bridge {

namespace {

// Strips spaces and tabs at both ends and a stray carriage return at the end, so " text/plain \r"
// becomes "text/plain".
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Any status without a case here, 500 included, is sent with the "Internal Server Error" phrase.
const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        default:
            return "Internal Server Error";
    }
}

}  // namespace

std::optional<HttpRequest> parse_request_head(std::string_view head) {
    HttpRequest request;
    auto line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    auto first_space = line.find(' ');
    // With no first space, the search starts at npos and finds nothing, so the check below rejects
    // the line; "GET /x HTTP/1.1" gives method "GET" and target "/x", and the version is not
    // checked.
    auto second_space = line.find(' ', first_space == line.npos ? line.npos : first_space + 1);
    if (first_space == line.npos || second_space == line.npos) return std::nullopt;
    request.method = std::string(line.substr(0, first_space));
    request.target = std::string(line.substr(first_space + 1, second_space - first_space - 1));
    if (request.method.empty() || request.target.empty()) return std::nullopt;

    // The head ends without a final CRLF, so the last header runs to the end of the text; empty
    // lines are skipped.
    while (line_end != head.npos) {
        std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        line = head.substr(start, line_end == head.npos ? head.npos : line_end - start);
        if (line.empty()) continue;
        auto colon = line.find(':');
        if (colon == line.npos) return std::nullopt;
        std::string name(trim(line.substr(0, colon)));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // The name is lower-cased before this lookup, so "Origin" followed by "origin" counts as a
        // repeat, and the later value replaces the earlier one.
        if (request.headers.contains(name)) request.repeated_headers.insert(name);
        request.headers[name] = std::string(trim(line.substr(colon + 1)));
    }
    return request;
}

bool is_json_content_type(const HttpRequest& request) {
    auto it = request.headers.find("content-type");
    if (it == request.headers.end()) return false;
    // Only the text before the first ';' is compared, so "Application/JSON; charset=utf-8"
    // matches.
    std::string media_type(trim(std::string_view(it->second).substr(0, it->second.find(';'))));
    std::transform(media_type.begin(), media_type.end(), media_type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return media_type == "application/json";
}

std::optional<std::size_t> body_length(const HttpRequest& request) {
    auto it = request.headers.find("content-length");
    // A missing Content-Length means an empty body rather than a malformed one.
    if (it == request.headers.end()) return 0;
    std::size_t length = 0;
    const std::string& text = it->second;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    // from_chars rejects a sign or a leading space, and an overflowing number is an error; the end
    // check rejects trailing text such as "12abc".
    if (error != std::errc() || end != text.data() + text.size() || length > kMaxBodyBytes) {
        return std::nullopt;
    }
    return length;
}

std::string serialize_reply_head(const HttpReply& reply) {
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                      "\r\nContent-Type: " + reply.content_type + "\r\n";
    for (const auto& [name, value] : reply.headers) {
        out.append(name).append(": ").append(value).append("\r\n");
    }
    out += "Content-Length: " + std::to_string(reply.body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    return out;
}

}  // namespace quillark::bridge
