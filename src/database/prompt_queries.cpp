// The read side of the prompts table.
#include <algorithm>
#include <string>
#include <unordered_set>

#include "database/database.hpp"
#include "database/prompt_sql.hpp"
#include "database/row_reading.hpp"
#include "database/statement.hpp"
#include "database/tag_text.hpp"

namespace quillark {
namespace {

// The statements' texts, built once: the store compiles each text once per connection.
const std::string kPromptById = select_prompt_columns() + "FROM prompts WHERE id = ?1";
const std::string kAllPrompts = select_prompt_columns() +
                                "FROM prompts\n"
                                "ORDER BY updated_at DESC";
const std::string kPromptsByCategory = select_prompt_columns() +
                                       "FROM prompts\n"
                                       "WHERE category = ?1\n"
                                       "ORDER BY updated_at DESC";
// Neither trimmed nor escaped: "%" and "_" in the query act as LIKE wildcards.
const std::string kSearchPrompts = select_prompt_columns() +
                                   "FROM prompts\n"
                                   "WHERE name LIKE ?1 OR description LIKE ?2 OR content LIKE ?3\n"
                                   "ORDER BY updated_at DESC";
// The tag is matched against each element of the stored array as a whole, so a tag text cannot
// reach across two elements and an element stored with JSON escapes is still found by its plain
// text. LIKE keeps its ASCII case folding and its "%" and "_" wildcards. A `tags` value that is
// not the text of a JSON array holds no tag, as the row mapping sees it. The CASE conditions are
// tested in order and stop at the first false one, so json_type never sees malformed text.
const std::string kPromptsByTag =
    select_prompt_columns() +
    "FROM prompts\n"
    "WHERE EXISTS (\n"
    "    SELECT 1 FROM json_each(\n"
    "        CASE WHEN typeof(prompts.tags) = 'text' AND json_valid(prompts.tags)\n"
    "                  AND json_type(prompts.tags) = 'array' THEN prompts.tags END\n"
    "    ) AS tag\n"
    "    WHERE tag.type = 'text' AND tag.value LIKE ?1)\n"
    "ORDER BY updated_at DESC";

Result<std::vector<Prompt>> run_prompt_query(StatementCache& statements, std::string_view sql) {
    auto statement = statements.prepare(sql);
    if (!statement) return make_error(statement.error());
    return read_prompt_rows(*statement);
}

Result<std::vector<Prompt>> run_prompt_query(StatementCache& statements, std::string_view sql,
                                             std::int64_t value) {
    auto statement = statements.prepare(sql);
    if (!statement) return make_error(statement.error());
    if (auto r = statement->bind_int64(1, value); !r) return make_error(r.error());
    return read_prompt_rows(*statement);
}

// Binds the same text to ?1 .. ?count.
Result<std::vector<Prompt>> run_prompt_query(StatementCache& statements, std::string_view sql,
                                             std::string_view text, int count) {
    auto statement = statements.prepare(sql);
    if (!statement) return make_error(statement.error());
    for (int index = 1; index <= count; ++index) {
        if (auto r = statement->bind_text(index, text); !r) return make_error(r.error());
    }
    return read_prompt_rows(*statement);
}

std::string like_pattern(std::string_view query) {
    std::string pattern;
    pattern.reserve(query.size() + 2);
    pattern += '%';
    pattern.append(query);
    pattern += '%';
    return pattern;
}

}  // namespace

std::string select_prompt_columns(std::string_view table) {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < kPromptColumns.size(); ++i) {
        if (i > 0) sql += ", ";
        if (!table.empty()) sql.append(table).append(".");
        sql += kPromptColumns[i];
    }
    sql += '\n';
    return sql;
}

const std::string& latest_prompts_sql() {
    static const std::string sql = select_prompt_columns("p1") +
                                   "FROM prompts p1\n"
                                   "INNER JOIN (\n"
                                   "SELECT origin, MAX(version) as max_version\n"
                                   "FROM prompts\n"
                                   "GROUP BY origin\n"
                                   ") p2 ON p1.origin = p2.origin AND p1.version = p2.max_version\n"
                                   "ORDER BY p1.updated_at DESC";
    return sql;
}

Result<std::optional<Prompt>> Database::get_prompt(std::int64_t id) {
    auto statement = statements_->prepare(kPromptById);
    if (!statement) return make_error(statement.error());
    if (auto r = statement->bind_int64(1, id); !r) return make_error(r.error());
    return read_first_row(*statement, prompt_from_row);
}

Result<std::vector<Prompt>> Database::get_prompts() {
    return run_prompt_query(*statements_, kAllPrompts);
}

Result<std::vector<Prompt>> Database::get_prompts_by_category(std::int64_t category_id) {
    return run_prompt_query(*statements_, kPromptsByCategory, category_id);
}

Result<std::vector<Prompt>> Database::search_prompts(std::string_view query) {
    return run_prompt_query(*statements_, kSearchPrompts, like_pattern(query), 3);
}

Result<std::string> Database::search_prompts_json(std::string_view query) {
    auto statement = statements_->prepare(kSearchPrompts);
    if (!statement) return make_error(statement.error());
    const std::string pattern = like_pattern(query);
    for (int index = 1; index <= 3; ++index) {
        if (auto r = statement->bind_text(index, pattern); !r) return make_error(r.error());
    }
    return write_prompt_rows_json(*statement);
}

Result<std::string> Database::get_latest_prompts_json() {
    auto statement = statements_->prepare(latest_prompts_sql());
    if (!statement) return make_error(statement.error());
    return write_prompt_rows_json(*statement);
}

Result<std::vector<Prompt>> Database::get_prompts_by_tag(std::string_view tag) {
    return run_prompt_query(*statements_, kPromptsByTag, tag, 1);
}

Result<std::vector<Prompt>> Database::get_latest_prompts() {
    return run_prompt_query(*statements_, latest_prompts_sql());
}

Result<std::vector<std::string>> Database::get_all_tags() {
    auto statement = statements_->prepare(
        "SELECT DISTINCT tags FROM prompts WHERE tags IS NOT NULL AND tags != '[]'");
    if (!statement) return make_error(statement.error());
    std::unordered_set<std::string> tags;
    for (;;) {
        auto row = statement->step();
        if (!row) return make_error(row.error());
        if (!*row) break;
        auto list = parse_string_list(read_text_column(*statement, "tags").value_or("[]"));
        if (!list) continue;
        for (const auto& element : *list) {
            std::string_view trimmed = trim_white_space(element);
            if (!trimmed.empty()) tags.emplace(trimmed);
        }
    }
    std::vector<std::string> sorted(tags.begin(), tags.end());
    std::sort(sorted.begin(), sorted.end());  // byte order: char_traits compares as unsigned
    return sorted;
}

}  // namespace quillark
