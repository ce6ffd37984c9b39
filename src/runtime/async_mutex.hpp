#pragma once
// An asynchronous mutex around one value. Waiting suspends the coroutine and never blocks a
// worker thread. Lockers come in two kinds: the ordinary ones get the lock strictly in arrival
// order among themselves; background lockers (lock_in_background) get it in arrival order too,
// but only when no ordinary locker is waiting, so a crowd of background work can never stand
// between the ordinary lockers and the lock for longer than the one holder in progress.
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/waiter.hpp"

namespace quillark::runtime {

template <class T>
class AsyncMutex {
  public:
    explicit AsyncMutex(T value) : value_(std::move(value)) {}
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    class Guard {
      public:
        Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                release();
                owner_ = std::exchange(other.owner_, nullptr);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }

        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }

        // Gives the lock up before the guard goes out of scope.
        void release() {
            if (owner_) std::exchange(owner_, nullptr)->unlock();
        }

      private:
        friend class AsyncMutex;
        explicit Guard(AsyncMutex* owner) : owner_(owner) {}
        AsyncMutex* owner_;
    };

    // The lock without suspending, when lock() would take it at once; nothing otherwise. For
    // code that is no coroutine, such as start-up holding a lock before any task runs.
    std::optional<Guard> try_lock() {
        std::lock_guard state(state_mutex_);
        if (locked_ || !waiters_.empty()) return std::nullopt;
        locked_ = true;
        return std::optional<Guard>(Guard(this));
    }

    boost::asio::awaitable<Guard> lock() {
        {
            std::lock_guard state(state_mutex_);
            if (!locked_ && waiters_.empty()) {
                locked_ = true;
                co_return Guard(this);
            }
        }
        // Ownership is handed over by unlock(): when this coroutine resumes, the lock is ours.
        co_await detail::suspend([this](detail::Waiter waiter) {
            std::unique_lock state(state_mutex_);
            if (!locked_) {
                locked_ = true;
                state.unlock();
                detail::wake(std::move(waiter));
                return;
            }
            waiters_.push_back(std::move(waiter));
        });
        co_return Guard(this);
    }

    // Like lock(), but every ordinary locker that is waiting, or comes while this one waits,
    // goes first.
    boost::asio::awaitable<Guard> lock_in_background() {
        bool first_try = true;
        for (;;) {
            {
                std::lock_guard state(state_mutex_);
                if (!first_try) background_woken_ = false;
                // A newcomer also queues behind a background locker that is on its way.
                if (!locked_ && waiters_.empty() &&
                    (!first_try || (background_.empty() && !background_woken_))) {
                    locked_ = true;
                    co_return Guard(this);
                }
            }
            // Unlike an ordinary waiter, a background one is only told that the lock came free
            // and tries again: an ordinary locker arriving before it runs takes the lock instead
            // of waiting for it to be scheduled. One that loses keeps its place at the front.
            co_await detail::suspend([this, first_try](detail::Waiter waiter) {
                std::unique_lock state(state_mutex_);
                if (!locked_ && waiters_.empty() && !background_woken_) {
                    background_woken_ = true;
                    state.unlock();
                    detail::wake(std::move(waiter));
                    return;
                }
                if (first_try) {
                    background_.push_back(std::move(waiter));
                } else {
                    background_.push_front(std::move(waiter));
                }
            });
            first_try = false;
        }
    }

    // True while some guard holds the lock (for diagnostics and tests).
    bool is_locked() const {
        std::lock_guard state(state_mutex_);
        return locked_;
    }

    // How many lockers are queued behind the holder, of both kinds (for diagnostics and tests).
    std::size_t waiting() const {
        std::lock_guard state(state_mutex_);
        return waiters_.size() + background_.size();
    }

  private:
    void unlock() {
        std::unique_lock state(state_mutex_);
        if (!waiters_.empty()) {
            // The lock stays taken and passes straight to the oldest waiter, so a newcomer on
            // the fast path can never overtake the queue.
            detail::Waiter next = std::move(waiters_.front());
            waiters_.pop_front();
            state.unlock();
            detail::wake(std::move(next));
            return;
        }
        locked_ = false;
        if (background_.empty() || background_woken_) return;
        background_woken_ = true;
        detail::Waiter next = std::move(background_.front());
        background_.pop_front();
        state.unlock();
        detail::wake(std::move(next));
    }

    mutable std::mutex state_mutex_;
    bool locked_ = false;
    std::deque<detail::Waiter> waiters_;     // ordinary lockers
    std::deque<detail::Waiter> background_;  // served only while waiters_ is empty
    bool background_woken_ = false;          // one of them was told the lock is free
    T value_;
};

}  // namespace quillark::runtime
