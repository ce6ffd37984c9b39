#pragma once
// A real prompts.db in a fresh temp folder, plus raw SQL for fixtures that the store's own
// operations cannot produce (bad column values, fixed timestamps, triggers).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "platform/secrets/secret_box.hpp"
#include "support/temp_folder.hpp"

namespace quillark::testing {

inline std::shared_ptr<const SecretBox> test_secrets(const TempFolder& folder) {
    return std::make_shared<SecretBox>(folder / "secret.key");
}

// Raw SQL on the store's own connection; fails the test on an SQLite error.
inline void exec(Database& db, const std::string& sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db.native_handle(), sql.c_str(), nullptr, nullptr, &message);
    ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << (message ? message : "");
}

// The first column of the first row as text ("NULL" for NULL), for checks of stored values.
inline std::string query_text(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        return std::string("prepare failed: ") + sqlite3_errmsg(db);
    }
    std::string out = "no row";
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(stmt, 0);
        out = text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    sqlite3_finalize(stmt);
    return out;
}

inline std::string query_text(Database& db, const std::string& sql) {
    return query_text(db.native_handle(), sql);
}

// A fresh database file in its own temp folder.
class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = Database::open(folder_ / "prompts.db", test_secrets(folder_));
        ASSERT_TRUE(opened.ok()) << opened.error();
        db_ = std::make_unique<Database>(std::move(opened).value());
    }

    Database& db() { return *db_; }

    TempFolder folder_;
    std::unique_ptr<Database> db_;
};

inline Prompt make_prompt(std::string name, std::vector<std::string> tags = {}) {
    Prompt prompt;
    prompt.name = std::move(name);
    prompt.content = "content of " + prompt.name;
    prompt.tags = std::move(tags);
    return prompt;
}

}  // namespace quillark::testing

namespace quillark::testing {

// A prompts row written directly, with the values the test fixes (timestamps included).
struct RawPromptRow {
    std::string name = "p";
    std::optional<std::string> description = std::nullopt;
    std::string content = "c";
    std::optional<std::int64_t> category = std::nullopt;
    std::optional<std::string> tags = std::string("[]");
    std::optional<std::int64_t> version = 1;
    std::int64_t origin = 0;
    std::string updated_at = "2024-01-01 00:00:00";
};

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

inline std::vector<std::string> names_of(const std::vector<Prompt>& prompts) {
    std::vector<std::string> names;
    for (const auto& p : prompts) names.push_back(p.name);
    return names;
}

}  // namespace quillark::testing
