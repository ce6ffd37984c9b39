/*
 * insert_raw skips the Database write methods and binds each field to a prepared INSERT on the
 * native SQLite handle, so tests can store rows those methods would never produce. make_prompt
 * feeds the write methods, and names_of reduces result lists.
 */
#pragma once
// Prompt rows for the store's tests: a plain record to write, a row written directly with the
// values a test fixes (timestamps included), and the names of a list.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/database.hpp"

namespace quillark::test {

// Content is derived from the name, so "first" gets "content of first"; every other field keeps
// Prompt's defaults.
inline Prompt make_prompt(std::string name, std::vector<std::string> tags = {}) {
    Prompt prompt;
    prompt.name = std::move(name);
    prompt.content = "content of " + prompt.name;
    prompt.tags = std::move(tags);
    return prompt;
}

// A prompts row written directly, with the values the test fixes (timestamps included).
struct RawPromptRow {
    std::string name = "p";
    std::optional<std::string> description = std::nullopt;
    std::string content = "c";
    std::optional<std::int64_t> category = std::nullopt;
    // std::nullopt here, or in description, category or version, binds SQL NULL; origin is a plain
    // integer and is always bound.
    std::optional<std::string> tags = std::string("[]");
    std::optional<std::int64_t> version = 1;
    std::int64_t origin = 0;
    std::string updated_at = "2024-01-01 00:00:00";
};

// Failures are reported through EXPECT_EQ, so a bad insert marks the test failed but the function
// still returns the connection's last insert rowid. Score, timeout and created_at are left out of
// the INSERT, and variables and default_values are always '{}'.
inline std::int64_t insert_raw(Database& db, const RawPromptRow& row) {
    sqlite3* raw = db.native_handle();
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(raw,
                                 "INSERT INTO prompts (name, description, content, category, tags, "
                                 "variables, default_values, version, origin, updated_at) "
                                 "VALUES (?1, ?2, ?3, ?4, ?5, '{}', '{}', ?6, ?7, ?8)",
                                 -1, &stmt, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(raw);
    auto text = [&](int i, const std::optional<std::string>& v) {
        if (v) {
            // The explicit byte count keeps embedded NUL bytes, and SQLITE_TRANSIENT makes SQLite
            // copy the text before the call returns.
            sqlite3_bind_text(stmt, i, v->c_str(), static_cast<int>(v->size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(stmt, i);
        }
    };
    auto integer = [&](int i, const std::optional<std::int64_t>& v) {
        if (v) {
            sqlite3_bind_int64(stmt, i, *v);
        } else {
            sqlite3_bind_null(stmt, i);
        }
    };
    text(1, row.name);
    text(2, row.description);
    text(3, row.content);
    integer(4, row.category);
    text(5, row.tags);
    integer(6, row.version);
    integer(7, row.origin);
    text(8, row.updated_at);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(raw);
    sqlite3_finalize(stmt);
    return sqlite3_last_insert_rowid(raw);
}

// Keeps the list's order, so ordered matchers check the query's own ordering.
inline std::vector<std::string> names_of(const std::vector<Prompt>& prompts) {
    std::vector<std::string> names;
    for (const auto& p : prompts) names.push_back(p.name);
    return names;
}

}  // namespace quillark::test
