#pragma once
// The SQL that reads prompt rows, built from the one list of the table's columns.
#include <array>
#include <string>
#include <string_view>

namespace quillark {

// The fourteen columns of a `prompts` row, in the order of the record's fields.
inline constexpr std::array<std::string_view, 14> kPromptColumns = {
    "id",      "name",      "description",    "content",   "category",
    "tags",    "variables", "default_values", "score",     "timeout",
    "version", "origin",    "created_at",     "updated_at"};

// "SELECT id, name, …, updated_at\n", each column prefixed with "{table}." when a table (alias)
// is named; the caller appends the FROM clause.
std::string select_prompt_columns(std::string_view table = {});

// get_latest_prompts: the row of each family with the highest version, most recently changed
// first. Also measured against a bare scan by the store benchmark.
const std::string& latest_prompts_sql();

}  // namespace quillark
