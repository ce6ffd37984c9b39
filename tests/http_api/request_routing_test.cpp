// The request reader as pure functions: what a request text turns into, before any socket or
// database is involved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http_api/request_text.hpp"
#include "http_api/routes.hpp"
#include "http_api/utf8_text.hpp"

namespace quillark {
namespace {

using namespace std::string_literals;

struct RouteCase {
    RouteCase(std::string r, ApiRoute expected, std::int64_t i = 0, std::string t = {})
        : request(std::move(r)), route(expected), id(i), text(std::move(t)) {}
    std::string request;  // the request text as it is read (already decoded)
    ApiRoute route;
    std::int64_t id;
    std::string text;
};

void PrintTo(const RouteCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.request);
}

// A request line with the one loopback Host every served request needs.
std::string with_host(const std::string& request_line) {
    return request_line + "\r\nHost: 127.0.0.1\r\n\r\n";
}

std::string get(const std::string& target) {
    return with_host("GET " + target + " HTTP/1.1");
}

class RouteTable : public testing::TestWithParam<RouteCase> {};

TEST_P(RouteTable, EachRequestTextGetsItsRoute) {
    const RouteCase& c = GetParam();
    const RoutedRequest routed = route_request(c.request);
    EXPECT_EQ(routed.route, c.route);
    if (c.route == ApiRoute::one_prompt || c.route == ApiRoute::category_prompts) {
        EXPECT_EQ(routed.id, c.id);
    }
    if (c.route == ApiRoute::search || c.route == ApiRoute::tag_prompts) {
        EXPECT_EQ(routed.text, c.text);
    }
}

const RouteCase kRouteCases[] = {
    // Request line and method.
    {get("/"), ApiRoute::welcome},
    {with_host("GET /tags"), ApiRoute::tags},
    {with_host("GET\t/tags   HTTP/1.1"), ApiRoute::tags},
    {with_host("GET\xE3\x80\x80/tags\xC2\xA0HTTP/1.1"), ApiRoute::tags},  // U+3000, U+00A0 split
    {"\r\nGET / HTTP/1.1\r\n", ApiRoute::bad_request},
    {"", ApiRoute::bad_request},
    {"GET\r\n/tags\r\n", ApiRoute::bad_request},
    {"GET", ApiRoute::bad_request},
    {with_host("POST /tags HTTP/1.1"), ApiRoute::not_found},
    {with_host("HEAD / HTTP/1.1"), ApiRoute::not_found},
    {with_host("get /tags HTTP/1.1"), ApiRoute::not_found},
    // Exact routes.
    {get("/?x=1"), ApiRoute::not_found},
    {get("/tags/"), ApiRoute::not_found},
    {get("/tags?x=1"), ApiRoute::not_found},
    {get("/categories"), ApiRoute::categories},
    {get("/categories/"), ApiRoute::not_found},
    {get("/prompts"), ApiRoute::not_found},
    {get("/Tags"), ApiRoute::not_found},
    // Search and its query.
    {get("/prompts/search"), ApiRoute::search, 0, ""},
    {get("/prompts/search?q="), ApiRoute::search, 0, ""},
    {get("/prompts/search?x=1"), ApiRoute::search, 0, ""},
    {get("/prompts/searchable?q=a"), ApiRoute::search, 0, "a"},
    {get("/prompts/search?x=1&q=abc"), ApiRoute::search, 0, "abc"},
    {get("/prompts/search?q=a%20b"), ApiRoute::search, 0, "a b"},
    {get("/prompts/search?q=a+b"), ApiRoute::search, 0, "a+b"},
    {get("/prompts/search?q=%E4%B8%AD"), ApiRoute::search, 0, "\xE4\xB8\xAD"},
    {get("/prompts/search?q"), ApiRoute::search, 0, ""},
    {get("/prompts/search?q=100%"), ApiRoute::search, 0, "100%"},
    {get("/prompts/search?q=a=b"), ApiRoute::search, 0, "a"},
    {get("/prompts/search?Q=a&q=b&q=c"), ApiRoute::search, 0, "b"},
    {get("/prompts/search?&&q=z&"), ApiRoute::search, 0, "z"},
    {get("/prompts/search?q=%ff"), ApiRoute::search, 0, "%ff"},
    {with_host("GET\t/prompts/search?q=abc HTTP/1.1"), ApiRoute::search, 0, ""},
    // Category ids.
    {get("/prompts/category/3"), ApiRoute::category_prompts, 3},
    {get("/prompts/category/-1"), ApiRoute::category_prompts, -1},
    {get("/prompts/category/"), ApiRoute::bad_request},
    {get("/prompts/category/abc"), ApiRoute::bad_request},
    {get("/prompts/category/3?x=1"), ApiRoute::bad_request},
    // Tags.
    {get("/prompts/tag/"), ApiRoute::bad_request},
    {get("/prompts/tag/work"), ApiRoute::tag_prompts, 0, "work"},
    {get("/prompts/tag/%E5%B7%A5%E4%BD%9C"), ApiRoute::tag_prompts, 0, "\xE5\xB7\xA5\xE4\xBD\x9C"},
    {get("/prompts/tag/%FF"), ApiRoute::tag_prompts, 0, "%FF"},
    {get("/prompts/tag/a%2"), ApiRoute::tag_prompts, 0, "a%2"},
    {get("/prompts/tag/a?x=1"), ApiRoute::tag_prompts, 0, "a?x=1"},
    {get("/prompts/tag/\xEF\xBF\xBD"), ApiRoute::tag_prompts, 0, "\xEF\xBF\xBD"},
    // One prompt.
    {get("/prompts/"), ApiRoute::bad_request},
    {get("/prompts/12"), ApiRoute::one_prompt, 12},
    {get("/prompts/+12"), ApiRoute::one_prompt, 12},
    {get("/prompts/012"), ApiRoute::one_prompt, 12},
    {get("/prompts/-5"), ApiRoute::one_prompt, -5},
    {get("/prompts/9223372036854775807"), ApiRoute::one_prompt, 9223372036854775807},
    {get("/prompts/-9223372036854775808"), ApiRoute::one_prompt, INT64_MIN},
    {get("/prompts/9223372036854775808"), ApiRoute::bad_request},
    {get("/prompts/-9223372036854775809"), ApiRoute::bad_request},
    {get("/prompts/12/versions"), ApiRoute::bad_request},
    {get("/prompts/categoryX"), ApiRoute::bad_request},
    {get("/prompts/+"), ApiRoute::bad_request},
    {get("/prompts/1 2"), ApiRoute::one_prompt, 1},
    // Host: exactly one, naming a loopback host (any port), its name in any letter case.
    {"GET /tags HTTP/1.1\r\nHost: 127.0.0.1:30017\r\n\r\n", ApiRoute::tags},
    {"GET /tags HTTP/1.1\r\nhost: LOCALHOST\r\n\r\n", ApiRoute::tags},
    {"GET /tags HTTP/1.1\r\nHOST: localhost:30017\r\n\r\n", ApiRoute::tags},
    {"GET /tags HTTP/1.0\r\nhOsT:\t[::1]:8080 \r\n\r\n", ApiRoute::tags},
    {"GET /tags HTTP/1.1\nX-Other: 1\nHost: 127.0.0.1\n\n", ApiRoute::tags},
    {"GET /tags HTTP/1.1\r\nHost: evil.example:30017\r\n\r\n", ApiRoute::forbidden},
    {"GET /tags HTTP/1.1\r\nhost: evil.example\r\n\r\n", ApiRoute::forbidden},
    {"GET /tags HTTP/1.1\r\nHOST: evil.example\r\n\r\n", ApiRoute::forbidden},
    {"GET /tags HTTP/1.1\r\nhOsT: rebind.evil.example:30017\r\n\r\n", ApiRoute::forbidden},
    {"GET /tags HTTP/1.1\r\nHost: localhost.evil.example\r\n\r\n", ApiRoute::forbidden},
    {"GET /tags HTTP/1.1\r\nHost: 127.0.0.1:80x\r\n\r\n", ApiRoute::forbidden},
    {"GET /tags HTTP/1.1\r\nHost: \r\n\r\n", ApiRoute::forbidden},
    {"POST /tags HTTP/1.1\r\nHost: evil\r\n\r\n", ApiRoute::forbidden},
    // None, or two (even two loopback ones), is refused, in HTTP/1.1 and 1.0 alike.
    {"GET /tags HTTP/1.1\r\n\r\n", ApiRoute::forbidden},
    {"GET /tags HTTP/1.0\r\n\r\n", ApiRoute::forbidden},
    {"GET /tags HTTP/1.1\r\nX-Host: 127.0.0.1\r\nHosts: 127.0.0.1\r\n\r\n", ApiRoute::forbidden},
    {"GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil\r\n\r\n", ApiRoute::forbidden},
    {"GET /tags HTTP/1.1\r\nhost: evil\r\nHost: 127.0.0.1\r\n\r\n", ApiRoute::forbidden},
    {"GET /tags HTTP/1.0\r\nHost: 127.0.0.1\r\nHOST: localhost\r\n\r\n", ApiRoute::forbidden},
    // Only header lines count: a line after the empty one is no second Host, nor the first.
    {"GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nHost: evil\r\n", ApiRoute::tags},
    {"GET /tags HTTP/1.1\r\n\r\nHost: 127.0.0.1\r\n", ApiRoute::forbidden},
    // White space before a header's colon is refused outright (HTTP/1.1), whatever the header;
    // after the colon, and anywhere in a body, it is fine.
    {"GET /tags HTTP/1.1\r\nHost : evil\r\n\r\n", ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\nHost\t: 127.0.0.1\r\n\r\n", ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\n Host: evil\r\n\r\n", ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\nX-Note : 1\r\nHost: 127.0.0.1\r\n\r\n", ApiRoute::bad_request},
    {"POST /tags HTTP/1.1\r\nHost : x\r\n\r\n", ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\nX-Note: a : b\r\nHost:127.0.0.1\r\n\r\n", ApiRoute::tags},
    {"GET /tags HTTP/1.1\r\nno colon here\r\nHost: 127.0.0.1\r\n\r\n", ApiRoute::tags},
    {"GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nHost : evil\r\n", ApiRoute::tags},
    // A continuation line (obs-fold) is refused: a reader that joins it to the line before would
    // see another Host than the check.
    {"GET /tags HTTP/1.1\r\nHost: localhost\r\n evil.example\r\n\r\n", ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\nHost: localhost\r\n\tevil.example\r\n\r\n", ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\nHost: localhost\n evil.example\n\n", ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\nX-Note: a\r\n b\r\nHost: 127.0.0.1\r\n\r\n", ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n \r\n\r\n", ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\n\tHost: 127.0.0.1\r\n\r\n", ApiRoute::bad_request},
    // A name holds token bytes only; a value no control byte but the tab. A NUL, a lone CR or
    // another control byte is where readers cut or split a line.
    {"GET /tags HTTP/1.1\r\nHo\0st: 127.0.0.1\r\n\r\n"s, ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\nX-No\0te: 1\r\nHost: 127.0.0.1\r\n\r\n"s, ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\nHost: 127.0.0.1\0.evil.example\r\n\r\n"s, ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\nX-Note: a\0b\r\nHost: 127.0.0.1\r\n\r\n"s, ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Note: \0\r\n\r\n"s, ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\nX-Note: a\x01\r\nHost: 127.0.0.1\r\n\r\n", ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\nX-Note: a\x1f\r\nHost: 127.0.0.1\r\n\r\n", ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\nX-Note: a\x7f\r\nHost: 127.0.0.1\r\n\r\n", ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\nX-Note: a\vb\fc\r\nHost: 127.0.0.1\r\n\r\n", ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\nHost: 127.0.0.1\revil.example\r\n\r\n", ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\nX-Note: a\r\r\nHost: 127.0.0.1\r\n\r\n", ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\nX-N\x7fte: 1\r\nHost: 127.0.0.1\r\n\r\n", ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\nX(Note): 1\r\nHost: 127.0.0.1\r\n\r\n", ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\nX/Note: 1\r\nHost: 127.0.0.1\r\n\r\n", ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\nX-N\xC3\xA9: 1\r\nHost: 127.0.0.1\r\n\r\n", ApiRoute::bad_request},
    {"GET /tags HTTP/1.1\r\n: 1\r\nHost: 127.0.0.1\r\n\r\n", ApiRoute::bad_request},
    // A tab in a value, every token byte in a name, and text beyond ASCII in a value are fine;
    // so is any byte after the head.
    {"GET /tags HTTP/1.1\r\nX-Note: a\tb\t\r\nHost:\t127.0.0.1\t\r\n\r\n", ApiRoute::tags},
    {"GET /tags HTTP/1.1\r\nX-0!#$%&'*+.^_`|~z: 1\r\nHost: 127.0.0.1\r\n\r\n", ApiRoute::tags},
    {"GET /tags HTTP/1.1\r\nX-Note: caf\xC3\xA9 \xEF\xBF\xBD\r\nHost: 127.0.0.1\r\n\r\n",
     ApiRoute::tags},
    {"GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n evil\0\x01\r\n"s, ApiRoute::tags},
};

INSTANTIATE_TEST_SUITE_P(Requests, RouteTable, testing::ValuesIn(kRouteCases));

TEST(QueryParam, ScansLinesBeginningWithGetSpace) {
    // A later "GET " line with a query is used when the first one's target has none.
    EXPECT_EQ(get_query_param("GET /prompts/search HTTP/1.1\r\nGET /x?q=later\r\n", "q"), "later");
    // The first "GET " line without a target ends the scan.
    EXPECT_EQ(get_query_param("GET \r\nGET /x?q=later\r\n", "q"), std::nullopt);
    // Lines that do not begin with "GET " are passed over.
    EXPECT_EQ(get_query_param("POST /a?q=1\r\nGET /b?q=2\r\n", "q"), "2");
    // A line with the query but not the key lets the scan go on.
    EXPECT_EQ(get_query_param("GET /a?x=1\r\nGET /b?q=2\r\n", "q"), "2");
    EXPECT_EQ(get_query_param("GET /a?q=1", "x"), std::nullopt);
}

TEST(RequestLines, SplitAtLineFeedsKeepingLoneCarriageReturns) {
    using Lines = std::vector<std::string_view>;
    EXPECT_EQ(split_request_lines("a\r\nb\nc"), (Lines{"a", "b", "c"}));
    EXPECT_EQ(split_request_lines("a\r\n"), (Lines{"a"}));
    EXPECT_EQ(split_request_lines("\na"), (Lines{"", "a"}));
    EXPECT_EQ(split_request_lines("a\rb\r\r\n"), (Lines{"a\rb\r"}));
    EXPECT_EQ(split_request_lines(""), Lines{});
}

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubpart) {
    struct Case {
        std::string bytes, text;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE4\xB8", "\xEF\xBF\xBD"},  // cut off at the end of the read: one U+FFFD
        {"\xE4\xB8"
         "a",
         "\xEF\xBF\xBD"
         "a"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong: each byte on its own
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace quillark

namespace quillark {
namespace {

TEST(HeadEnd, IsJustPastTheFirstEmptyLineHoweverTheBytesArrive) {
    constexpr auto npos = std::string_view::npos;
    const std::pair<std::string_view, std::size_t> cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", 27},
        {"GET / HTTP/1.1\nHost: a\n\n", 24},
        {"GET / HTTP/1.1\nHost: a\r\n\n", 25},       // mixed line ends
        {"GET / HTTP/1.1\r\n\r\nbody\r\n\r\n", 18},  // a body is not head
        {"\r\nGET / HTTP/1.1\r\n\r\n", 2},           // an empty request line ends it
        {"\n", 1},
        {"GET / HTTP/1.1\r\nHost: a\r\n", npos},    // not ended yet
        {"GET / HTTP/1.1\r\nHost: a\r\n\r", npos},  // its last LF still to come
        {"GET / HTTP/1.1\r\nX: \r\r\n\r\n", 24},    // a line of a lone CR is no end
        {"GET / HTTP/1.1", npos},
        {"", npos},
    };
    for (const auto& [bytes, expected] : cases) {
        std::size_t whole = 0;
        EXPECT_EQ(find_head_end(bytes, whole), expected) << testing::PrintToString(bytes);
        // One byte at a time, as a peer trickling its head sends it.
        std::size_t line_start = 0;
        std::size_t found = npos;
        for (std::size_t n = 1; n <= bytes.size() && found == npos; ++n) {
            found = find_head_end(bytes.substr(0, n), line_start);
        }
        EXPECT_EQ(found, expected) << testing::PrintToString(bytes);
    }
}

TEST(HeadAnnouncesBody, OnlyALengthOrATransferEncodingDoes) {
    const std::pair<std::string, bool> cases[] = {
        {"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n", false},
        {"GET / HTTP/1.1\n\n", false},
        {"GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", false},
        {"POST / HTTP/1.1\r\ncontent-length: 5\r\n\r\n", true},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", true},
    };
    for (const auto& [head, expected] : cases) {
        EXPECT_EQ(head_announces_body(head), expected) << head;
    }
}

}  // namespace
}  // namespace quillark
