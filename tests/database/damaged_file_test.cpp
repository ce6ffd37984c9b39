// A library with one page zeroed, as a failing disk or a bad copy leaves it. Start-up opens it
// without writing, and refuses it when it would have something to write; once SQLite reports the
// damage, every write fails with a text that names the file, reads go on where the file allows,
// and the file stays byte for byte as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>

#include "database/database.hpp"
#include "database/prompt_rows.hpp"
#include "support/file_snapshot.hpp"
#include "support/store_fixture.hpp"

namespace quillark::test {
namespace {

namespace fs = std::filesystem;

class DamagedFile : public ::testing::Test {
  protected:
    void SetUp() override {
        {
            auto db = Database::open(file(), test_secrets(folder_));
            ASSERT_TRUE(db.ok()) << db.error();
            // One prompt per page: the zeroed page below holds the prompt with id 1 alone.
            for (int i = 0; i < 30; ++i) {
                Prompt prompt = make_prompt("prompt " + std::to_string(i));
                prompt.content = std::string(2500, 'a' + i % 26);
                ASSERT_TRUE(db->create_prompt(prompt).ok());
            }
            // The leftmost leaf of the prompts table: the rows with the lowest ids.
            page_ = std::stoll(query_text(*db,
                                          "SELECT pageno FROM dbstat WHERE name = 'prompts' AND "
                                          "pagetype = 'leaf' ORDER BY path LIMIT 1"));
            page_size_ = std::stoll(query_text(*db, "PRAGMA page_size"));
        }
        std::fstream out(file(), std::ios::binary | std::ios::in | std::ios::out);
        out.seekp((page_ - 1) * page_size_);
        out << std::string(static_cast<std::size_t>(page_size_), '\0');
        out.close();
        before_ = snapshot(folder_);
    }

    fs::path file() const { return folder_ / "prompts.db"; }
    std::string damaged() const {
        return file().string() + " is damaged; nothing more is written to it";
    }

    // Every kind of write the store makes, each expected to fail with `damaged()`.
    void expect_every_write_refused(Database& db) {
        ModelBackend backend;
        backend.name = "b";
        backend.provider = "openai";
        backend.base_url = "http://127.0.0.1:9/v1";
        backend.model = "m";
        Category category;
        category.name = "c";
        Prompt version = make_prompt("v");
        version.origin = 2;
        const std::pair<const char*, std::function<std::string()>> writes[] = {
            {"create_prompt", [&] { return db.create_prompt(make_prompt("new")).error(); }},
            {"create_prompt_version", [&] { return db.create_prompt_version(version).error(); }},
            {"update_prompt", [&] { return db.update_prompt(2, make_prompt("changed")).error(); }},
            {"update_prompt_score", [&] { return db.update_prompt_score(2, 7.5).error(); }},
            {"delete_prompt", [&] { return db.delete_prompt(3).error(); }},
            {"create_category", [&] { return db.create_category(category).error(); }},
            {"create_model_backend", [&] { return db.create_model_backend(backend).error(); }},
            {"delete_model_backend", [&] { return db.delete_model_backend(1).error(); }},
            {"update_setting", [&] { return db.update_setting("language", "ja").error(); }},
            {"batch_update_settings",
             [&] {
                 return db.batch_update_settings({{"language", "ja"}}).error();
             }},
        };
        for (const auto& [what, write] : writes) EXPECT_EQ(write(), damaged()) << what;
    }

    TempFolder folder_;
    std::int64_t page_ = 0;
    std::int64_t page_size_ = 0;
    std::map<std::string, FileState> before_;
};

TEST_F(DamagedFile, OpensReadsWhatItCanAndTakesNoWriteOnceTheDamageIsSeen) {
    {
        auto db = Database::open(file(), test_secrets(folder_));
        ASSERT_TRUE(db.ok()) << db.error();

        auto listed = db->get_latest_prompts();
        ASSERT_FALSE(listed.ok());
        EXPECT_EQ(listed.error(), "database disk image is malformed");
        auto settings = db->get_settings();
        ASSERT_TRUE(settings.ok()) << settings.error();
        EXPECT_EQ(settings->size(), 8u);
        auto prompt = db->get_prompt(2);
        ASSERT_TRUE(prompt.ok()) << prompt.error();
        ASSERT_TRUE(prompt->has_value());
        EXPECT_EQ((*prompt)->name, "prompt 1");

        expect_every_write_refused(*db);
    }
    EXPECT_EQ(snapshot(folder_), before_);
}

TEST_F(DamagedFile, AWriteThatRunsIntoTheDamageIsTheLastOne) {
    {
        auto db = Database::open(file(), test_secrets(folder_));
        ASSERT_TRUE(db.ok()) << db.error();

        // The row lives on the zeroed page: this write finds the damage itself.
        auto updated = db->update_prompt(1, make_prompt("changed"));
        ASSERT_FALSE(updated.ok());
        EXPECT_EQ(updated.error(), damaged());
        // A new prompt would go to an intact page, yet it is refused as well.
        expect_every_write_refused(*db);
    }
    EXPECT_EQ(snapshot(folder_), before_);
}

// Start-up writes what is missing only into a file it has checked whole: a damaged file that lacks
// a default row is refused, unchanged, though the row's own page is intact.
TEST_F(DamagedFile, AFileLackingSomethingIsRefusedUnchangedRatherThanCompleted) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &raw), SQLITE_OK);
    exec(raw, "DELETE FROM settings WHERE key = 'evaluator_timeout'");
    sqlite3_close(raw);
    before_ = snapshot(folder_);

    auto db = Database::open(file(), test_secrets(folder_));
    ASSERT_FALSE(db.ok());
    EXPECT_TRUE(db.error().starts_with(file().string() + " is damaged or not a database ("))
        << db.error();
    EXPECT_TRUE(db.error().ends_with("); it was left as it is")) << db.error();
    EXPECT_EQ(snapshot(folder_), before_);
}

}  // namespace
}  // namespace quillark::test
