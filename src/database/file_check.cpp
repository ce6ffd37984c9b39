#include "database/file_check.hpp"

#include "database/statement.hpp"

namespace quillark {

namespace {

bool names_damage(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

}  // namespace

FileCheck check_whole_file(sqlite3* db) {
    // The first fault is enough to know: with a limit of one, the check stops there.
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
    FileCheck check;
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        check.words = text ? text : "";
        if (check.words == "ok") {
            check.words.clear();
            check.verdict = FileVerdict::sound;
        } else {
            check.verdict = FileVerdict::damaged;
        }
    } else {
        // An error while reading the schema or a page: SQLite's own words for it.
        check.words = error_to_text(db);
        check.verdict = names_damage(rc) ? FileVerdict::damaged : FileVerdict::unanswered;
    }
    sqlite3_finalize(stmt);
    return check;
}

FileCheck SeparateFileCheck::run() {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file_.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        FileCheck failed{FileVerdict::unanswered, db ? error_to_text(db) : "out of memory"};
        sqlite3_close(db);
        return failed;
    }
    sqlite3_extended_result_codes(db, 1);
    // As the store's connection: another process's write may hold the file for a moment.
    sqlite3_busy_timeout(db, 5000);
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            sqlite3_close(db);
            return {FileVerdict::unanswered, "interrupted"};
        }
        running_ = db;
    }
    FileCheck check = check_whole_file(db);
    {
        // stop() interrupts only a connection that is still open.
        std::lock_guard lock(mutex_);
        running_ = nullptr;
    }
    sqlite3_close(db);
    return check;
}

void SeparateFileCheck::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (running_) sqlite3_interrupt(running_);
}

}  // namespace quillark
