#include <gtest/gtest.h>

#include <fstream>

#include "database/database.hpp"
#include "database/prompt_rows.hpp"
#include "support/file_snapshot.hpp"
#include "support/store_fixture.hpp"

namespace quillark::test {
namespace {

// Expected value of the evaluator_system_prompt setting, compared whole below; not to be edited
// apart from the seeded default.
constexpr const char* kSystemPrompt =
    "你是一个专业提示词工程师。请评估以下提示词的质量：\n\n评估标准：\n"
    "1. 清晰度 - 指令是否明确易懂\n2. 完整性 - 是否包含必要的上下文信息\n"
    "3. 可执行性 - 是否能产生预期的输出\n4. 效率性 - 是否能以最少步骤完成任务\n\n"
    "请为每个标准评分1-10分，并给出总体评分(1-10分)。\n\n返回格式：\n{\n"
    "    \"clarity\": 8,\n    \"completeness\": 7, \n    \"executability\": 9,\n"
    "    \"efficiency\": 8,\n    \"overall\": 8,\n    \"feedback\": \"具体改进建议\"\n}";

using StoreOpenTest = StoreTest;

TEST_F(StoreOpenTest, FreshFileHasSchemaIndexesAndDefaults) {
    // The empty file was checked whole before the schema went in: nothing to check again.
    EXPECT_TRUE(db().checked_at_open());
    // The ordered subquery fixes the order group_concat sees; NOT LIKE 'sqlite_%' leaves out
    // SQLite's own tables such as sqlite_sequence.
    EXPECT_EQ(query_text("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                         "WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name)"),
              "categories,model_backends,prompts,settings");
    // Only names starting with idx_ are listed, so the automatic indexes SQLite builds for UNIQUE
    // columns do not disturb the expected text.
    EXPECT_EQ(query_text("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                         "WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name)"),
              "idx_model_backends_active,idx_model_backends_category,idx_model_backends_provider,"
              "idx_prompts_category,idx_prompts_name,idx_prompts_origin_version");

    // Each row renders as name|color|ord, rows joined by char(10); a name is a JSON object with
    // one label per language, and ord runs 1 to 4 in id order.
    EXPECT_EQ(
        query_text("SELECT group_concat(name || '|' || color || '|' || ord, char(10)) "
                   "FROM (SELECT * FROM categories ORDER BY id)"),
        "{\"zh\":\"文本生成\",\"en\":\"Text Generation\",\"ja\":\"テキスト生成\","
        "\"de\":\"Textgenerierung\",\"es\":\"Generación de Texto\"}|#3B82F6|1\n"
        "{\"zh\":\"数据生成\",\"en\":\"Data Generation\",\"ja\":\"データ生成\","
        "\"de\":\"Datengenerierung\",\"es\":\"Generación de Datos\"}|#F59E0B|2\n"
        "{\"zh\":\"图片/视频生成\",\"en\":\"Image/Video Generation\",\"ja\":\"画像/動画生成\","
        "\"de\":\"Bild/Videogenerierung\",\"es\":\"Generación de Imagen/Video\"}|#8B5CF6|3\n"
        "{\"zh\":\"音频生成\",\"en\":\"Audio Generation\",\"ja\":\"音声生成\","
        "\"de\":\"Audiogenerierung\",\"es\":\"Generación de Audio\"}|#10B981|4");

    // The system prompt is left out here because its long multi-line value is checked on its own
    // below; the other seven rows follow in id order.
    EXPECT_EQ(query_text("SELECT group_concat(key || '=' || value || '|' || description, "
                         "char(10)) FROM (SELECT * FROM settings WHERE key != "
                         "'evaluator_system_prompt' ORDER BY id)"),
              "evaluator_model=gpt-3.5-turbo|默认评估模型名称\n"
              "evaluator_base_url=https://api.openai.com/v1|默认评估模型API地址\n"
              "evaluator_api_key=|默认评估模型API密钥\n"
              "evaluator_timeout=30|评估超时时间（秒）\n"
              "local_server_port=30017|本地HTTP服务器端口\n"
              "local_server_auto_start=false|是否自动启动本地HTTP服务器\n"
              "local_server_enabled=false|本地HTTP服务器是否启用");
    // The seven rows above plus evaluator_system_prompt make 8.
    EXPECT_EQ(query_text("SELECT count(*) FROM settings"), "8");
    // Id 4 places the prompt after evaluator_api_key (3) and before evaluator_timeout, so the
    // seeding order is part of the expectation.
    EXPECT_EQ(query_text("SELECT id FROM settings WHERE key = 'evaluator_system_prompt'"), "4");
    std::string prompt =
        query_text("SELECT value FROM settings WHERE key = 'evaluator_system_prompt'");
    // size() counts bytes, so 517 is the UTF-8 length of the value, not its character count.
    EXPECT_EQ(prompt.size(), 517u);
    EXPECT_EQ(prompt, kSystemPrompt);

    // foreign_keys is a per-connection setting, so open has to switch it on each time.
    EXPECT_EQ(query_text("PRAGMA foreign_keys"), "1");
    EXPECT_EQ(query_text("PRAGMA synchronous"), "2");  // FULL
}

TEST_F(StoreOpenTest, ReopeningKeepsUserRowsAndAddsNothing) {
    // The user's changes: a new value, and a default row deleted and re-added without its
    // description; reseeding by key would undo them or add a duplicate.
    exec("UPDATE settings SET value = '8080' WHERE key = 'local_server_port'");
    exec("DELETE FROM settings WHERE key = 'evaluator_model'");
    exec("INSERT INTO settings (key, value) VALUES ('evaluator_model', 'mine')");
    exec("INSERT INTO prompts (name, content) VALUES ('kept', 'c')");
    // Closes the fixture's connection so the reopen below starts cold on the same file.
    db_.reset();

    auto again = Database::open(folder_ / "prompts.db", test_secrets(folder_));
    ASSERT_TRUE(again.ok()) << again.error();
    // Nothing to write, so nothing was checked on the way: start-up checks it beside the window.
    EXPECT_FALSE(again->checked_at_open());
    EXPECT_EQ(
        test::query_text(*again, "SELECT value FROM settings WHERE key = 'local_server_port'"),
        "8080");
    EXPECT_EQ(test::query_text(*again, "SELECT value FROM settings WHERE key = 'evaluator_model'"),
              "mine");
    // Still 8: the re-added evaluator_model row stands in for its default and nothing is inserted
    // again.
    EXPECT_EQ(test::query_text(*again, "SELECT count(*) FROM settings"), "8");
    EXPECT_EQ(test::query_text(*again, "SELECT count(*) FROM categories"), "4");
    EXPECT_EQ(test::query_text(*again, "SELECT name FROM prompts"), "kept");
}

// The tables as files from before `ord` and `score` existed had them.
constexpr const char* kOldSchema = R"sql(
CREATE TABLE categories (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE NOT NULL,
    color TEXT DEFAULT '#3B82F6', created_at DATETIME DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE prompts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
    description TEXT, content TEXT NOT NULL, category INTEGER, tags TEXT, variables TEXT,
    default_values TEXT, version INTEGER DEFAULT 1, origin INTEGER NOT NULL DEFAULT 0,
    timeout INTEGER, created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP);
INSERT INTO categories (name, color) VALUES ('"Old"', '#000000');
INSERT INTO prompts (name, content, tags, variables, default_values, origin)
    VALUES ('old', 'c', '["t"]', '{}', '{}', 1);
)sql";

// Writes with plain SQLite, bypassing Database so no migration runs; the message sqlite3_exec
// allocates is freed with sqlite3_free, which also accepts null.
void write_raw_file(const std::filesystem::path& file, const char* sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(raw);
}

// The old file holds one category, so after open the four defaults make 5, and its prompt row must
// read with the new score column.
TEST(StoreMigrationTest, OldFileGainsOrdAndScore) {
    TempFolder folder;
    write_raw_file(folder / "prompts.db", kOldSchema);
    auto db = Database::open(folder / "prompts.db", test_secrets(folder));
    ASSERT_TRUE(db.ok()) << db.error();
    // Checked whole before the migration wrote to it.
    EXPECT_TRUE(db->checked_at_open());
    // The row that predates ord reads 0, below the defaults' 1 to 4.
    EXPECT_EQ(test::query_text(*db, "SELECT ord FROM categories WHERE name = '\"Old\"'"), "0");
    EXPECT_EQ(test::query_text(*db, "SELECT count(*) FROM categories"), "5");
    auto prompt = db->get_prompt(1);
    ASSERT_TRUE(prompt.ok()) << prompt.error();
    ASSERT_TRUE(prompt->has_value());
    // The added score column is NULL for old rows, which reads back as an absent optional.
    EXPECT_FALSE((*prompt)->score.has_value());
    ASSERT_TRUE(db->update_prompt_score(1, 6.5).ok());
    EXPECT_EQ(test::query_text(*db, "SELECT score FROM prompts WHERE id = 1"), "6.5");
}

// Three ways open can fail before any schema is written, each with its exact text.
TEST(StoreOpenFailureTest, UnopenableAndUnreadableFilesFail) {
    TempFolder folder;
    // A directory at the path makes SQLite's open fail; the text is SQLite's message followed by
    // the path.
    std::filesystem::create_directory(folder / "prompts.db");
    auto directory = Database::open(folder / "prompts.db", test_secrets(folder));
    ASSERT_FALSE(directory.ok());
    EXPECT_EQ(directory.error(),
              "unable to open database file: " + (folder / "prompts.db").string());

    {
        // 4096 bytes with no SQLite header: open must reject the file rather than build on it.
        std::ofstream junk(folder / "junk.db", std::ios::binary);
        junk << std::string(4096, 'x');
    }
    // Bytes taken before open so the check below proves nothing was written.
    const std::string junk_bytes = file_bytes(folder / "junk.db");
    auto junk = Database::open(folder / "junk.db", test_secrets(folder));
    ASSERT_FALSE(junk.ok());
    EXPECT_EQ(junk.error(), (folder / "junk.db").string() +
                                " is damaged or not a database (file is not a database); it was "
                                "left as it is");
    EXPECT_EQ(file_bytes(folder / "junk.db"), junk_bytes);
    // No rollback journal was left beside the rejected file either.
    EXPECT_FALSE(std::filesystem::exists(folder / "junk.db-journal"));

    // Open does not create missing parent folders; it fails with the same text as for the
    // directory.
    auto missing_folder =
        Database::open(folder / "no" / "such" / "prompts.db", test_secrets(folder));
    ASSERT_FALSE(missing_folder.ok());
    EXPECT_EQ(missing_folder.error(),
              "unable to open database file: " + (folder / "no" / "such" / "prompts.db").string());
}

// After the table is dropped, both a read and a write fail with SQLite's message alone, with no
// prefix added by the store.
TEST_F(StoreOpenTest, OperationFailuresAreSqliteTextsWithoutPrefix) {
    exec("DROP TABLE prompts");
    auto listed = db().get_prompts();
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error(), "no such table: prompts");
    auto created = db().create_prompt(make_prompt("x"));
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), "no such table: prompts");
}

}  // namespace
}  // namespace quillark::test
