#include "database/statement.hpp"

#include <algorithm>
#include <utility>

namespace quillark {

std::string error_to_text(sqlite3* db) {
    const char* message = sqlite3_errmsg(db);
    return message ? std::string(message) : std::string("out of memory");
}

namespace {

bool reports_damage(int rc) {
    const int primary = rc & 0xff;  // extended codes carry the primary one in their low byte
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The text of a failure with result code `rc`, whose SQLite message is `message`; `writes`:
// the failing statement would have changed the file. Marks the connection on damage.
std::string failure_text(sqlite3* db, int rc, std::string message, bool writes) {
    if (reports_damage(rc)) {
        mark_damaged(db);
        return writes ? damaged_file_text(db) : message;
    }
    // query_only refuses with a plain "attempt to write a readonly database".
    if ((rc & 0xff) == SQLITE_READONLY && is_damaged(db)) return damaged_file_text(db);
    return message;
}

}  // namespace

bool is_damaged(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA query_only", -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    const bool on = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) != 0;
    sqlite3_finalize(stmt);
    return on;
}

void mark_damaged(sqlite3* db) {
    // Sets a flag of the connection; reads nothing from the file, so it cannot fail on it.
    sqlite3_exec(db, "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
}

std::string damaged_file_text(sqlite3* db) {
    const char* file = sqlite3_db_filename(db, "main");
    return std::string(file && *file ? file : "the database file") +
           " is damaged; nothing more is written to it";
}

Result<void> execute_sql(sqlite3* db, const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    std::string text = message ? std::string(message) : error_to_text(db);
    sqlite3_free(message);
    // Batches, BEGIN and COMMIT: counted as writes.
    return make_error(failure_text(db, rc, std::move(text), true));
}

void rollback_if_open(sqlite3* db) {
    if (sqlite3_get_autocommit(db) == 0) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        // Compiling reads the schema, which may be what is damaged; the statement's own kind
        // is not known yet, so the text stays SQLite's.
        std::string text = failure_text(db, rc, error_to_text(db), false);
        sqlite3_finalize(stmt);
        return make_error(std::move(text));
    }
    if (stmt == nullptr) return make_error("not an SQL statement");  // empty or comment only
    return Statement(db, stmt);
}

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      cache_(std::exchange(other.cache_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
        cache_ = std::exchange(other.cache_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    release();
}

void Statement::release() {
    sqlite3_stmt* stmt = std::exchange(stmt_, nullptr);
    if (stmt == nullptr) return;
    if (StatementCache* cache = std::exchange(cache_, nullptr)) {
        cache->give_back(stmt);
    } else {
        sqlite3_finalize(stmt);
    }
}

StatementCache::~StatementCache() {
    for (auto& [text, stmt] : idle_) sqlite3_finalize(stmt);
}

Result<Statement> StatementCache::prepare(std::string_view sql) {
    auto found = idle_.find(sql);
    if (found != idle_.end() && found->second != nullptr) {
        Statement statement(db_, std::exchange(found->second, nullptr));
        statement.cache_ = this;
        return statement;
    }
    auto statement = Statement::prepare(db_, sql);
    if (!statement) return statement;
    // Kept only when SQLite's own copy of the text is the key, which is how it is found again
    // on return; a text with anything after its one statement is simply never kept.
    const char* compiled = sqlite3_sql(statement->stmt_);
    if (compiled != nullptr && std::string_view(compiled) == sql) {
        if (found == idle_.end()) idle_.emplace(std::string(sql), nullptr);
        statement->cache_ = this;
    }
    return statement;
}

void StatementCache::give_back(sqlite3_stmt* stmt) {
    // Reset ends the statement's read or write on the connection exactly as finalising it did.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    auto found = idle_.find(std::string_view(sqlite3_sql(stmt)));
    if (found != idle_.end() && found->second == nullptr) {
        found->second = stmt;
        return;
    }
    // Another statement of the same text was already returned (both were out at once).
    sqlite3_finalize(stmt);
}

Result<void> Statement::check_bind(int rc) {
    if (rc == SQLITE_OK) return {};
    return make_error(error_to_text(db_));
}

Result<void> Statement::bind_int64(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Result<void> Statement::bind_double(int index, double value) {
    return check_bind(sqlite3_bind_double(stmt_, index, value));
}

Result<void> Statement::bind_text(int index, std::string_view value) {
    // An empty view may carry a null data pointer, which SQLite would bind as NULL.
    const char* data = value.data() ? value.data() : "";
    return check_bind(
        sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind_bool(int index, bool value) {
    return check_bind(sqlite3_bind_int64(stmt_, index, value ? 1 : 0));
}

Result<void> Statement::bind_null(int index) {
    return check_bind(sqlite3_bind_null(stmt_, index));
}

Result<void> Statement::bind_int64(int index, const std::optional<std::int64_t>& value) {
    return value ? bind_int64(index, *value) : bind_null(index);
}

Result<void> Statement::bind_int32(int index, const std::optional<std::int32_t>& value) {
    return value ? bind_int64(index, static_cast<std::int64_t>(*value)) : bind_null(index);
}

Result<void> Statement::bind_double(int index, const std::optional<double>& value) {
    return value ? bind_double(index, *value) : bind_null(index);
}

Result<void> Statement::bind_text(int index, const std::optional<std::string>& value) {
    return value ? bind_text(index, std::string_view(*value)) : bind_null(index);
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return make_error(failure_text(db_, rc, error_to_text(db_), !sqlite3_stmt_readonly(stmt_)));
}

Result<void> Statement::execute() {
    for (;;) {
        auto row = step();
        if (!row) return make_error(row.error());
        if (!*row) return {};
    }
}

namespace {
bool equals_ascii_case_insensitive(const char* a, std::string_view b) {
    for (char want : b) {
        char have = *a++;
        if (have == '\0') return false;
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(have) != lower(want)) return false;
    }
    return *a == '\0';
}
}  // namespace

int Statement::column_index(std::string_view name) const {
    int count = sqlite3_column_count(stmt_);
    for (int i = 0; i < count; ++i) {
        const char* column = sqlite3_column_name(stmt_, i);
        if (column && equals_ascii_case_insensitive(column, name)) return i;
    }
    return -1;
}

void Statement::column_indexes(std::span<const std::string_view> names, std::span<int> out) const {
    std::fill(out.begin(), out.end(), -1);
    std::size_t missing = names.size();
    const int count = sqlite3_column_count(stmt_);
    for (int i = 0; i < count && missing > 0; ++i) {
        const char* column = sqlite3_column_name(stmt_, i);
        if (column == nullptr) continue;
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (out[k] < 0 && equals_ascii_case_insensitive(column, names[k])) {
                out[k] = i;
                --missing;
            }
        }
    }
}

}  // namespace quillark
