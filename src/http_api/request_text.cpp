#include "http_api/request_text.hpp"

#include <algorithm>
#include <cctype>

#include "http_api/utf8_text.hpp"

namespace quillark {
namespace {

// -1 marks a non-hex byte, and percent_decode then keeps the "%" sequence as it is.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // The cast through unsigned char is needed because std::tolower on a negative char value is
    // undefined.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The bytes of an HTTP token: letters, digits and !#$%&'*+-.^_`|~.
bool is_token_byte(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A byte no header value may hold; the tab is the one control byte allowed there.
bool is_control_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

// Splits the lowered, trimmed value into host and rest. "LocalHost:8080" gives host "localhost"
// and rest ":8080"; "[::1]:80" keeps the brackets in host.
bool host_value_is_loopback(std::string_view value) {
    const std::string host_port = ascii_lower(trim_blanks(value));
    std::string_view rest = host_port;
    std::string_view host;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return false;
        host = rest.substr(0, close + 1);
        rest.remove_prefix(close + 1);
    } else {
        const auto colon = rest.find(':');
        host = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon);
    }
    // Anything after the host must be ":" and at least one digit, so "localhost:" and "[::1]x" are
    // refused.
    if (!rest.empty() && !(rest.front() == ':' && all_digits(rest.substr(1)))) return false;
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

}  // namespace

std::vector<std::string_view> split_request_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        if (lf == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        std::string_view line = text.substr(0, lf);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(lf + 1);
    }
    return lines;
}

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // i + 2 < size requires both hex digits to lie inside the text: "%41" becomes "A", while a
        // trailing "%4" stays literal.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            bytes.push_back(
                static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    // Decoding is all or nothing: "%FF" alone is not UTF-8, so the whole input comes back
    // undecoded, still the three characters "%FF".
    if (!is_valid_utf8(bytes)) return std::string(text);
    return bytes;
}

// Only lines starting with the four bytes "GET " are looked at. The first such line without a
// target ends the search; a target without "?" passes on to the next line. Pairs are split at
// "&"; a pair without "=" is skipped; the value runs from the first "=" to the next "=" or the
// end; the key is compared before decoding.
std::optional<std::string> get_query_param(std::string_view request_text, std::string_view name) {
    for (std::string_view line : split_request_lines(request_text)) {
        if (line.size() < 4 || !line.starts_with("GET ")) continue;
        const auto tokens = split_unicode_whitespace(line);
        if (tokens.size() < 2) return std::nullopt;
        const std::string_view target = tokens[1];
        const auto question = target.find('?');
        if (question == std::string_view::npos) continue;
        std::string_view query = target.substr(question + 1);
        while (true) {
            const auto amp = query.find('&');
            const std::string_view pair = query.substr(0, amp);
            const auto equals = pair.find('=');
            if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
                std::string_view value = pair.substr(equals + 1);
                // "?q=a=b" yields "a", because the value stops at the second "=". "?q=" yields an
                // empty string rather than nullopt.
                value = value.substr(0, value.find('='));
                return percent_decode(value);
            }
            if (amp == std::string_view::npos) break;
            query.remove_prefix(amp + 1);
        }
    }
    return std::nullopt;
}

// For "GET / HTTP/1.1\r\n\r\n", the first LF at 15 moves line_start to 16, and the line "\r" then
// ends the head, returning 18. On npos, line_start stays at the incomplete line's start.
std::size_t find_head_end(std::string_view bytes, std::size_t& line_start) {
    while (true) {
        const auto lf = bytes.find('\n', line_start);
        if (lf == std::string_view::npos) return std::string_view::npos;
        const std::string_view line = bytes.substr(line_start, lf - line_start);
        line_start = lf + 1;
        if (line.empty() || line == "\r") return lf + 1;
    }
}

bool head_announces_body(std::string_view head) {
    const auto lines = split_request_lines(head);
    for (std::size_t i = 1; i < lines.size() && !lines[i].empty(); ++i) {
        const auto colon = lines[i].find(':');
        if (colon == std::string_view::npos) continue;
        const std::string name = ascii_lower(lines[i].substr(0, colon));
        // Any Transfer-Encoding counts, whatever its value. A Content-Length counts unless its
        // trimmed value is exactly "0", so "00" or a non-number also announces a body.
        if (name == "transfer-encoding") return true;
        if (name == "content-length" && trim_blanks(lines[i].substr(colon + 1)) != "0") return true;
    }
    return false;
}

bool has_malformed_header_line(const std::vector<std::string_view>& lines) {
    for (std::size_t i = 1; i < lines.size() && !lines[i].empty(); ++i) {
        const std::string_view line = lines[i];
        // This is tested before the colon search, so a folded line is refused even when it has no
        // colon.
        if (line.front() == ' ' || line.front() == '\t') return true;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, colon);
        if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_byte)) return true;
        const std::string_view value = line.substr(colon + 1);
        if (std::any_of(value.begin(), value.end(), is_control_byte)) return true;
    }
    return false;
}

bool request_host_is_loopback(const std::vector<std::string_view>& lines) {
    std::size_t hosts = 0;
    for (std::size_t i = 1; i < lines.size() && !lines[i].empty(); ++i) {
        const std::string_view line = lines[i];
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // The name is lowered but not trimmed, so "Host :" is not seen as Host here; route_request
        // has already refused such a line through has_malformed_header_line.
        if (ascii_lower(line.substr(0, colon)) != "host") continue;
        if (++hosts > 1 || !host_value_is_loopback(line.substr(colon + 1))) return false;
    }
    // No Host line at all fails too, since the count must end at exactly one.
    return hosts == 1;
}

}  // namespace quillark
