#pragma once
// Where writes to the store wait while start-up's check of the whole file has not answered.
// Reads never pass here. The writes that come meanwhile wait in the order they came, and reach
// the store's mutex in that order once the check has answered; from then on a write goes
// straight to the store's mutex, as if there were no gate.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <variant>

#include "database/shared_database.hpp"

namespace quillark {

class WriteGate {
  public:
    using Guard = runtime::AsyncMutex<Database>::Guard;

    // Closed until open() is called.
    WriteGate() : closed_(backlog_.try_lock()) {}
    WriteGate(const WriteGate&) = delete;
    WriteGate& operator=(const WriteGate&) = delete;

    // The store's lock for one write, once the gate is open and the writes that came before
    // this one hold or have held it. Suspends meanwhile, never blocks a thread.
    boost::asio::awaitable<Guard> lock(runtime::AsyncMutex<Database>& db) {
        // Free and unwaited for, the backlog has been served: nothing is left to keep order with.
        if (open_.load(std::memory_order_acquire) && !backlog_.is_locked()) {
            co_return co_await db.lock();
        }
        // One write at a time through the backlog, each held there until it holds the store's
        // lock, so the next one queues behind it.
        auto turn = co_await backlog_.lock();
        auto guard = co_await db.lock();
        turn.release();
        co_return guard;
    }

    // Lets the waiting writes go, in the order they came. From any thread; once.
    void open() {
        open_.store(true, std::memory_order_release);
        if (closed_) closed_->release();
    }

    bool is_open() const { return open_.load(std::memory_order_acquire); }

  private:
    runtime::AsyncMutex<std::monostate> backlog_{std::monostate{}};
    std::atomic<bool> open_{false};
    std::optional<runtime::AsyncMutex<std::monostate>::Guard> closed_;  // held until open()
};

}  // namespace quillark
