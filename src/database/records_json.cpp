#include "database/records_json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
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

// ---- Writing -----------------------------------------------------------------------------

class ObjectWriter {
  public:
    explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
    ~ObjectWriter() { out_ += '}'; }

    std::string& key(std::string_view name) {
        if (!first_) out_ += ',';
        first_ = false;
        out_ += '"';
        out_ += name;  // field names need no escaping
        out_ += "\":";
        return out_;
    }

    void text(std::string_view name, std::string_view value) {
        json::append_string(key(name), value);
    }
    void text(std::string_view name, const std::optional<std::string>& value) {
        if (value) {
            text(name, std::string_view(*value));
        } else {
            key(name) += "null";
        }
    }
    template <class Int>
    void integer(std::string_view name, const std::optional<Int>& value) {
        std::string& out = key(name);
        if (!value) {
            out += "null";
            return;
        }
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, *value).ptr;
        out.append(digits, end);
    }
    void real(std::string_view name, const std::optional<double>& value) {
        if (value) {
            json::append_double(key(name), *value);
        } else {
            key(name) += "null";
        }
    }
    void boolean(std::string_view name, bool value) { key(name) += value ? "true" : "false"; }

  private:
    std::string& out_;
    bool first_ = true;
};

template <class Record, class Write>
void write_list(std::string& out, const std::vector<Record>& list, Write write) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ',';
        write(out, list[i]);
    }
    out += ']';
}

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

void string_list_to_json(std::string& out, const std::vector<std::string>& list) {
    write_list(out, list, [](std::string& o, const std::string& s) { json::append_string(o, s); });
}

void string_map_to_json(std::string& out, const StringMap& map) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!first) out += ',';
        first = false;
        json::append_string(out, key);
        out += ':';
        json::append_string(out, value);
    }
    out += '}';
}

void prompt_to_json(std::string& out, const Prompt& p) {
    ObjectWriter w(out);
    w.integer("id", p.id);
    w.text("name", std::string_view(p.name));
    w.text("description", p.description);
    w.text("content", std::string_view(p.content));
    w.integer("category", p.category);
    string_list_to_json(w.key("tags"), p.tags);
    string_map_to_json(w.key("variables"), p.variables);
    string_map_to_json(w.key("default_values"), p.default_values);
    w.real("score", p.score);
    w.integer("timeout", p.timeout);
    w.integer("version", p.version);
    w.integer("origin", p.origin);
    w.text("created_at", p.created_at);
    w.text("updated_at", p.updated_at);
}

void category_to_json(std::string& out, const Category& c) {
    ObjectWriter w(out);
    w.integer("id", c.id);
    json::append_compact(w.key("name"), c.name);
    w.text("color", std::string_view(c.color));
    w.integer("ord", c.ord);
    w.text("created_at", c.created_at);
}

void model_backend_to_json(std::string& out, const ModelBackend& b) {
    ObjectWriter w(out);
    w.integer("id", b.id);
    w.text("name", std::string_view(b.name));
    w.text("provider", std::string_view(b.provider));
    w.integer("category", b.category);
    w.text("base_url", std::string_view(b.base_url));
    w.text("api_key", std::string_view(b.api_key));
    w.text("model", std::string_view(b.model));
    w.text("api_type", std::string_view(b.api_type));
    w.integer("max_tokens", b.max_tokens);
    w.real("temperature", b.temperature);
    w.integer("timeout", b.timeout);
    w.boolean("is_active", b.is_active);
    w.text("created_at", b.created_at);
    w.text("updated_at", b.updated_at);
}

void setting_to_json(std::string& out, const Setting& s) {
    ObjectWriter w(out);
    w.integer("id", s.id);
    w.text("key", std::string_view(s.key));
    w.text("value", std::string_view(s.value));
    w.text("description", s.description);
    w.text("created_at", s.created_at);
    w.text("updated_at", s.updated_at);
}

void prompt_to_json(std::string& out, const std::optional<Prompt>& prompt) {
    if (prompt) {
        prompt_to_json(out, *prompt);
    } else {
        out += "null";
    }
}

void model_backend_to_json(std::string& out, const std::optional<ModelBackend>& backend) {
    if (backend) {
        model_backend_to_json(out, *backend);
    } else {
        out += "null";
    }
}

void setting_to_json(std::string& out, const std::optional<Setting>& setting) {
    if (setting) {
        setting_to_json(out, *setting);
    } else {
        out += "null";
    }
}

void prompts_to_json(std::string& out, const std::vector<Prompt>& prompts) {
    // One allocation for a large library instead of a chain of doublings.
    std::size_t estimate = 2;
    for (const auto& p : prompts) {
        estimate +=
            320 + p.name.size() + p.content.size() + (p.description ? p.description->size() : 0);
    }
    out.reserve(out.size() + estimate);
    write_list(out, prompts, [](std::string& o, const Prompt& p) { prompt_to_json(o, p); });
}

void categories_to_json(std::string& out, const std::vector<Category>& categories) {
    write_list(out, categories, [](std::string& o, const Category& c) { category_to_json(o, c); });
}

void model_backends_to_json(std::string& out, const std::vector<ModelBackend>& backends) {
    write_list(out, backends,
               [](std::string& o, const ModelBackend& b) { model_backend_to_json(o, b); });
}

void settings_to_json(std::string& out, const std::vector<Setting>& settings) {
    write_list(out, settings, [](std::string& o, const Setting& s) { setting_to_json(o, s); });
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
