#pragma once
// A real prompts.db in a fresh temp folder with its own key file, plus raw SQL for looking under
// the store's API (what the file really holds) and for writing rows as another program would.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "database/database.hpp"
#include "platform/secrets/secret_box.hpp"
#include "support/temp_folder.hpp"
#include "support/test_secrets.hpp"

namespace quillark::test {

// Raw SQL on a connection; fails the test on an SQLite error.
inline void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message ? message : "");
    sqlite3_free(message);
}
inline void exec(Database& db, const std::string& sql) {
    exec(db.native_handle(), sql);
}

// The first column of the first row as text: "NULL" for NULL, "no row" when there is none.
inline std::string query_text(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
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

// A fresh store: prompts.db and its key file side by side in a temp folder of its own.
class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        secrets_ = std::make_shared<SecretBox>(key_file());
        auto opened = Database::open(db_file(), secrets_);
        ASSERT_TRUE(opened.ok()) << opened.error();
        db_.emplace(std::move(*opened));
    }

    std::filesystem::path db_file() const { return folder_ / "prompts.db"; }
    std::filesystem::path key_file() const { return folder_ / "secret.key"; }

    Database& db() { return *db_; }
    sqlite3* raw() { return db_->native_handle(); }

    // Reopens the same file with another key, as a copy of the file in another account would be.
    Database open_with_key(const std::filesystem::path& key) {
        auto opened = Database::open(db_file(), std::make_shared<SecretBox>(key));
        EXPECT_TRUE(opened.ok()) << opened.error();
        return std::move(*opened);
    }

    void exec(const std::string& sql) { test::exec(raw(), sql); }
    std::string query_text(const std::string& sql) { return test::query_text(raw(), sql); }
    // The first column of the first row as a number; -1 when it is NULL or there is no row.
    std::int64_t query_int(const std::string& sql) {
        const std::string text = query_text(sql);
        return text == "NULL" || text == "no row" ? -1 : std::stoll(text);
    }

    std::string file_bytes() {
        std::ifstream in(db_file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempFolder folder_;
    std::shared_ptr<SecretBox> secrets_;
    std::optional<Database> db_;
};

}  // namespace quillark::test
