#pragma once
// A prepared SQLite statement that is finalised, or reset and handed back to its connection's
// cache, on every path. Parameters are bound by position (?1, ?2, ...), result columns are found
// by name; every failure carries SQLite's own message for it, nothing added, but for a write to
// a file SQLite has reported damaged (below).
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.hpp"

namespace quillark {

// The connection's last error message, as SQLite words it.
std::string error_to_text(sqlite3* db);

// Runs one or more statements without parameters (schema batches, BEGIN, COMMIT, ROLLBACK).
Result<void> execute_sql(sqlite3* db, const char* sql);

// Rolls back when a transaction is still open (SQLite may already have ended it on its own);
// a failure of the rollback itself is ignored, the caller reports the first failure.
void rollback_if_open(sqlite3* db);

// Runs `body` inside one write transaction: committed when it succeeds, rolled back otherwise,
// so a failure half-way leaves the file as it was.
template <class T, class Body>
Result<T> in_write_transaction(sqlite3* db, Body body) {
    // IMMEDIATE takes the write lock up front: another process cannot slip a change in between
    // the statements of the body.
    if (auto r = execute_sql(db, "BEGIN IMMEDIATE"); !r) return make_error(r.error());
    Result<T> result = body();
    if (!result) {
        rollback_if_open(db);
        return result;
    }
    if (auto r = execute_sql(db, "COMMIT"); !r) {
        rollback_if_open(db);
        return make_error(r.error());
    }
    return result;
}

// A file that SQLite has once reported damaged (SQLITE_CORRUPT, SQLITE_NOTADB) takes no more
// writes on that connection: every failure of a statement, whichever operation runs it, passes
// through this layer, which then switches the connection to query_only, and SQLite itself
// refuses each later write. Such a refused write, and a write that fails on the damage, fails
// with damaged_file_text; a read keeps SQLite's own message and runs where the file allows.
bool is_damaged(sqlite3* db);
void mark_damaged(sqlite3* db);
// "<the file's path> is damaged; nothing more is written to it".
std::string damaged_file_text(sqlite3* db);

class StatementCache;

class Statement {
  public:
    static Result<Statement> prepare(sqlite3* db, std::string_view sql);

    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Result<void> bind_int64(int index, std::int64_t value);
    Result<void> bind_double(int index, double value);
    Result<void> bind_text(int index, std::string_view value);
    Result<void> bind_text(int index, const std::string& value) {
        return bind_text(index, std::string_view(value));
    }
    Result<void> bind_text(int index, const char* value) {
        return bind_text(index, std::string_view(value));
    }
    Result<void> bind_bool(int index, bool value);  // 0 or 1
    Result<void> bind_null(int index);
    // Absent values are bound as NULL.
    Result<void> bind_int64(int index, const std::optional<std::int64_t>& value);
    Result<void> bind_int32(int index, const std::optional<std::int32_t>& value);
    Result<void> bind_double(int index, const std::optional<double>& value);
    Result<void> bind_text(int index, const std::optional<std::string>& value);

    // true: a row is ready; false: the statement is done.
    Result<bool> step();
    // Steps until the statement is done, for writes.
    Result<void> execute();

    // The first result column whose name equals `name`, ASCII case ignored; -1 when none.
    int column_index(std::string_view name) const;
    // column_index of each of `names` into `out` (same size), reading each column's name once.
    void column_indexes(std::span<const std::string_view> names, std::span<int> out) const;
    sqlite3_stmt* handle() const { return stmt_; }
    sqlite3* connection() const { return db_; }

  private:
    friend class StatementCache;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    Result<void> check_bind(int rc);
    void release();

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    StatementCache* cache_ = nullptr;  // where the handle goes back to, when it came from one
};

// One connection's prepared statements, kept by SQL text so that each is compiled once rather
// than per call. A statement comes back reset with its bindings cleared, so no idle statement
// holds a read transaction or a lock between operations; SQLite recompiles a kept statement by
// itself when the schema has changed (prepare_v2). Texts are the store's fixed SQL, so the cache
// stays small. Must be destroyed before the connection is closed, and outlive its statements.
class StatementCache {
  public:
    explicit StatementCache(sqlite3* db) : db_(db) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache();

    // The same results and errors as Statement::prepare(connection(), sql).
    Result<Statement> prepare(std::string_view sql);
    sqlite3* connection() const { return db_; }

  private:
    friend class Statement;
    void give_back(sqlite3_stmt* stmt);

    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };

    sqlite3* db_;
    // A null handle marks a text whose statement is out in use.
    std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> idle_;
};

}  // namespace quillark
