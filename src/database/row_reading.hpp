#pragma once
// Column reads of the current result row by column name. A read that fails (no such column,
// NULL, another storage class, a value out of range, text that is not UTF-8) yields
// std::nullopt; the row mappings then put the field's fallback in its place, so an unreadable
// column never fails an operation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// Steps through every row and maps each with prompt_from_row; a failed step drops the rows
// read so far and returns SQLite's message.
Result<std::vector<Prompt>> read_prompt_rows(Statement& statement);

}  // namespace quillark
