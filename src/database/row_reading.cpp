#include "database/row_reading.hpp"

#include <array>
#include <limits>
#include <string_view>

#include "database/prompt_sql.hpp"
#include "json/utf8.hpp"

namespace quillark {
namespace {

int type_at(const Statement& row, int index) {
    return index < 0 ? SQLITE_NULL - 100 : sqlite3_column_type(row.handle(), index);
}

std::optional<std::int64_t> int64_at(const Statement& row, int index) {
    if (type_at(row, index) != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_column_int64(row.handle(), index);
}

std::optional<std::int32_t> int32_at(const Statement& row, int index) {
    auto value = int64_at(row, index);
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*value);
}

std::optional<double> double_at(const Statement& row, int index) {
    switch (type_at(row, index)) {
        case SQLITE_INTEGER:
            return static_cast<double>(sqlite3_column_int64(row.handle(), index));
        case SQLITE_FLOAT:
            return sqlite3_column_double(row.handle(), index);
        default:
            return std::nullopt;
    }
}

// The column's bytes, valid only until the row moves on.
std::optional<std::string_view> text_view_at(const Statement& row, int index) {
    if (type_at(row, index) != SQLITE_TEXT) return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(row.handle(), index));
    if (bytes == nullptr) return std::string_view();
    std::string_view text(bytes,
                          static_cast<std::size_t>(sqlite3_column_bytes(row.handle(), index)));
    if (!json::is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::optional<std::string> text_at(const Statement& row, int index) {
    auto view = text_view_at(row, index);
    if (!view) return std::nullopt;
    return std::string(*view);
}

std::optional<bool> bool_at(const Statement& row, int index) {
    auto value = int64_at(row, index);
    if (!value) return std::nullopt;
    return *value != 0;
}

// Where each field's column stands in a result; looked up once per statement, not per row, and
// in one pass over the columns.
struct PromptColumns {
    explicit PromptColumns(const Statement& s) {
        std::array<int, kPromptColumns.size()> at{};
        s.column_indexes(kPromptColumns, at);
        id = at[0];
        name = at[1];
        description = at[2];
        content = at[3];
        category = at[4];
        tags = at[5];
        variables = at[6];
        default_values = at[7];
        score = at[8];
        timeout = at[9];
        version = at[10];
        origin = at[11];
        created_at = at[12];
        updated_at = at[13];
    }

    int id, name, description, content, category, tags, variables, default_values, score, timeout,
        version, origin, created_at, updated_at;
};

Prompt prompt_at(const Statement& row, const PromptColumns& at) {
    Prompt prompt;
    prompt.id = int64_at(row, at.id).value_or(0);
    prompt.name = text_at(row, at.name).value_or("");
    prompt.description = text_at(row, at.description);
    prompt.content = text_at(row, at.content).value_or("");
    prompt.category = int64_at(row, at.category);
    // An unreadable column stands for the empty form; text that does not parse gives the
    // empty form too.
    prompt.tags = parse_string_list(text_view_at(row, at.tags).value_or("[]"))
                      .value_or(std::vector<std::string>{});
    prompt.variables =
        parse_string_map(text_view_at(row, at.variables).value_or("{}")).value_or(StringMap{});
    prompt.default_values =
        parse_string_map(text_view_at(row, at.default_values).value_or("{}")).value_or(StringMap{});
    prompt.score = double_at(row, at.score);
    prompt.timeout = int32_at(row, at.timeout);
    prompt.version = int32_at(row, at.version).value_or(1);
    prompt.origin = int64_at(row, at.origin);
    prompt.created_at = text_at(row, at.created_at);
    prompt.updated_at = text_at(row, at.updated_at);
    return prompt;
}

}  // namespace

std::optional<std::int64_t> read_int64_column(const Statement& row, std::string_view name) {
    return int64_at(row, row.column_index(name));
}

std::optional<std::int32_t> read_int32_column(const Statement& row, std::string_view name) {
    return int32_at(row, row.column_index(name));
}

std::optional<double> read_double_column(const Statement& row, std::string_view name) {
    return double_at(row, row.column_index(name));
}

std::optional<std::string> read_text_column(const Statement& row, std::string_view name) {
    return text_at(row, row.column_index(name));
}

std::optional<bool> read_bool_column(const Statement& row, std::string_view name) {
    return bool_at(row, row.column_index(name));
}

std::optional<std::int64_t> read_id_column(const Statement& row) {
    return read_int64_column(row, "id");
}

std::optional<bool> read_is_active_column(const Statement& row) {
    return read_bool_column(row, "is_active");
}

Prompt prompt_from_row(const Statement& row) {
    return prompt_at(row, PromptColumns(row));
}

Result<std::vector<Prompt>> read_prompt_rows(Statement& statement) {
    const PromptColumns columns(statement);
    return read_rows(statement, [&](const Statement& row) { return prompt_at(row, columns); });
}

}  // namespace quillark
