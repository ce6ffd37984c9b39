#include "database/database.hpp"

#include <sqlite3.h>

#include <utility>

#include "database/schema.hpp"
#include "database/statement.hpp"
#include "platform/secrets/secret_box.hpp"

namespace quillark {

Result<Database> Database::open(const std::filesystem::path& file,
                                std::shared_ptr<const SecretBox> secrets) {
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

    // Constructed here so that every failure below closes the connection on its way out.
    Database database(db, std::move(secrets));
    // Debian's SQLite leaves foreign keys off and may build with a weaker sync mode; the store
    // relies on both.
    if (auto r = execute_sql(db, "PRAGMA foreign_keys = ON;"); !r) return make_error(r.error());
    if (auto r = execute_sql(db, "PRAGMA synchronous = FULL;"); !r) return make_error(r.error());
    if (auto r = create_schema(db); !r) return make_error(r.error());
    if (auto r = migrate_schema(db); !r) return make_error(r.error());
    if (auto r = seed_defaults(db); !r) return make_error(r.error());
    return database;
}

Database::Database(sqlite3* db, std::shared_ptr<const SecretBox> secrets)
    : db_(db), secrets_(std::move(secrets)), statements_(std::make_unique<StatementCache>(db)) {}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      secrets_(std::move(other.secrets_)),
      statements_(std::move(other.statements_)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        statements_.reset();
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
        secrets_ = std::move(other.secrets_);
        statements_ = std::move(other.statements_);
    }
    return *this;
}

Database::~Database() {
    // The kept statements go first: a connection with statements left open only closes lazily.
    statements_.reset();
    sqlite3_close_v2(db_);
}

}  // namespace quillark
