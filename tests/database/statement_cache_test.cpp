// The store keeps its compiled statements between operations; what it reads and the errors it
// reports must stay those of a statement compiled for the call, and a kept statement must
// leave the file free for other connections.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "database/database.hpp"
#include "database/prompt_rows.hpp"
#include "support/store_fixture.hpp"

namespace quillark::test {
namespace {

class StatementCacheTest : public StoreTest {
  protected:
    // A second connection to the same file, as another process would open it.
    sqlite3* other() {
        if (other_ == nullptr) {
            EXPECT_EQ(sqlite3_open((folder_ / "prompts.db").c_str(), &other_), SQLITE_OK);
        }
        return other_;
    }
    void other_exec(const std::string& sql) {
        char* message = nullptr;
        int rc = sqlite3_exec(other(), sql.c_str(), nullptr, nullptr, &message);
        EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message ? message : "");
        sqlite3_free(message);
    }
    // The text SQLite gives when `sql` is compiled afresh on the store's own connection.
    std::string fresh_prepare_error(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db().native_handle(), sql, -1, &stmt, nullptr);
        sqlite3_finalize(stmt);
        return rc == SQLITE_OK ? std::string("compiled") : sqlite3_errmsg(db().native_handle());
    }
    void TearDown() override { sqlite3_close(other_); }

    sqlite3* other_ = nullptr;
};

TEST_F(StatementCacheTest, NoStatementStaysActiveBetweenOperations) {
    auto id = db().create_prompt(make_prompt("first"));
    ASSERT_TRUE(id.ok()) << id.error();
    ASSERT_TRUE(db().create_prompt(make_prompt("second")).ok());

    // get_prompt stops after its one row, the lists read to the end; none may keep its read.
    ASSERT_TRUE(db().get_prompt(*id).ok());
    ASSERT_TRUE(db().get_prompt_versions(*id).ok());
    ASSERT_TRUE(db().get_latest_prompts().ok());
    ASSERT_TRUE(db().get_setting("theme").ok());

    for (sqlite3_stmt* stmt = sqlite3_next_stmt(db().native_handle(), nullptr); stmt != nullptr;
         stmt = sqlite3_next_stmt(db().native_handle(), stmt)) {
        EXPECT_FALSE(sqlite3_stmt_busy(stmt)) << sqlite3_sql(stmt);
    }
    EXPECT_NE(sqlite3_get_autocommit(db().native_handle()), 0);

    // Another connection takes the file's exclusive lock at once, without waiting for a reader.
    sqlite3_busy_timeout(other(), 0);
    other_exec("BEGIN EXCLUSIVE; INSERT INTO prompts (name, content) VALUES ('third', 'c'); COMMIT");

    auto latest = db().get_latest_prompts();
    ASSERT_TRUE(latest.ok()) << latest.error();
    EXPECT_EQ(latest->size(), 3u);
}

TEST_F(StatementCacheTest, SchemaChangedByAnotherConnectionIsSeen) {
    auto id = db().create_prompt(make_prompt("first"));
    ASSERT_TRUE(id.ok()) << id.error();
    ASSERT_TRUE(db().get_prompt(*id).ok());
    ASSERT_TRUE(db().get_latest_version(*id).ok());

    // A column the read needs goes away: the error is the one a fresh compile reports.
    other_exec("ALTER TABLE prompts DROP COLUMN score");
    auto gone = db().get_prompt(*id);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(),
              fresh_prepare_error("SELECT id, name, description, content, category, tags, "
                                  "variables, default_values, score FROM prompts"));
    EXPECT_EQ(gone.error(), "no such column: score");

    // A statement the change does not break still runs, against the new layout.
    auto version = db().get_latest_version(*id);
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(*version, 1);

    // And once the column is back, so is the read.
    other_exec("ALTER TABLE prompts ADD COLUMN score REAL");
    auto back = db().get_prompt(*id);
    ASSERT_TRUE(back.ok()) << back.error();
    ASSERT_TRUE(back->has_value());
    EXPECT_EQ((*back)->name, "first");
    EXPECT_FALSE((*back)->score.has_value());
}

TEST_F(StatementCacheTest, SameOperationRepeatedGivesTheSameRows) {
    auto id = db().create_prompt(make_prompt("first", {"a"}));
    ASSERT_TRUE(id.ok()) << id.error();
    for (int round = 0; round < 3; ++round) {
        auto one = db().get_prompt(*id);
        ASSERT_TRUE(one.ok()) << one.error();
        ASSERT_TRUE(one->has_value());
        EXPECT_EQ((*one)->name, "first");
        auto none = db().get_prompt(*id + 1000);
        ASSERT_TRUE(none.ok()) << none.error();
        EXPECT_FALSE(none->has_value());
    }
    auto version = db().create_prompt_version(**db().get_prompt(*id));
    ASSERT_TRUE(version.ok()) << version.error();
    auto versions = db().get_prompt_versions(*id);
    ASSERT_TRUE(versions.ok()) << versions.error();
    EXPECT_EQ(versions->size(), 2u);
}

}  // namespace
}  // namespace quillark::test
