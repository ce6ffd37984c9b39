#include "database/database.hpp"

#include <sqlite3.h>

#include <utility>

#include "database/file_check.hpp"
#include "database/schema.hpp"
#include "database/statement.hpp"
#include "platform/folders/private_modes.hpp"
#include "platform/secrets/secret_box.hpp"

namespace quillark {

namespace {

// Another program's file is never touched: the text names the file and says why it was left.
std::string not_ours_text(const std::filesystem::path& file, const std::string& why) {
    return file.string() + " is not a database of this program (" + why + "); it was left as it is";
}

// A failure of the first reads: when SQLite found the file damaged or no database at all, the
// text names the file, with SQLite's words for what it found.
std::string unreadable_text(sqlite3* db, const std::filesystem::path& file, std::string text) {
    if (!is_damaged(db)) return text;
    return file.string() + " is damaged or not a database (" + text + "); it was left as it is";
}

// Settings of the connection; some read the schema first, which is where a file that is no
// database shows, so they are compiled as statements that keep SQLite's words.
Result<void> set_pragma(sqlite3* db, const char* sql) {
    auto statement = Statement::prepare(db, sql);
    if (!statement) return make_error(statement.error());
    return statement->execute();
}

// Nothing is written into a file before it is known sound: the whole file is checked first,
// under the write lock the writing will use. A new, empty file costs nothing to check.
Result<void> check_before_writing(sqlite3* db, const std::filesystem::path& file) {
    FileCheck check = check_whole_file(db);
    switch (check.verdict) {
        case FileVerdict::sound:
            return {};
        case FileVerdict::damaged:
            mark_damaged(db);
            return make_error(unreadable_text(db, file, check.words));
        case FileVerdict::unanswered:
            break;
    }
    return make_error(check.words);
}

// Decides from what the file holds, before any write, whether it is ours; then writes only what
// is missing, all in one transaction, so that a start that fails leaves the file as it was.
// `checked`: set when the whole file was checked on the way, and found sound.
Result<void> make_schema_ready(sqlite3* db, const std::filesystem::path& file, bool& checked) {
    auto survey = survey_schema(db);
    if (!survey) return make_error(unreadable_text(db, file, survey.error()));
    if (survey->foreign) return make_error(not_ours_text(file, *survey->foreign));
    if (survey->complete) return {};
    return in_write_transaction<void>(db, [&]() -> Result<void> {
        // Looked at again under the write lock: another start may have done the work meanwhile.
        auto again = survey_schema(db);
        if (!again) return make_error(again.error());
        if (again->foreign) return make_error(not_ours_text(file, *again->foreign));
        if (again->complete) return {};
        if (auto sound = check_before_writing(db, file); !sound) return sound;
        checked = true;
        return complete_schema(db);
    });
}

}  // namespace

Result<Database> Database::open(const std::filesystem::path& file,
                                std::shared_ptr<const SecretBox> secrets) {
    // Made here, private to the user, rather than by SQLite, which would let everyone read it
    // (0644). When it cannot be made, SQLite's own open below says why. SQLite gives its
    // journal the mode of the file.
    (void)create_private_file(file);

    sqlite3* db = nullptr;
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        std::string text =
            (db ? error_to_text(db) : std::string("out of memory")) + ": " + file.string();
        sqlite3_close(db);
        return make_error(std::move(text));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    // Closing never writes: on a file in WAL mode, SQLite would otherwise copy the log into the
    // file when the last connection closes, also into a file that was refused or is damaged.
    // Our own files keep the rollback journal, where this changes nothing.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

    // Constructed here so that every failure below closes the connection on its way out.
    Database database(db, std::move(secrets));
    // Debian's SQLite leaves foreign keys off and may build with a weaker sync mode; the store
    // relies on both. Neither writes to the file.
    for (const char* pragma : {"PRAGMA foreign_keys = ON;", "PRAGMA synchronous = FULL;"}) {
        if (auto r = set_pragma(db, pragma); !r) {
            return make_error(unreadable_text(db, file, r.error()));
        }
    }
    if (auto r = make_schema_ready(db, file, database.checked_at_open_); !r) {
        return make_error(r.error());
    }
    // A file of ours from before it was made private is narrowed too. Best effort: a file system
    // without modes still holds a usable library.
    (void)make_own_file_private(file);
    return database;
}

Database::Database(sqlite3* db, std::shared_ptr<const SecretBox> secrets)
    : db_(db), secrets_(std::move(secrets)), statements_(std::make_unique<StatementCache>(db)) {}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      secrets_(std::move(other.secrets_)),
      statements_(std::move(other.statements_)),
      checked_at_open_(other.checked_at_open_) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        statements_.reset();
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
        secrets_ = std::move(other.secrets_);
        statements_ = std::move(other.statements_);
        checked_at_open_ = other.checked_at_open_;
    }
    return *this;
}

void Database::mark_damaged() {
    quillark::mark_damaged(db_);
}

Database::~Database() {
    // The kept statements go first: a connection with statements left open only closes lazily.
    statements_.reset();
    sqlite3_close_v2(db_);
}

}  // namespace quillark
