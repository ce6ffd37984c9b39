#include "database/row_reading.hpp"

#include <limits>
#include <nlohmann/json.hpp>

#include "json/utf8.hpp"

namespace quillark {
namespace {

// The column's index in the current row when it exists and holds the wanted storage class.
int typed_column(const Statement& row, std::string_view name, int wanted_type) {
    int index = row.column_index(name);
    if (index < 0) return -1;
    return sqlite3_column_type(row.handle(), index) == wanted_type ? index : -1;
}

std::optional<nlohmann::json> parse_json_text(std::string_view text) {
    // nlohmann skips exactly space, tab, line feed and carriage return around the value and
    // refuses anything after it.
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::int64_t> read_int64_column(const Statement& row, std::string_view name) {
    int index = typed_column(row, name, SQLITE_INTEGER);
    if (index < 0) return std::nullopt;
    return sqlite3_column_int64(row.handle(), index);
}

std::optional<std::int32_t> read_int32_column(const Statement& row, std::string_view name) {
    auto value = read_int64_column(row, name);
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*value);
}

std::optional<double> read_double_column(const Statement& row, std::string_view name) {
    int index = row.column_index(name);
    if (index < 0) return std::nullopt;
    switch (sqlite3_column_type(row.handle(), index)) {
        case SQLITE_INTEGER:
            return static_cast<double>(sqlite3_column_int64(row.handle(), index));
        case SQLITE_FLOAT:
            return sqlite3_column_double(row.handle(), index);
        default:
            return std::nullopt;
    }
}

std::optional<std::string> read_text_column(const Statement& row, std::string_view name) {
    int index = typed_column(row, name, SQLITE_TEXT);
    if (index < 0) return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(row.handle(), index));
    int size = sqlite3_column_bytes(row.handle(), index);
    std::string_view text(bytes ? bytes : "", bytes ? static_cast<std::size_t>(size) : 0);
    if (!json::is_valid_utf8(text)) return std::nullopt;
    return std::string(text);
}

std::optional<bool> read_bool_column(const Statement& row, std::string_view name) {
    auto value = read_int64_column(row, name);
    if (!value) return std::nullopt;
    return *value != 0;
}

std::optional<std::int64_t> read_id_column(const Statement& row) {
    return read_int64_column(row, "id");
}

std::optional<bool> read_is_active_column(const Statement& row) {
    return read_bool_column(row, "is_active");
}

std::optional<std::vector<std::string>> parse_string_list(std::string_view text) {
    auto value = parse_json_text(text);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> list;
    list.reserve(value->size());
    for (auto& element : *value) {
        if (!element.is_string()) return std::nullopt;
        list.push_back(std::move(element.get_ref<std::string&>()));
    }
    return list;
}

std::optional<StringMap> parse_string_map(std::string_view text) {
    auto value = parse_json_text(text);
    if (!value || !value->is_object()) return std::nullopt;
    StringMap map;
    for (auto it = value->begin(); it != value->end(); ++it) {
        if (!it.value().is_string()) return std::nullopt;
        map.emplace(it.key(), std::move(it.value().get_ref<std::string&>()));
    }
    return map;
}

Prompt prompt_from_row(const Statement& row) {
    Prompt prompt;
    prompt.id = read_id_column(row).value_or(0);
    prompt.name = read_text_column(row, "name").value_or("");
    prompt.description = read_text_column(row, "description");
    prompt.content = read_text_column(row, "content").value_or("");
    prompt.category = read_int64_column(row, "category");
    // An unreadable column stands for the empty form; text that does not parse gives the
    // empty form too.
    prompt.tags = parse_string_list(read_text_column(row, "tags").value_or("[]"))
                      .value_or(std::vector<std::string>{});
    prompt.variables =
        parse_string_map(read_text_column(row, "variables").value_or("{}")).value_or(StringMap{});
    prompt.default_values = parse_string_map(read_text_column(row, "default_values").value_or("{}"))
                                .value_or(StringMap{});
    prompt.score = read_double_column(row, "score");
    prompt.timeout = read_int32_column(row, "timeout");
    prompt.version = read_int32_column(row, "version").value_or(1);
    prompt.origin = read_int64_column(row, "origin");
    prompt.created_at = read_text_column(row, "created_at");
    prompt.updated_at = read_text_column(row, "updated_at");
    return prompt;
}

Result<std::vector<Prompt>> read_prompt_rows(Statement& statement) {
    std::vector<Prompt> prompts;
    for (;;) {
        auto row = statement.step();
        if (!row) return make_error(row.error());
        if (!*row) return prompts;
        prompts.push_back(prompt_from_row(statement));
    }
}

}  // namespace quillark
