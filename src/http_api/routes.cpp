/*
 * route_request checks in a fixed order. A request line with fewer than two tokens, or a malformed
 * header line, gives bad_request; then a Host that is not loopback gives forbidden; then any
 * method but GET gives not_found. Only after that does route_target read the target, so a bad
 * header gets 400 even when its Host is also wrong. Beyond matching, routing only parses ids and
 * percent-decodes tags.
 */
#include "http_api/routes.hpp"

#include "common/decimal.hpp"
#include "http_api/request_text.hpp"
#include "http_api/utf8_text.hpp"

namespace quillark {
namespace {

RoutedRequest with_id(ApiRoute route, std::string_view rest) {
    // Whatever parse_i64 does not accept turns the whole request into bad_request, not not_found.
    const auto id = parse_i64(rest);
    if (!id) return {ApiRoute::bad_request, 0, {}};
    return {route, *id, {}};
}

// The table is tested in order on the whole target, query included; the first test that holds
// decides even when its parameter then turns out bad (so "/prompts/searchable" searches).
RoutedRequest route_target(std::string_view request_text, std::string_view target) {
    if (target == "/") return {ApiRoute::welcome, 0, {}};
    // The target still holds its query, so "/prompts/search?q=x" matches here, and the search text
    // comes from the request's "q" parameter; without one, the search is empty.
    if (target.starts_with("/prompts/search")) {
        return {ApiRoute::search, 0, get_query_param(request_text, "q").value_or("")};
    }
    if (target == "/tags") return {ApiRoute::tags, 0, {}};
    if (target == "/categories") return {ApiRoute::categories, 0, {}};
    constexpr std::string_view kCategory = "/prompts/category/";
    constexpr std::string_view kTag = "/prompts/tag/";
    constexpr std::string_view kPrompt = "/prompts/";
    if (target.starts_with(kCategory)) {
        return with_id(ApiRoute::category_prompts, target.substr(kCategory.size()));
    }
    if (target.starts_with(kTag)) {
        const std::string_view rest = target.substr(kTag.size());
        // "/prompts/tag/" with nothing after it is bad_request instead of falling through to the
        // "/prompts/" test, which would read "tag/" as an id.
        if (rest.empty()) return {ApiRoute::bad_request, 0, {}};
        return {ApiRoute::tag_prompts, 0, percent_decode(rest)};
    }
    // Any other "/prompts/…" target reaches this test, so "/prompts/tag" without a trailing slash
    // is parsed as the id "tag".
    if (target.starts_with(kPrompt))
        return with_id(ApiRoute::one_prompt, target.substr(kPrompt.size()));
    return {ApiRoute::not_found, 0, {}};
}

}  // namespace

RoutedRequest route_request(std::string_view request_text) {
    const auto lines = split_request_lines(request_text);
    const auto tokens =
        lines.empty() ? std::vector<std::string_view>{} : split_unicode_whitespace(lines.front());
    if (tokens.size() < 2 || has_malformed_header_line(lines)) {
        return {ApiRoute::bad_request, 0, {}};
    }
    if (!request_host_is_loopback(lines)) return {ApiRoute::forbidden, 0, {}};
    if (tokens[0] != "GET") return {ApiRoute::not_found, 0, {}};
    return route_target(request_text, tokens[1]);
}

}  // namespace quillark
