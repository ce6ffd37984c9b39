#include "database/records_json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "json/json_writer.hpp"

namespace quillark {
namespace {

using Json = nlohmann::json;

// ---- Reading -----------------------------------------------------------------------------

// What was found, in the reader's words ("integer `5`", "string \"x\"", "sequence").
std::string describe_found(const Json& value) {
    std::string out;
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return "null";
        case Json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float:
            out = "floating point `";
            json::append_double(out, value.get<double>());
            return out + "`";
        case Json::value_t::string:
            out = "string ";
            json::append_string(out, value.get_ref<const std::string&>());
            return out;
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        case Json::value_t::binary:
            return "byte array";
    }
    return "null";
}

Error invalid_type(const Json& found, std::string_view expected) {
    return make_error("invalid type: " + describe_found(found) + ", expected " +
                      std::string(expected));
}

Error invalid_value(const Json& found, std::string_view expected) {
    return make_error("invalid value: " + describe_found(found) + ", expected " +
                      std::string(expected));
}

Error invalid_length(std::size_t length, std::string_view expected) {
    return make_error("invalid length " + std::to_string(length) + ", expected " +
                      std::string(expected));
}

Result<void> read_text(const Json& v, std::string& out) {
    if (!v.is_string()) return invalid_type(v, "a string");
    out = v.get<std::string>();
    return {};
}

Result<void> read_opt_text(const Json& v, std::optional<std::string>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    if (!v.is_string()) return invalid_type(v, "a string");
    out = v.get<std::string>();
    return {};
}

template <class Int>
Result<void> read_opt_int(const Json& v, std::optional<Int>& out, std::string_view expected) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
            return invalid_value(v, expected);
        }
        out = static_cast<Int>(n);
        return {};
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n < std::numeric_limits<Int>::min() || n > std::numeric_limits<Int>::max()) {
            return invalid_value(v, expected);
        }
        out = static_cast<Int>(n);
        return {};
    }
    // A float never fills an integer field, even 3.0.
    return invalid_type(v, expected);
}

Result<void> read_opt_i64(const Json& v, std::optional<std::int64_t>& out) {
    return read_opt_int(v, out, "i64");
}

Result<void> read_opt_i32(const Json& v, std::optional<std::int32_t>& out) {
    return read_opt_int(v, out, "i32");
}

Result<void> read_opt_f64(const Json& v, std::optional<double>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    if (!v.is_number()) return invalid_type(v, "f64");
    out = v.get<double>();
    return {};
}

Result<void> read_bool(const Json& v, bool& out) {
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    out = v.get<bool>();
    return {};
}

Result<void> read_list(const Json& v, std::vector<std::string>& out) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    std::vector<std::string> list;
    list.reserve(v.size());
    for (const auto& element : v) {
        if (!element.is_string()) return invalid_type(element, "a string");
        list.push_back(element.get<std::string>());
    }
    out = std::move(list);
    return {};
}

Result<void> read_map(const Json& v, StringMap& out) {
    if (!v.is_object()) return invalid_type(v, "a map");
    StringMap map;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (!it.value().is_string()) return invalid_type(it.value(), "a string");
        map.emplace(it.key(), it.value().get<std::string>());
    }
    out = std::move(map);
    return {};
}

template <class Record>
struct Field {
    std::string_view name;
    bool required;
    Result<void> (*read)(const Json&, Record&);
};

#define QUILLARK_FIELD(Record, member, required, reader)                                \
    Field<Record> {                                                                     \
#member, required, [](const Json& v, Record& r) { return reader(v, r.member); } \
    }

const std::vector<Field<Prompt>>& prompt_fields() {
    static const std::vector<Field<Prompt>> fields = {
        QUILLARK_FIELD(Prompt, id, false, read_opt_i64),
        QUILLARK_FIELD(Prompt, name, true, read_text),
        QUILLARK_FIELD(Prompt, description, false, read_opt_text),
        QUILLARK_FIELD(Prompt, content, true, read_text),
        QUILLARK_FIELD(Prompt, category, false, read_opt_i64),
        QUILLARK_FIELD(Prompt, tags, true, read_list),
        QUILLARK_FIELD(Prompt, variables, true, read_map),
        QUILLARK_FIELD(Prompt, default_values, true, read_map),
        QUILLARK_FIELD(Prompt, score, false, read_opt_f64),
        QUILLARK_FIELD(Prompt, timeout, false, read_opt_i32),
        QUILLARK_FIELD(Prompt, version, false, read_opt_i32),
        QUILLARK_FIELD(Prompt, origin, false, read_opt_i64),
        QUILLARK_FIELD(Prompt, created_at, false, read_opt_text),
        QUILLARK_FIELD(Prompt, updated_at, false, read_opt_text),
    };
    return fields;
}

Result<void> read_any(const Json& v, Json& out) {
    out = v;
    return {};
}

const std::vector<Field<Category>>& category_fields() {
    static const std::vector<Field<Category>> fields = {
        QUILLARK_FIELD(Category, id, false, read_opt_i64),
        QUILLARK_FIELD(Category, name, true, read_any),
        QUILLARK_FIELD(Category, color, true, read_text),
        QUILLARK_FIELD(Category, ord, false, read_opt_i32),
        QUILLARK_FIELD(Category, created_at, false, read_opt_text),
    };
    return fields;
}

const std::vector<Field<ModelBackend>>& model_backend_fields() {
    static const std::vector<Field<ModelBackend>> fields = {
        QUILLARK_FIELD(ModelBackend, id, false, read_opt_i64),
        QUILLARK_FIELD(ModelBackend, name, true, read_text),
        QUILLARK_FIELD(ModelBackend, provider, true, read_text),
        QUILLARK_FIELD(ModelBackend, category, false, read_opt_i64),
        QUILLARK_FIELD(ModelBackend, base_url, true, read_text),
        QUILLARK_FIELD(ModelBackend, api_key, true, read_text),
        QUILLARK_FIELD(ModelBackend, model, true, read_text),
        QUILLARK_FIELD(ModelBackend, api_type, true, read_text),
        QUILLARK_FIELD(ModelBackend, max_tokens, false, read_opt_i32),
        QUILLARK_FIELD(ModelBackend, temperature, false, read_opt_f64),
        QUILLARK_FIELD(ModelBackend, timeout, false, read_opt_i32),
        QUILLARK_FIELD(ModelBackend, is_active, true, read_bool),
        QUILLARK_FIELD(ModelBackend, created_at, false, read_opt_text),
        QUILLARK_FIELD(ModelBackend, updated_at, false, read_opt_text),
    };
    return fields;
}

#undef QUILLARK_FIELD

// Members in the object's own order (ascending keys), unknown keys skipped unexamined; a wrong
// member is reported before a missing one.
template <class Record>
Result<Record> read_object(const Json& object, const std::vector<Field<Record>>& fields) {
    Record record{};
    std::vector<bool> seen(fields.size(), false);
    for (auto it = object.begin(); it != object.end(); ++it) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name != it.key()) continue;
            auto read = fields[i].read(it.value(), record);
            if (!read) return make_error(read.error());
            seen[i] = true;
            break;
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !seen[i]) {
            return make_error("missing field `" + std::string(fields[i].name) + "`");
        }
    }
    return record;
}

template <class Record>
Result<Record> read_array(const Json& array, const std::vector<Field<Record>>& fields,
                          std::string_view expected_length) {
    Record record{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i >= array.size()) return invalid_length(i, expected_length);
        auto read = fields[i].read(array[i], record);
        if (!read) return make_error(read.error());
    }
    if (array.size() > fields.size())
        return invalid_length(array.size(), "fewer elements in array");
    return record;
}

template <class Record>
Result<Record> read_record(const Json& value, const std::vector<Field<Record>>& fields,
                           std::string_view struct_name, std::string_view expected_length) {
    if (value.is_object()) return read_object(value, fields);
    if (value.is_array()) return read_array(value, fields, expected_length);
    return invalid_type(value, struct_name);
}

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
    return read_record(value, prompt_fields(), "struct Prompt", "struct Prompt with 14 elements");
}
Result<Prompt> prompt_from_json_object(const nlohmann::json& object) {
    return read_object(object, prompt_fields());
}
Result<Prompt> prompt_from_json_array(const nlohmann::json& array) {
    return read_array(array, prompt_fields(), "struct Prompt with 14 elements");
}

Result<Category> category_from_json(const nlohmann::json& value) {
    return read_record(value, category_fields(), "struct Category",
                       "struct Category with 5 elements");
}
Result<Category> category_from_json_object(const nlohmann::json& object) {
    return read_object(object, category_fields());
}
Result<Category> category_from_json_array(const nlohmann::json& array) {
    return read_array(array, category_fields(), "struct Category with 5 elements");
}

Result<ModelBackend> model_backend_from_json(const nlohmann::json& value) {
    return read_record(value, model_backend_fields(), "struct ModelBackend",
                       "struct ModelBackend with 14 elements");
}
Result<ModelBackend> model_backend_from_json_object(const nlohmann::json& object) {
    return read_object(object, model_backend_fields());
}
Result<ModelBackend> model_backend_from_json_array(const nlohmann::json& array) {
    return read_array(array, model_backend_fields(), "struct ModelBackend with 14 elements");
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
