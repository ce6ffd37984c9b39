#pragma once
// Which reply a request gets, decided from its text alone (no database, no socket).
#include <cstdint>
#include <string>
#include <string_view>

namespace quillark {

enum class ApiRoute {
    welcome,           // "/"
    search,            // "/prompts/search…", text = the search text
    tags,              // "/tags"
    categories,        // "/categories"
    category_prompts,  // "/prompts/category/{id}", id
    tag_prompts,       // "/prompts/tag/{tag}", text = the decoded tag
    one_prompt,        // "/prompts/{id}", id
    bad_request,       // 400 "Bad Request" (also: a malformed header line)
    forbidden,         // 403 "Forbidden": not exactly one Host, or one that is not loopback
    not_found,         // 404 "Not Found": another method, or no route
};

struct RoutedRequest {
    ApiRoute route = ApiRoute::not_found;
    std::int64_t id = 0;
    std::string text;
};

// `request_text` is the decoded request head (valid UTF-8), read whole.
RoutedRequest route_request(std::string_view request_text);

}  // namespace quillark
