#include "platform/http/http_client.hpp"

#include <curl/curl.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/http/charset.hpp"
#include "platform/http/reason_phrase.hpp"

namespace quillark {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::string_view trim_line(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' ||
                             text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The scheme of an absolute URL, lower-cased; "" when the text does not start with one.
std::string url_scheme(std::string_view url) {
    std::size_t colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) return "";
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool allowed =
            letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!allowed) return "";
        scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return scheme;
}

// "user:secret" of "https://user:secret@host/..."; "" when the URL carries none.
std::string url_user_info(std::string_view url) {
    std::size_t start = url.find("://");
    if (start == std::string_view::npos) return "";
    start += 3;
    std::size_t end = url.find_first_of("/?#", start);
    std::string_view authority =
        url.substr(start, end == std::string_view::npos ? end : end - start);
    std::size_t at = authority.rfind('@');
    return at == std::string_view::npos ? "" : std::string(authority.substr(0, at));
}

void erase_all(std::string& text, const std::string& secret) {
    if (secret.empty()) return;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
        text.replace(at, secret.size(), "***");
        at += 3;
    }
}

// Credentials in a URL must not travel on in an error text shown to the user or logged.
std::string scrub(std::string message, std::string_view url) {
    const std::string user_info = url_user_info(url);
    erase_all(message, user_info);
    std::size_t colon = user_info.find(':');
    if (colon != std::string::npos) erase_all(message, user_info.substr(colon + 1));
    return message;
}

// A header value with CR, LF or another control character would let the value start a header
// of its own (keys come from the user's settings), so it is refused, not sent.
bool header_value_allowed(std::string_view value) {
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Exchange {
    std::string body;
    std::string content_type;
    int status = 0;
    bool head_done = false;  // the final (non-1xx) reply head has arrived
    std::size_t max_body_bytes = 0;
    bool body_over_limit = false;
    const std::atomic<bool>* abort = nullptr;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    if (starts_with_ignoring_case(line, "http/")) {
        // A new status line: an interim 1xx head is followed by the real one.
        exchange.content_type.clear();
        exchange.head_done = false;
        std::size_t space = line.find(' ');
        exchange.status = 0;
        if (space != std::string_view::npos) {
            for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9';
                 ++i) {
                exchange.status = exchange.status * 10 + (line[i] - '0');
            }
        }
    } else if (line == "\r\n" || line == "\n") {
        if (exchange.status >= 200) exchange.head_done = true;
    } else if (starts_with_ignoring_case(line, "content-type:")) {
        exchange.content_type = std::string(trim_line(line.substr(13)));
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    const std::size_t room = exchange.max_body_bytes - exchange.body.size();
    if (length > room) {
        // Keep what fits and stop the transfer here: returning less than given aborts it.
        exchange.body.append(data, room);
        exchange.body_over_limit = true;
        return 0;
    }
    exchange.body.append(data, length);
    return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& exchange = *static_cast<Exchange*>(user);
    return exchange.abort && exchange.abort->load() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

Result<HttpResponse> perform_post(const HttpRequest& request, const std::atomic<bool>* abort) {
    const std::string scheme = url_scheme(request.url);
    if (scheme.empty()) return make_error("relative URL without a base");
    if (scheme != "http" && scheme != "https") {
        return make_error("URL scheme is not allowed: " + scheme);
    }
    for (const HttpHeader& header : request.headers) {
        if (!header_value_allowed(header.value)) {
            return make_error("failed to parse header value: the value of " + header.name +
                              " holds a control character");
        }
    }
    // 0 is a limit that has already passed; libcurl would read it as "no limit".
    if (request.timeout_seconds == 0) {
        return make_error(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
    }

    init_curl_once();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) return make_error("failed to create an HTTP client");
    CURL* curl = handle.get();

    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    auto add_header = [&headers](const std::string& line) {
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (next) {
            static_cast<void>(headers.release());
            headers.reset(next);
        }
        return next != nullptr;
    };
    for (const HttpHeader& header : request.headers) {
        // "Name;" is libcurl's way of sending a header whose value is empty.
        if (!add_header(header.value.empty() ? header.name + ";"
                                             : header.name + ": " + header.value)) {
            return make_error("out of memory");
        }
    }
    // A body above 1 KiB would otherwise wait for a "100 Continue" many servers never send.
    if (!add_header("Expect:")) return make_error("out of memory");

    Exchange exchange;
    exchange.abort = abort;
    exchange.max_body_bytes = request.max_body_bytes;
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Only the two web schemes, and no redirect: a key must never be carried to another host.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);

    if (request.timeout_seconds > 0) {
        const long limit_ms = static_cast<long>(request.timeout_seconds) * 1000L;
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limit_ms);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limit_ms);
    } else {
        // A negative count read as unsigned is a limit beyond any real wait; libcurl caps its
        // own connect limit at its largest value.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 0L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
    }

    // libcurl reads the lower-case http_proxy only (a CGI precaution); a desktop program has
    // no such hazard and users set the upper-case name as often as the other.
    if (scheme == "http") {
        const char* lower = std::getenv("http_proxy");
        const char* upper = std::getenv("HTTP_PROXY");
        if ((lower == nullptr || *lower == '\0') && upper != nullptr && *upper != '\0') {
            curl_easy_setopt(curl, CURLOPT_PROXY, upper);
        }
    }

    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        std::string message = error_buffer[0] != '\0' ? std::string(error_buffer)
                                                      : std::string(curl_easy_strerror(code));
        message = scrub(std::move(message), request.url);
        if (exchange.body_over_limit) {
            message = "the reply body is longer than " + std::to_string(request.max_body_bytes) +
                      " bytes; reading stopped there";
        }
        if (!exchange.head_done) return make_error(std::move(message));
        HttpResponse partial;
        partial.status = exchange.status;
        partial.content_type = std::move(exchange.content_type);
        partial.body = std::move(exchange.body);
        partial.body_error = std::move(message);
        partial.body_over_limit = exchange.body_over_limit;
        return partial;
    }
    if (!exchange.head_done) return make_error("no reply head was received");

    HttpResponse response;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = status != 0 ? static_cast<int>(status) : exchange.status;
    response.content_type = std::move(exchange.content_type);
    response.body = std::move(exchange.body);
    return response;
}

std::string status_text(int status) {
    std::string text = std::to_string(status);
    text.push_back(' ');
    auto phrase = standard_reason_phrase(status);
    text.append(phrase ? *phrase : std::string_view("<unknown status code>"));
    return text;
}

std::string response_text(const HttpResponse& response) {
    if (response.body_error) return "";
    return decode_to_utf8(response.body, content_type_charset(response.content_type));
}

std::string response_text_prefix(const HttpResponse& response, std::size_t max_bytes) {
    const std::string_view body = std::string_view(response.body).substr(0, max_bytes);
    return decode_to_utf8(body, content_type_charset(response.content_type));
}

}  // namespace quillark
