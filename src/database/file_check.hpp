#pragma once
// The check of a whole file for damage (PRAGMA quick_check): every page of every table and index
// is read and its structure checked, so damage is known before anything is written, not first
// when a statement runs into it. Costs about as much as reading the whole library once
// (bench/database/README.md).
#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <string>

namespace quillark {

enum class FileVerdict {
    sound,       // SQLite answered "ok"
    damaged,     // it named a fault, or reported the file damaged or no database while checking
    unanswered,  // the check could not run to its end (busy, an I/O error, cut short)
};

struct FileCheck {
    FileVerdict verdict = FileVerdict::unanswered;
    std::string words;  // SQLite's: its first finding, or its error; empty when sound
};

// Checks the file of `db` on the calling thread. Only reads.
FileCheck check_whole_file(sqlite3* db);

// The same check over a read-only connection of its own to `file`, so that it can run on a
// thread of its own beside the connection the store works with: both only read while it runs.
class SeparateFileCheck {
  public:
    explicit SeparateFileCheck(std::filesystem::path file) : file_(std::move(file)) {}
    SeparateFileCheck(const SeparateFileCheck&) = delete;
    SeparateFileCheck& operator=(const SeparateFileCheck&) = delete;

    // Opens the connection, checks, closes it; blocks the calling thread meanwhile.
    FileCheck run();
    // From any thread: a check running or yet to run ends at once, unanswered.
    void stop();

  private:
    std::filesystem::path file_;
    std::mutex mutex_;
    sqlite3* running_ = nullptr;  // the connection while the check runs
    bool stopped_ = false;
};

}  // namespace quillark
