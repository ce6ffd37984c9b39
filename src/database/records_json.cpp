#include "database/records_json.hpp"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "json/json_fields.hpp"
#include "json/json_writer.hpp"

namespace quillark {
namespace {

using Json = nlohmann::json;

// ---- Reading -----------------------------------------------------------------------------

constexpr json::Field<Prompt> kPromptFields[] = {
    json::field<&Prompt::id>("id"),
    json::field<&Prompt::name>("name"),
    json::field<&Prompt::description>("description"),
    json::field<&Prompt::content>("content"),
    json::field<&Prompt::category>("category"),
    json::field<&Prompt::tags>("tags"),
    json::field<&Prompt::variables>("variables"),
    json::field<&Prompt::default_values>("default_values"),
    json::field<&Prompt::score>("score"),
    json::field<&Prompt::timeout>("timeout"),
    json::field<&Prompt::version>("version"),
    json::field<&Prompt::origin>("origin"),
    json::field<&Prompt::created_at>("created_at"),
    json::field<&Prompt::updated_at>("updated_at"),
};

constexpr json::Field<Category> kCategoryFields[] = {
    json::field<&Category::id>("id"),
    json::field<&Category::name>("name"),
    json::field<&Category::color>("color"),
    json::field<&Category::ord>("ord"),
    json::field<&Category::created_at>("created_at"),
};

constexpr json::Field<ModelBackend> kModelBackendFields[] = {
    json::field<&ModelBackend::id>("id"),
    json::field<&ModelBackend::name>("name"),
    json::field<&ModelBackend::provider>("provider"),
    json::field<&ModelBackend::category>("category"),
    json::field<&ModelBackend::base_url>("base_url"),
    json::field<&ModelBackend::api_key>("api_key"),
    json::field<&ModelBackend::model>("model"),
    json::field<&ModelBackend::api_type>("api_type"),
    json::field<&ModelBackend::max_tokens>("max_tokens"),
    json::field<&ModelBackend::temperature>("temperature"),
    json::field<&ModelBackend::timeout>("timeout"),
    json::field<&ModelBackend::is_active>("is_active"),
    json::field<&ModelBackend::created_at>("created_at"),
    json::field<&ModelBackend::updated_at>("updated_at"),
};

template <class Int>
Json optional_number(const std::optional<Int>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json optional_text(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json string_map_value(const StringMap& map) {
    Json object = Json::object();
    for (const auto& [key, value] : map) object[key] = value;
    return object;
}

}  // namespace

Result<Prompt> prompt_from_json(const nlohmann::json& value) {
    return json::read_record(value, json::RecordFields<Prompt>{"Prompt", kPromptFields});
}

Result<Category> category_from_json(const nlohmann::json& value) {
    return json::read_record(value, json::RecordFields<Category>{"Category", kCategoryFields});
}

Result<ModelBackend> model_backend_from_json(const nlohmann::json& value) {
    return json::read_record(value,
                             json::RecordFields<ModelBackend>{"ModelBackend", kModelBackendFields});
}

void write_json(std::string& out, const Prompt& p) {
    json::ObjectWriter w(out);
    w.field("id", p.id);
    w.field("name", p.name);
    w.field("description", p.description);
    w.field("content", p.content);
    w.field("category", p.category);
    w.field("tags", p.tags);
    w.field("variables", p.variables);
    w.field("default_values", p.default_values);
    w.field("score", p.score);
    w.field("timeout", p.timeout);
    w.field("version", p.version);
    w.field("origin", p.origin);
    w.field("created_at", p.created_at);
    w.field("updated_at", p.updated_at);
}

void write_json(std::string& out, const Category& c) {
    json::ObjectWriter w(out);
    w.field("id", c.id);
    w.field("name", c.name);
    w.field("color", c.color);
    w.field("ord", c.ord);
    w.field("created_at", c.created_at);
}

void write_json(std::string& out, const ModelBackend& b) {
    json::ObjectWriter w(out);
    w.field("id", b.id);
    w.field("name", b.name);
    w.field("provider", b.provider);
    w.field("category", b.category);
    w.field("base_url", b.base_url);
    w.field("api_key", b.api_key);
    w.field("model", b.model);
    w.field("api_type", b.api_type);
    w.field("max_tokens", b.max_tokens);
    w.field("temperature", b.temperature);
    w.field("timeout", b.timeout);
    w.field("is_active", b.is_active);
    w.field("created_at", b.created_at);
    w.field("updated_at", b.updated_at);
}

void write_json(std::string& out, const Setting& s) {
    json::ObjectWriter w(out);
    w.field("id", s.id);
    w.field("key", s.key);
    w.field("value", s.value);
    w.field("description", s.description);
    w.field("created_at", s.created_at);
    w.field("updated_at", s.updated_at);
}

void write_json(std::string& out, const std::vector<Prompt>& prompts) {
    // One allocation for a large library instead of a chain of doublings.
    std::size_t estimate = 2;
    for (const auto& p : prompts) {
        estimate +=
            320 + p.name.size() + p.content.size() + (p.description ? p.description->size() : 0);
    }
    out.reserve(out.size() + estimate);
    out += '[';
    for (std::size_t i = 0; i < prompts.size(); ++i) {
        if (i > 0) out += ',';
        write_json(out, prompts[i]);
    }
    out += ']';
}

nlohmann::json prompt_to_json_value(const Prompt& p) {
    Json object = Json::object();
    object["id"] = optional_number(p.id);
    object["name"] = p.name;
    object["description"] = optional_text(p.description);
    object["content"] = p.content;
    object["category"] = optional_number(p.category);
    object["tags"] = p.tags;
    object["variables"] = string_map_value(p.variables);
    object["default_values"] = string_map_value(p.default_values);
    object["score"] = (p.score && std::isfinite(*p.score)) ? Json(*p.score) : Json(nullptr);
    object["timeout"] = optional_number(p.timeout);
    object["version"] = optional_number(p.version);
    object["origin"] = optional_number(p.origin);
    object["created_at"] = optional_text(p.created_at);
    object["updated_at"] = optional_text(p.updated_at);
    return object;
}

nlohmann::json category_to_json_value(const Category& c) {
    Json object = Json::object();
    object["id"] = optional_number(c.id);
    object["name"] = c.name;
    object["color"] = c.color;
    object["ord"] = optional_number(c.ord);
    object["created_at"] = optional_text(c.created_at);
    return object;
}

}  // namespace quillark
