// Categories: listed by `ord`, then by the stored name text; created, never changed or removed.
#include <sqlite3.h>

#include <cmath>
#include <limits>

#include "database/database.hpp"
#include "database/row_reading.hpp"
#include "database/statement.hpp"
#include "json/json_reader.hpp"
#include "json/json_writer.hpp"

namespace quillark {

namespace {

constexpr std::string_view kListCategories =
    "SELECT id, name, color, ord, created_at FROM categories ORDER BY ord ASC, name ASC";
constexpr std::string_view kInsertCategory =
    "INSERT INTO categories (name, color, ord) VALUES (?1, ?2, ?3)";

// The name column holds the JSON text of the name, so the UNIQUE constraint and the sort order
// work on that text. Null is bound as NULL for the NOT NULL constraint to refuse it; a whole
// number in the 64-bit range is bound as an integer, which the column's TEXT affinity stores as
// its digits. A fractional number goes in as its own JSON text: bound as REAL, SQLite would
// write it with 15 significant digits and it would no longer read back as the same number.
Result<void> bind_category_name(Statement& statement, int index, const nlohmann::json& name) {
    switch (name.type()) {
        case nlohmann::json::value_t::null:
            return statement.bind_null(index);
        case nlohmann::json::value_t::number_integer:
            return statement.bind_int64(index, name.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned: {
            auto value = name.get<std::uint64_t>();
            if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return statement.bind_int64(index, static_cast<std::int64_t>(value));
            }
            return statement.bind_text(index, std::string_view(json::write_compact(name)));
        }
        default:
            return statement.bind_text(index, std::string_view(json::write_compact(name)));
    }
}

// The stored name as a JSON value: NULL or a missing column is null, numbers are themselves,
// a text must hold exactly one JSON document (blanks around it allowed, nested at most
// json::kMaxNestingDepth deep) or it is null.
nlohmann::json read_category_name(const Statement& row) {
    int index = row.column_index("name");
    if (index < 0) return nullptr;
    sqlite3_stmt* stmt = row.handle();
    switch (sqlite3_column_type(stmt, index)) {
        case SQLITE_INTEGER:
            return static_cast<std::int64_t>(sqlite3_column_int64(stmt, index));
        case SQLITE_FLOAT: {
            double value = sqlite3_column_double(stmt, index);
            if (!std::isfinite(value)) return nullptr;
            return value;
        }
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const void* bytes = sqlite3_column_blob(stmt, index);
            int size = sqlite3_column_bytes(stmt, index);
            std::string_view text(static_cast<const char*>(bytes),
                                  bytes ? static_cast<std::size_t>(size) : 0);
            // A byte order mark, a NUL byte or a name nested too deep reads as unreadable.
            auto value = json::read_json(text);
            if (!value) return nullptr;
            return std::move(*value);
        }
        default:
            return nullptr;
    }
}

}  // namespace

Category category_from_row(const Statement& row) {
    Category category;
    category.id = read_id_column(row).value_or(0);
    category.name = read_category_name(row);
    category.color = read_text_column(row, "color").value_or(std::string());
    category.ord = read_int32_column(row, "ord").value_or(0);
    category.created_at = read_text_column(row, "created_at");
    return category;
}

Result<std::vector<Category>> Database::get_categories() {
    auto statement = statements_->prepare(kListCategories);
    if (!statement) return make_error(statement.error());
    return read_rows(*statement, category_from_row);
}

Result<std::int64_t> Database::create_category(const Category& category) {
    auto statement = statements_->prepare(kInsertCategory);
    if (!statement) return make_error(statement.error());
    if (auto bound = bind_category_name(*statement, 1, category.name); !bound) {
        return make_error(bound.error());
    }
    if (auto bound = statement->bind_text(2, std::string_view(category.color)); !bound) {
        return make_error(bound.error());
    }
    if (auto bound = statement->bind_int64(3, static_cast<std::int64_t>(category.ord.value_or(0)));
        !bound) {
        return make_error(bound.error());
    }
    if (auto done = statement->execute(); !done) return make_error(done.error());
    return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_));
}

}  // namespace quillark
