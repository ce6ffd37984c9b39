// What start-up finds in a file before it writes anything: whether the file is the store's own,
// and whether anything of the schema or the default rows is missing. Reads only.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "database/prompt_sql.hpp"
#include "database/schema.hpp"
#include "database/statement.hpp"

namespace quillark {
namespace {

// The store's tables with the columns of their CREATE statements (schema.cpp), and the one
// column a migration adds to files from before it, which such a file may still lack.
struct StoreTable {
    std::string_view name;
    std::span<const std::string_view> columns;
    std::string_view added_later;
};

constexpr std::string_view kCategoryColumns[] = {"id", "name", "color", "ord", "created_at"};
constexpr std::string_view kSettingColumns[] = {"id",          "key",        "value",
                                                "description", "created_at", "updated_at"};
constexpr std::string_view kBackendColumns[] = {
    "id",       "name",       "provider",    "category", "base_url",  "api_key",    "model",
    "api_type", "max_tokens", "temperature", "timeout",  "is_active", "created_at", "updated_at"};

constexpr StoreTable kStoreTables[] = {
    {"categories", kCategoryColumns, "ord"},
    {"prompts", kPromptColumns, "score"},
    {"settings", kSettingColumns, ""},
    {"model_backends", kBackendColumns, ""},
};

constexpr std::string_view kStoreIndexes[] = {
    "idx_prompts_category",        "idx_prompts_name",          "idx_model_backends_category",
    "idx_model_backends_provider", "idx_model_backends_active", "idx_prompts_origin_version",
};

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           sqlite3_strnicmp(a.data(), b.data(), static_cast<int>(a.size())) == 0;
}

// The first column of the one row `sql` gives (with `name` bound to ?1), as text; absent when
// there is no row or the value is NULL.
Result<std::optional<std::string>> text_of_first_row(sqlite3* db, const char* sql,
                                                     std::string_view name = {}) {
    auto statement = Statement::prepare(db, sql);
    if (!statement) return make_error(statement.error());
    if (!name.empty()) {
        if (auto bound = statement->bind_text(1, name); !bound) return make_error(bound.error());
    }
    auto row = statement->step();
    if (!row) return make_error(row.error());
    if (!*row) return std::optional<std::string>();
    const auto* text = sqlite3_column_text(statement->handle(), 0);
    if (text == nullptr) return std::optional<std::string>();
    return std::optional<std::string>(reinterpret_cast<const char*>(text));
}

// The kind of schema object called `name` ("table", "index", "view", "trigger"); absent when
// the file has none. Names of schema objects are compared without ASCII case, as SQLite does.
Result<std::optional<std::string>> object_kind(sqlite3* db, std::string_view name) {
    return text_of_first_row(db, "SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE",
                             name);
}

struct ColumnCheck {
    bool ours = false;      // no column the store does not know, none missing but `added_later`
    bool complete = false;  // `added_later` is there too
};

Result<ColumnCheck> check_columns(sqlite3* db, const StoreTable& table) {
    auto statement = Statement::prepare(db, "SELECT name FROM pragma_table_info(?1)");
    if (!statement) return make_error(statement.error());
    if (auto bound = statement->bind_text(1, table.name); !bound) return make_error(bound.error());
    std::size_t known = 0;
    bool has_added_later = false;
    for (;;) {
        auto row = statement->step();
        if (!row) return make_error(row.error());
        if (!*row) break;
        const auto* text = sqlite3_column_text(statement->handle(), 0);
        const std::string_view column = text ? reinterpret_cast<const char*>(text) : "";
        bool found = false;
        for (const auto ours : table.columns) found = found || same_name(column, ours);
        if (!found) return ColumnCheck{};
        ++known;
        has_added_later =
            has_added_later || (!table.added_later.empty() && same_name(column, table.added_later));
    }
    const std::size_t required = table.columns.size() - (table.added_later.empty() ? 0 : 1);
    const std::size_t present_required = known - (has_added_later ? 1 : 0);
    return ColumnCheck{
        present_required == required,
        present_required == required && (table.added_later.empty() || has_added_later)};
}

SchemaSurvey foreign(std::string why) {
    return SchemaSurvey{std::move(why), false};
}

}  // namespace

Result<SchemaSurvey> survey_schema(sqlite3* db) {
    // Reading the first schema entry is also what finds out whether the file is a database.
    auto any = text_of_first_row(db, "SELECT type FROM sqlite_master LIMIT 1");
    if (!any) return make_error(any.error());
    if (!any->has_value()) return SchemaSurvey{std::nullopt, false};  // empty: ours to fill

    bool complete = true;
    for (const StoreTable& table : kStoreTables) {
        auto kind = object_kind(db, table.name);
        if (!kind) return make_error(kind.error());
        if (!kind->has_value()) {
            // Only the prompts table makes a file the store's; the others may be added.
            if (table.name == "prompts") return foreign("it has no prompts table");
            complete = false;
            continue;
        }
        if (**kind != "table") return foreign(std::string(table.name) + " is not a table");
        auto columns = check_columns(db, table);
        if (!columns) return make_error(columns.error());
        if (!columns->ours) {
            return foreign("its " + std::string(table.name) +
                           " table does not have this program's columns");
        }
        complete = complete && columns->complete;
    }
    if (!complete) return SchemaSurvey{std::nullopt, false};

    for (const std::string_view index : kStoreIndexes) {
        auto kind = object_kind(db, index);
        if (!kind) return make_error(kind.error());
        if (!kind->has_value()) return SchemaSurvey{std::nullopt, false};
    }
    auto defaults = default_rows_present(db);
    if (!defaults) return make_error(defaults.error());
    return SchemaSurvey{std::nullopt, *defaults};
}

}  // namespace quillark
