#pragma once
// A real prompts.db in a temp folder with its own key file, plus raw SQL for looking under the
// store's API (what the file really holds) and for writing rows as another program would.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "database/database.hpp"
#include "platform/secrets/secret_box.hpp"
#include "support/temp_folder.hpp"

namespace quillark::testing {

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(temp_ / "data");
        secrets_ = std::make_shared<SecretBox>(key_file());
        auto opened = Database::open(db_file(), secrets_);
        ASSERT_TRUE(opened.ok()) << opened.error();
        db_.emplace(std::move(*opened));
    }

    std::filesystem::path db_file() const { return temp_ / "data" / "prompts.db"; }
    std::filesystem::path key_file() const { return temp_ / "config" / "quillark" / "secret.key"; }

    Database& db() { return *db_; }
    sqlite3* raw() { return db_->native_handle(); }

    // Reopens the same file with another key, as a copy of the file in another account would be.
    Database open_with_key(const std::filesystem::path& key) {
        auto opened = Database::open(db_file(), std::make_shared<SecretBox>(key));
        EXPECT_TRUE(opened.ok()) << opened.error();
        return std::move(*opened);
    }

    void exec(const std::string& sql) {
        char* message = nullptr;
        int rc = sqlite3_exec(raw(), sql.c_str(), nullptr, nullptr, &message);
        ASSERT_EQ(rc, SQLITE_OK) << (message ? message : "") << "\n" << sql;
    }

    // The first column of the first row as text, or nullopt when it is NULL or there is no row.
    std::optional<std::string> query_text(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(raw(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        std::optional<std::string> result;
        if (stmt && sqlite3_step(stmt) == SQLITE_ROW &&
            sqlite3_column_type(stmt, 0) != SQLITE_NULL) {
            result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
        sqlite3_finalize(stmt);
        return result;
    }

    std::int64_t query_int(const std::string& sql) {
        return std::stoll(query_text(sql).value_or("-1"));
    }

    std::string file_bytes() {
        std::ifstream in(db_file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempFolder temp_;
    std::shared_ptr<SecretBox> secrets_;
    std::optional<Database> db_;
};

}  // namespace quillark::testing
