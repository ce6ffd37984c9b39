/*
 * Turns a routed data request into reply bytes in two steps. read_route_data runs one Database
 * query per route and packs either the records or a finished error reply into a RouteData variant.
 * render_route_data later visits that variant with Renderer to build the JSON response without
 * touching the database. Database failures become 500 replies carrying the error text.
 */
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

// A failed read becomes a finished 500 reply; otherwise the records are moved out into the
// matching RouteData alternative.
template <class T>
RouteData list_or_error(Result<T> result) {
    if (!result) return database_error(result.error());
    return std::move(result).value();
}

// The answer is the front row of the prompt's origin family, not necessarily the row found by id.
// A read error gives 500, and an id with no row gives 404.
RouteData one_prompt_data(Database& db, std::int64_t id) {
    auto found = db.get_prompt(id);
    if (!found) return RouteData(database_error(found.error()));
    if (!found->has_value()) return RouteData(error_response(404, "Prompt not found"));
    const Prompt& prompt = **found;
    // A stored origin that is not an integer (1.5, 'abc') leaves the family unknown; the peer is
    // told so instead of being left with a closed connection.
    if (!prompt.origin) return RouteData(database_error("Missing origin"));
    auto versions = db.get_prompt_versions(*prompt.origin);
    if (!versions) return RouteData(database_error(versions.error()));
    // The family always holds the requested row while this process alone writes the file; if
    // another program emptied it between the two reads, answer an error instead of guessing.
    if (versions->empty()) return RouteData(database_error("Missing origin"));
    return RouteData(std::move(versions->front()));
}

// Has one overload per RouteData alternative: a finished reply passes through unchanged, and
// records are wrapped in the envelope and sent as a JSON response.
struct Renderer {
    std::string operator()(std::string reply) const { return reply; }
    std::string operator()(const std::vector<Prompt>& prompts) const {
        return json_response(api_envelope(prompts_value(prompts)));
    }
    std::string operator()(const std::vector<std::string>& tags) const {
        return json_response(api_envelope(nlohmann::json(tags)));
    }
    std::string operator()(const std::vector<Category>& categories) const {
        return json_response(api_envelope(categories_value(categories)));
    }
    std::string operator()(const Prompt& prompt) const {
        return json_response(api_envelope(prompt_to_json_value(prompt)));
    }
};

}  // namespace

// Any route other than the six data routes gets a finished 404 here.
RouteData read_route_data(Database& db, const RoutedRequest& request) {
    switch (request.route) {
        case ApiRoute::search:
            return list_or_error(db.search_prompts(request.text));
        case ApiRoute::tags:
            return list_or_error(db.get_all_tags());
        case ApiRoute::categories:
            return list_or_error(db.get_categories());
        case ApiRoute::category_prompts:
            return list_or_error(db.get_prompts_by_category(request.id));
        case ApiRoute::tag_prompts:
            return list_or_error(db.get_prompts_by_tag(request.text));
        case ApiRoute::one_prompt:
            return one_prompt_data(db, request.id);
        default:
            return RouteData(error_response(404, "Not Found"));
    }
}

// Takes the variant by value, so the visit can move a finished reply string out instead of copying
// it.
std::string render_route_data(RouteData data) {
    return std::visit(Renderer{}, std::move(data));
}

std::string build_data_reply(Database& db, const RoutedRequest& request) {
    return render_route_data(read_route_data(db, request));
}

}  // namespace quillark
