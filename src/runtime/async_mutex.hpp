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

    boost::asio::awaitable<Guard> lock() { return lock_in(waiters_); }

    // Like lock(), but every ordinary locker that is waiting, or comes while this one waits,
    // goes first.
    boost::asio::awaitable<Guard> lock_in_background() { return lock_in(background_); }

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
    boost::asio::awaitable<Guard> lock_in(std::deque<detail::Waiter>& queue) {
        {
            std::lock_guard state(state_mutex_);
            if (!locked_ && waiters_.empty() && background_.empty()) {
                locked_ = true;
                co_return Guard(this);
            }
        }
        // Ownership is handed over by unlock(): when this coroutine resumes, the lock is ours.
        co_await detail::suspend([this, &queue](detail::Waiter waiter) {
            std::unique_lock state(state_mutex_);
            if (!locked_) {
                locked_ = true;
                state.unlock();
                detail::wake(std::move(waiter));
                return;
            }
            queue.push_back(std::move(waiter));
        });
        co_return Guard(this);
    }

    void unlock() {
        std::unique_lock state(state_mutex_);
        std::deque<detail::Waiter>& queue = waiters_.empty() ? background_ : waiters_;
        if (queue.empty()) {
            locked_ = false;
            return;
        }
        // The lock stays taken and passes straight to the oldest waiter, so a newcomer on the
        // fast path can never overtake the queue.
        detail::Waiter next = std::move(queue.front());
        queue.pop_front();
        state.unlock();
        detail::wake(std::move(next));
    }

    mutable std::mutex state_mutex_;
    bool locked_ = false;
    std::deque<detail::Waiter> waiters_;     // ordinary lockers
    std::deque<detail::Waiter> background_;  // served only while waiters_ is empty
    T value_;
};

}  // namespace quillark::runtime
