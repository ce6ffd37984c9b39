// The library is private to the user: prompts.db is made 0600 whatever the umask, SQLite's
// journal takes that mode, and a library of ours from before is narrowed to it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "database/database.hpp"
#include "support/file_snapshot.hpp"
#include "support/store_fixture.hpp"

namespace quillark::test {
namespace {

namespace fs = std::filesystem;

TEST(FileModes, ANewLibraryAndItsJournalArePrivate) {
    TempFolder folder;
    const fs::path file = folder / "prompts.db";
    const mode_t umask_before = ::umask(0);  // SQLite alone would make the file 0644 then
    auto db = Database::open(file, nullptr);
    ::umask(umask_before);
    ASSERT_TRUE(db.ok()) << db.error();
    EXPECT_EQ(file_mode(file), 0600u);

    // A write under way: SQLite has made its journal beside the file.
    exec(*db, "BEGIN; INSERT INTO settings (key, value) VALUES ('language', 'ja');");
    ASSERT_TRUE(fs::exists(folder / "prompts.db-journal"));
    EXPECT_EQ(file_mode(folder / "prompts.db-journal"), 0600u);
    exec(*db, "ROLLBACK");
}

TEST(FileModes, AnExistingLibraryIsNarrowedWhenItIsOurs) {
    const struct {
        const char* owner;
        uid_t uid;
        unsigned after;
    } owners[] = {
        {"ours", ::geteuid(), 0600},
        // Only root can give a file away; the file of another user keeps its mode.
        {"another user's", 65534, 0644},
    };
    for (const auto& owner : owners) {
        SCOPED_TRACE(owner.owner);
        if (owner.uid != ::geteuid() && ::geteuid() != 0) continue;
        TempFolder folder;
        const fs::path file = folder / "prompts.db";
        ASSERT_TRUE(Database::open(file, nullptr).ok());
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        ASSERT_EQ(::chown(file.c_str(), owner.uid, static_cast<gid_t>(-1)), 0);

        ASSERT_TRUE(Database::open(file, nullptr).ok());
        EXPECT_EQ(file_mode(file), owner.after);
    }
}

}  // namespace
}  // namespace quillark::test
