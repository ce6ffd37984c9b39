#pragma once
// An asynchronous mutex around one value. Waiting suspends the coroutine and never blocks a
// worker thread; the lock passes to waiters strictly in arrival order.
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

    // True while some guard holds the lock (for diagnostics and tests).
    bool is_locked() const {
        std::lock_guard state(state_mutex_);
        return locked_;
    }

    // How many lockers are queued behind the holder (for diagnostics and tests).
    std::size_t waiting() const {
        std::lock_guard state(state_mutex_);
        return waiters_.size();
    }

  private:
    void unlock() {
        std::unique_lock state(state_mutex_);
        if (waiters_.empty()) {
            locked_ = false;
            return;
        }
        // The lock stays taken and passes straight to the oldest waiter, so a newcomer on the
        // fast path can never overtake the queue.
        detail::Waiter next = std::move(waiters_.front());
        waiters_.pop_front();
        state.unlock();
        detail::wake(std::move(next));
    }

    mutable std::mutex state_mutex_;
    bool locked_ = false;
    std::deque<detail::Waiter> waiters_;
    T value_;
};

}  // namespace quillark::runtime
