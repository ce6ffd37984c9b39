// The store's change detector: equal while nothing is written, different after any commit to
// the file, whoever made it. Answers kept between operations rely on both halves.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/store_fixture.hpp"

namespace quillark {
namespace {

using test::StoreTest;

class DataVersionTest : public StoreTest {
  protected:
    DataVersion version() {
        auto v = db().data_version();
        EXPECT_TRUE(v.ok()) << v.error();
        return v.ok() ? *v : DataVersion{};
    }
    // Runs `sql` on a connection of another process and waits for it to end.
    void write_from_another_process(const std::string& sql) {
        const std::string file = db_file().string();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            sqlite3* other = nullptr;
            int rc = sqlite3_open(file.c_str(), &other);
            if (rc == SQLITE_OK) rc = sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr);
            sqlite3_close(other);
            _exit(rc == SQLITE_OK ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
};

TEST_F(DataVersionTest, StaysTheSameWhileOnlyReadsHappen) {
    const DataVersion before = version();
    ASSERT_TRUE(db().get_all_tags().ok());
    ASSERT_TRUE(db().search_prompts("").ok());
    EXPECT_EQ(version(), before);
    EXPECT_EQ(version(), before);
}

TEST_F(DataVersionTest, ChangesAfterEveryCommitWhoeverMadeIt) {
    Prompt prompt;
    prompt.name = "n";
    prompt.content = "c";
    const std::int64_t id = *db().create_prompt(prompt);
    Database other_connection = open_with_key(key_file());
    // Each write stores a value the row does not hold yet: SQLite leaves the file untouched,
    // and the version with it, when an update writes what is already there.
    int round = 0;
    auto touch = [&] {
        return "UPDATE prompts SET tags = '[\"x" + std::to_string(++round) +
               "\"]' WHERE id = " + std::to_string(id);
    };

    struct Writer {
        const char* who;
        std::function<void()> write;
    };
    const Writer writers[] = {
        {"this connection, through the store",
         [&] { ASSERT_TRUE(db().update_prompt_score(id, 3.5).ok()); }},
        {"this connection, raw SQL", [&] { exec(touch()); }},
        {"this connection, schema only", [&] { exec("CREATE TABLE extra (x)"); }},
        {"another connection", [&] { test::exec(other_connection.native_handle(), touch()); }},
        {"another process", [&] { write_from_another_process(touch()); }},
    };
    for (const Writer& writer : writers) {
        const DataVersion before = version();
        writer.write();
        EXPECT_NE(version(), before) << writer.who;
    }
}

}  // namespace
}  // namespace quillark
