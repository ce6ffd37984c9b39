#include "http_api/data_replies.hpp"

#include "database/records_json.hpp"
#include "http_api/replies.hpp"

namespace quillark {
namespace {

std::string database_error(const std::string& text) {
    return error_response(500, "Database error: " + text);
}

nlohmann::json prompts_value(const std::vector<Prompt>& prompts) {
    nlohmann::json list = nlohmann::json::array();
    for (const Prompt& prompt : prompts) list.push_back(prompt_to_json_value(prompt));
    return list;
}

nlohmann::json categories_value(const std::vector<Category>& categories) {
    nlohmann::json list = nlohmann::json::array();
    for (const Category& category : categories) list.push_back(category_to_json_value(category));
    return list;
}

template <class T, class ToValue>
std::string list_reply(const Result<T>& result, ToValue to_value) {
    if (!result) return database_error(result.error());
    return json_response(api_envelope(to_value(*result)));
}

Result<std::string> one_prompt_reply(Database& db, std::int64_t id) {
    auto found = db.get_prompt(id);
    if (!found) return database_error(found.error());
    if (!found->has_value()) return error_response(404, "Prompt not found");
    const Prompt& prompt = **found;
    if (!prompt.origin) return make_error("Missing origin");
    auto versions = db.get_prompt_versions(*prompt.origin);
    if (!versions) return database_error(versions.error());
    // The family always holds the requested row while this process alone writes the file; if
    // another program emptied it between the two reads, answer an error instead of guessing.
    if (versions->empty()) return database_error("Missing origin");
    return json_response(api_envelope(prompt_to_json_value(versions->front())));
}

}  // namespace

Result<std::string> build_data_reply(Database& db, const RoutedRequest& request) {
    switch (request.route) {
        case ApiRoute::search:
            return list_reply(db.search_prompts(request.text), prompts_value);
        case ApiRoute::tags:
            return list_reply(db.get_all_tags(), [](const std::vector<std::string>& tags) {
                return nlohmann::json(tags);
            });
        case ApiRoute::categories:
            return list_reply(db.get_categories(), categories_value);
        case ApiRoute::category_prompts:
            return list_reply(db.get_prompts_by_category(request.id), prompts_value);
        case ApiRoute::tag_prompts:
            return list_reply(db.get_prompts_by_tag(request.text), prompts_value);
        case ApiRoute::one_prompt:
            return one_prompt_reply(db, request.id);
        default:
            return error_response(404, "Not Found");
    }
}

}  // namespace quillark
