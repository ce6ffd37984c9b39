/*
 * Binds each stored record to its JSON form through one field table per type. Reading, compact
 * writing and the sorted-key values of a type therefore share one list of names in declared order.
 * Each public function is a single call into json::read_record, json::write_record or
 * json::record_value with that table. Setting has no table: it is written field by field, and it
 * has no reader or value builder here.
 */
#include "database/records_json.hpp"

#include <string_view>

#include "json/json_fields.hpp"
#include "json/json_writer.hpp"

namespace quillark {
namespace {

// Each record's JSON form: its fields in declared order, for reading and for writing.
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
// The text "Prompt" is what read failures name, as in "expected struct Prompt". The table order is
// also the order of the positional array form, so a new Prompt field must go in at its declared
// place.
constexpr json::RecordFields<Prompt> kPrompt{"Prompt", kPromptFields};

constexpr json::Field<Category> kCategoryFields[] = {
    json::field<&Category::id>("id"),
    json::field<&Category::name>("name"),
    json::field<&Category::color>("color"),
    json::field<&Category::ord>("ord"),
    json::field<&Category::created_at>("created_at"),
};
constexpr json::RecordFields<Category> kCategory{"Category", kCategoryFields};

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
// api_key is in this table, so every JSON text or value built from a ModelBackend carries the key
// in plain text.
constexpr json::RecordFields<ModelBackend> kModelBackend{"ModelBackend", kModelBackendFields};

}  // namespace

Result<Prompt> prompt_from_json(const nlohmann::json& value) {
    return json::read_record(value, kPrompt);
}

Result<Category> category_from_json(const nlohmann::json& value) {
    return json::read_record(value, kCategory);
}

Result<ModelBackend> model_backend_from_json(const nlohmann::json& value) {
    return json::read_record(value, kModelBackend);
}

void write_json(std::string& out, const Prompt& prompt) {
    json::write_record(out, prompt, kPrompt);
}

void write_json(std::string& out, const Category& category) {
    json::write_record(out, category, kCategory);
}

void write_json(std::string& out, const ModelBackend& backend) {
    json::write_record(out, backend, kModelBackend);
}

// Written by hand, so the names and their order have to be kept in step with the Setting struct by
// hand.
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
    // Each prompt adds a fixed 320 plus the sizes of its name, content and description. For
    // example, 1000 prompts with 20-byte names, 2000-byte contents and no description reserve 2 +
    // 1000 × 2340 = 2,340,002 bytes. Escaping or long tags only make the string grow past that as
    // usual.
    for (const auto& p : prompts) {
        estimate +=
            320 + p.name.size() + p.content.size() + (p.description ? p.description->size() : 0);
    }
    // Reserved on top of the current size, so text already in out stays and the list is appended
    // after it.
    out.reserve(out.size() + estimate);
    out += '[';
    for (std::size_t i = 0; i < prompts.size(); ++i) {
        // A comma goes before every prompt but the first; an empty vector gives "[]".
        if (i > 0) out += ',';
        write_json(out, prompts[i]);
    }
    out += ']';
}

nlohmann::json prompt_to_json_value(const Prompt& prompt) {
    return json::record_value(prompt, kPrompt);
}

nlohmann::json category_to_json_value(const Category& category) {
    return json::record_value(category, kCategory);
}

}  // namespace quillark
