#pragma once
// The reply of a data route in two steps: the records are read while the caller holds the
// database lock, the reply bytes are built and written after it has released it, so neither
// JSON building nor a slow reader ever holds up the rest of the application.
#include <string>
#include <variant>
#include <vector>

#include "database/database.hpp"
#include "http_api/routes.hpp"

namespace quillark {

// What a data route read: a finished reply (404, 500) or the records to send.
using RouteData = std::variant<std::string, std::vector<Prompt>, std::vector<std::string>,
                               std::vector<Category>, Prompt>;

// The database step, under the lock.
RouteData read_route_data(Database& db, const RoutedRequest& request);

// The reply bytes for what read_route_data returned; needs no database.
std::string render_route_data(RouteData data);

// Both steps at once. The full reply bytes for routes search, tags, categories, category_prompts,
// tag_prompts and one_prompt: 200 with the envelope, 404 "Prompt not found", or 500 "Database
// error: …" (a prompt whose origin is not readable as an integer: "Database error: Missing
// origin").
std::string build_data_reply(Database& db, const RoutedRequest& request);

}  // namespace quillark
