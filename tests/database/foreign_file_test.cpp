// Start-up over a file that is not the store's own: it is refused before anything is written,
// with a text that names it, and stays exactly as it was. A file of ours gets only what it lacks,
// in one transaction, and one that lacks nothing is not written at all.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "database/database.hpp"
#include "database/prompt_rows.hpp"
#include "support/file_snapshot.hpp"
#include "support/store_fixture.hpp"

namespace quillark::test {
namespace {

namespace fs = std::filesystem;

// The store's own prompts table, as any build of this program has written it.
constexpr const char* kOurPrompts = R"sql(
CREATE TABLE prompts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
    description TEXT, content TEXT NOT NULL, category INTEGER, tags TEXT, variables TEXT,
    default_values TEXT, score REAL, version INTEGER DEFAULT 1,
    origin INTEGER NOT NULL DEFAULT 0, timeout INTEGER,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP);
INSERT INTO prompts (name, content, origin) VALUES ('mine', 'c', 1);
)sql";

// Runs `sql` on `file` as another program would (no foreign keys, its own defaults).
void write_with_sqlite(const fs::path& file, const std::string& sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    exec(raw, sql);
    sqlite3_close(raw);
}

std::string refusal(const fs::path& file, const std::string& why) {
    return file.string() + " is not a database of this program (" + why + "); it was left as it is";
}

struct ForeignFile {
    const char* what;
    std::string sql;
    const char* why;
};

TEST(ForeignFile, IsRefusedByNameAndLeftByteIdentical) {
    const ForeignFile files[] = {
        {"another program's tables only",
         "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);"
         "INSERT INTO notes (body) VALUES ('keep me');",
         "it has no prompts table"},
        {"a prompts table of its own",
         "CREATE TABLE prompts (id INTEGER PRIMARY KEY, title TEXT, body TEXT);"
         "INSERT INTO prompts (title, body) VALUES ('t', 'b');",
         "its prompts table does not have this program's columns"},
        {"a prompts table that shares category, origin and version",
         "CREATE TABLE prompts (id INTEGER PRIMARY KEY, category INTEGER, origin INTEGER,"
         " version INTEGER, text TEXT);"
         "INSERT INTO prompts (category, origin, version, text) VALUES (1, 1, 1, 'x');",
         "its prompts table does not have this program's columns"},
        {"our prompts columns but one no migration adds",
         "CREATE TABLE prompts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
         " description TEXT, content TEXT NOT NULL, category INTEGER, tags TEXT,"
         " variables TEXT, default_values TEXT, score REAL, version INTEGER DEFAULT 1,"
         " timeout INTEGER, created_at DATETIME, updated_at DATETIME);",
         "its prompts table does not have this program's columns"},
        {"our prompts columns and one more",
         std::string(kOurPrompts) + "ALTER TABLE prompts ADD COLUMN rating INTEGER;",
         "its prompts table does not have this program's columns"},
        {"our prompts table beside a settings table of its own",
         std::string(kOurPrompts) + "CREATE TABLE settings (name TEXT PRIMARY KEY, value TEXT);"
                                    "INSERT INTO settings VALUES ('theme', 'dark');",
         "its settings table does not have this program's columns"},
        {"our prompts table beside a categories view",
         std::string(kOurPrompts) + "CREATE VIEW categories AS SELECT 1 AS id, 'n' AS name;",
         "categories is not a table"},
    };
    for (const auto& foreign : files) {
        SCOPED_TRACE(foreign.what);
        TempFolder folder;
        const fs::path file = folder / "prompts.db";
        write_with_sqlite(file, foreign.sql);
        fs::permissions(file, fs::perms(0644));
        const auto before = snapshot(folder);

        auto db = Database::open(file, nullptr);
        ASSERT_FALSE(db.ok());
        EXPECT_EQ(db.error(), refusal(file, foreign.why));
        EXPECT_EQ(snapshot(folder), before);  // bytes, mode, and no journal left behind
    }
}

TEST(ForeignFile, InWalModeKeepsItsUncheckpointedLog) {
    // Another program's file whose last changes are still only in its log, as after a crash:
    // a last connection closing would copy them into the file.
    TempFolder folder;
    const fs::path file = folder / "notes.db";
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    exec(other,
         "PRAGMA journal_mode = WAL; CREATE TABLE notes (body TEXT);"
         "INSERT INTO notes VALUES ('only in the log');");
    sqlite3_db_config(other, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(other);
    const std::string database = file_bytes(file), log = file_bytes(folder / "notes.db-wal");
    ASSERT_FALSE(log.empty());

    auto db = Database::open(file, nullptr);
    ASSERT_FALSE(db.ok());
    EXPECT_EQ(db.error(), refusal(file, "it has no prompts table"));
    EXPECT_EQ(file_bytes(file), database);
    EXPECT_EQ(file_bytes(folder / "notes.db-wal"), log);
}

std::string table_names(Database& db) {
    return query_text(db,
                      "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                      "WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name)");
}

TEST(OurFile, GetsWhatItLacksAndKeepsWhatItHas) {
    const struct {
        const char* what;
        std::string sql;
        const char* tables;
    } files[] = {
        {"an empty file, as a start that failed before its first write leaves", "",
         "categories,model_backends,prompts,settings"},
        {"our prompts table alone", kOurPrompts, "categories,model_backends,prompts,settings"},
        {"our tables beside one of the user's own",
         std::string(kOurPrompts) + "CREATE TABLE my_notes (body TEXT);",
         "categories,model_backends,my_notes,prompts,settings"},
    };
    for (const auto& ours : files) {
        SCOPED_TRACE(ours.what);
        TempFolder folder;
        const fs::path file = folder / "prompts.db";
        std::ofstream(file).close();
        if (!ours.sql.empty()) write_with_sqlite(file, ours.sql);

        auto db = Database::open(file, test_secrets(folder));
        ASSERT_TRUE(db.ok()) << db.error();
        EXPECT_EQ(table_names(*db), ours.tables);
        EXPECT_EQ(query_text(*db, "SELECT count(*) FROM categories"), "4");
        EXPECT_EQ(query_text(*db, "SELECT count(*) FROM settings"), "8");
        if (!ours.sql.empty()) {
            EXPECT_EQ(query_text(*db, "SELECT name FROM prompts"), "mine");
        }
    }
}

TEST(OurFile, AStartThatFailsHalfWayLeavesTheFileAsItWas) {
    // The categories table and every default row are missing; the settings table refuses new
    // rows. The start fails on the settings, after the categories were added: all of it goes.
    TempFolder folder;
    const fs::path file = folder / "prompts.db";
    write_with_sqlite(file, std::string(kOurPrompts) + R"sql(
        CREATE TABLE settings (id INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT UNIQUE NOT NULL,
            value TEXT NOT NULL, description TEXT, created_at DATETIME, updated_at DATETIME);
        CREATE TRIGGER settings_are_fixed BEFORE INSERT ON settings
            BEGIN SELECT RAISE(ABORT, 'settings are fixed here'); END;
    )sql");
    const auto before = snapshot(folder);

    auto db = Database::open(file, nullptr);
    ASSERT_FALSE(db.ok());
    EXPECT_EQ(db.error(), "settings are fixed here");
    EXPECT_EQ(snapshot(folder), before);
}

TEST(OurFile, ThatLacksNothingIsNotWrittenAtAll) {
    TempFolder folder;
    const fs::path file = folder / "prompts.db";
    {
        auto made = Database::open(file, test_secrets(folder));
        ASSERT_TRUE(made.ok()) << made.error();
        ASSERT_TRUE(made->create_prompt(make_prompt("kept")).ok());
    }
    const auto before = snapshot(folder);
    // Another connection holds the write lock: a start that tried to write would wait for it and
    // fail with "database is locked"; one that only reads goes straight on.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    exec(other, "BEGIN IMMEDIATE");

    auto db = Database::open(file, test_secrets(folder));
    ASSERT_TRUE(db.ok()) << db.error();
    auto prompts = db->get_latest_prompts();
    ASSERT_TRUE(prompts.ok()) << prompts.error();
    ASSERT_EQ(prompts->size(), 1u);
    EXPECT_EQ(prompts->front().name, "kept");
    EXPECT_TRUE(db->get_settings().ok());

    exec(other, "ROLLBACK");
    sqlite3_close(other);
    EXPECT_EQ(snapshot(folder), before);
}

}  // namespace
}  // namespace quillark::test
