#pragma once
// Start-up's check of the whole file (database/file_check.hpp), once per run and off the path to
// the first paint: it runs on a thread of its own over a read-only connection of its own, so the
// window opens and the first screen's reads go on meanwhile on the store's connection. Writes
// wait for it at the write gate. A file found damaged takes no more writes, as when a statement
// finds it so, and start-up says so once as a later notice.
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/app_state.hpp"
#include "app/later_notices.hpp"
#include "database/file_check.hpp"

namespace quillark {

// What start-up says of a file the check found damaged.
std::string damaged_file_notice(const std::filesystem::path& file);

class StoreCheck {
  public:
    // Starts checking `file`, the file of `app.db`. Once it has answered, on a task of
    // `app.executor`: when the file is damaged, marks it so on the store's connection and posts
    // the notice; then opens `app.writes` and settles `notices`. A check that cannot answer (an
    // I/O error, the file held by another program) lets the writes go as before it existed.
    StoreCheck(std::filesystem::path file, const AppState& app,
               std::shared_ptr<LaterNotices> notices);
    StoreCheck(const StoreCheck&) = delete;
    StoreCheck& operator=(const StoreCheck&) = delete;
    // Cuts a check still running short and waits for its thread.
    ~StoreCheck();

  private:
    std::shared_ptr<SeparateFileCheck> check_;
    std::thread thread_;
};

}  // namespace quillark
