#pragma once
// The reply of a data route, built while the caller holds the database lock. Only the building
// happens under the lock; the caller writes the bytes after releasing it, so a slow reader never
// holds up the rest of the application.
#include <string>

#include "common/result.hpp"
#include "database/database.hpp"
#include "http_api/routes.hpp"

namespace quillark {

// The full reply bytes for routes search, tags, categories, category_prompts, tag_prompts and
// one_prompt: 200 with the envelope, 404 "Prompt not found", or 500 "Database error: …". Fails
// only with "Missing origin" when the requested prompt has no readable origin; the connection
// then gets no reply.
Result<std::string> build_data_reply(Database& db, const RoutedRequest& request);

}  // namespace quillark
