#pragma once
// Column reads of the current result row by column name. A read that fails (no such column,
// NULL, another storage class, a value out of range, text that is not UTF-8) yields
// std::nullopt; the row mappings then put the field's fallback in its place, so an unreadable
// column never fails an operation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "database/json_columns.hpp"
#include "database/records.hpp"
#include "database/statement.hpp"

namespace quillark {

class SecretBox;

// INTEGER only.
std::optional<std::int64_t> read_int64_column(const Statement& row, std::string_view name);
// INTEGER within the signed 32-bit range only.
std::optional<std::int32_t> read_int32_column(const Statement& row, std::string_view name);
// INTEGER (converted) or REAL.
std::optional<double> read_double_column(const Statement& row, std::string_view name);
// TEXT whose bytes are valid UTF-8 only.
std::optional<std::string> read_text_column(const Statement& row, std::string_view name);
// INTEGER only: non-zero is true.
std::optional<bool> read_bool_column(const Statement& row, std::string_view name);

// The 64-bit integer read of the column `id`.
std::optional<std::int64_t> read_id_column(const Statement& row);
// The boolean read of the column `is_active`.
std::optional<bool> read_is_active_column(const Statement& row);

// The one mapping of a `prompts` row to a Prompt; every field falls back on its own.
Prompt prompt_from_row(const Statement& row);

// The `categories` and `model_backends` row mappings (categories.cpp, model_backends.cpp). A
// backend's stored key is opened with `secrets`; without a box a sealed key reads as "".
Category category_from_row(const Statement& row);
ModelBackend model_backend_from_row(const Statement& row, const SecretBox* secrets);

// Steps through every row and maps each with `map` (a function of the statement standing on the
// row); a failed step drops the rows read so far and returns SQLite's message.
template <class Map>
auto read_rows(Statement& statement, Map map)
    -> Result<std::vector<std::invoke_result_t<Map&, const Statement&>>> {
    std::vector<std::invoke_result_t<Map&, const Statement&>> rows;
    for (;;) {
        auto row = statement.step();
        if (!row) return make_error(row.error());
        if (!*row) return rows;
        rows.push_back(map(statement));
    }
}

// The first row mapped with `map`, or none when the statement yields no row.
template <class Map>
auto read_first_row(Statement& statement, Map map)
    -> Result<std::optional<std::invoke_result_t<Map&, const Statement&>>> {
    using Row = std::invoke_result_t<Map&, const Statement&>;
    auto row = statement.step();
    if (!row) return make_error(row.error());
    if (!*row) return std::optional<Row>();
    return std::optional<Row>(map(statement));
}

// read_rows with the mapping of prompt_from_row, the columns found once for all rows.
Result<std::vector<Prompt>> read_prompt_rows(Statement& statement);

// The JSON text of the list read_prompt_rows would give, written as write_json writes it, byte
// for byte, without building the records; a failed step returns SQLite's message.
Result<std::string> write_prompt_rows_json(Statement& statement);

}  // namespace quillark
