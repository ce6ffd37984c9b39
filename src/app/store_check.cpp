#include "app/store_check.hpp"

#include <pthread.h>

#include <system_error>
#include <utility>

#include "runtime/runtime.hpp"

namespace quillark {

namespace {

namespace asio = boost::asio;

// What the check's answer means for this run, applied in order: the store refuses writes, and
// the user has been told, before the gate lets the first write through to be refused.
asio::awaitable<void> apply_answer(FileCheck check, std::filesystem::path file, SharedDatabase db,
                                   std::shared_ptr<WriteGate> writes,
                                   std::shared_ptr<LaterNotices> notices) {
    if (check.verdict == FileVerdict::damaged) {
        auto guard = co_await db->lock();
        guard->mark_damaged();
        guard.release();
        notices->post(damaged_file_notice(file));
    }
    writes->open();
    notices->settle();
}

}  // namespace

std::string damaged_file_notice(const std::filesystem::path& file) {
    return "The database file " + file.string() +
           " is damaged: nothing more is written to it, and Quillark reads from it what it "
           "still can, so changes made now are not saved.";
}

StoreCheck::StoreCheck(std::filesystem::path file, const AppState& app,
                       std::shared_ptr<LaterNotices> notices)
    : check_(std::make_shared<SeparateFileCheck>(file)) {
    auto answer = [check = check_, file, db = app.db, writes = app.writes,
                   notices = std::move(notices), executor = app.executor]() {
        runtime::spawn(executor, apply_answer(check->run(), file, db, writes, notices));
    };
    try {
        thread_ = std::thread([answer] {
            pthread_setname_np(pthread_self(), "store-check");
            answer();
        });
    } catch (const std::system_error&) {
        // No thread to spare: checked here, before the window, rather than not at all.
        answer();
    }
}

StoreCheck::~StoreCheck() {
    check_->stop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace quillark
