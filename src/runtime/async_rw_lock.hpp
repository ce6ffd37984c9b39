/*
 * Guards one value behind a readers-writer lock that suspends coroutines instead of blocking
 * threads. read() and write() take the lock at once when nothing is queued and the lock is
 * compatible. Otherwise they suspend and park a Pending entry in one FIFO queue. Releasing a guard
 * calls admit_front, which grants the lock to the head of the queue before waking it. A woken
 * coroutine therefore already owns its share. readers_, writer_ and queue_ are touched only under
 * state_mutex_, and every wake-up is sent after that mutex is released.
 */
#pragma once
// An asynchronous readers-writer lock around one value. Readers share it, a writer holds it
// alone; requests are served in arrival order, so a reader that arrives while a writer waits
// queues behind that writer and a writer is never starved by a stream of readers.
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/waiter.hpp"

namespace quillark::runtime {

template <class T>
class AsyncRwLock {
  public:
    explicit AsyncRwLock(T value) : value_(std::move(value)) {}
    AsyncRwLock(const AsyncRwLock&) = delete;
    AsyncRwLock& operator=(const AsyncRwLock&) = delete;

    // A moved-from or released guard has a null owner, so only a live guard may be dereferenced.
    class ReadGuard {
      public:
        ReadGuard(ReadGuard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        ReadGuard& operator=(ReadGuard&& other) noexcept {
            if (this != &other) {
                release();
                owner_ = std::exchange(other.owner_, nullptr);
            }
            return *this;
        }
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;
        ~ReadGuard() { release(); }

        // Only const access, since other readers may hold the value at the same time.
        const T& operator*() const { return owner_->value_; }
        const T* operator->() const { return &owner_->value_; }

        void release() {
            if (owner_) std::exchange(owner_, nullptr)->unlock_read();
        }

      private:
        friend class AsyncRwLock;
        explicit ReadGuard(AsyncRwLock* owner) : owner_(owner) {}
        AsyncRwLock* owner_;
    };

    class WriteGuard {
      public:
        WriteGuard(WriteGuard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        WriteGuard& operator=(WriteGuard&& other) noexcept {
            if (this != &other) {
                release();
                owner_ = std::exchange(other.owner_, nullptr);
            }
            return *this;
        }
        WriteGuard(const WriteGuard&) = delete;
        WriteGuard& operator=(const WriteGuard&) = delete;
        ~WriteGuard() { release(); }

        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }

        void release() {
            if (owner_) std::exchange(owner_, nullptr)->unlock_write();
        }

      private:
        friend class AsyncRwLock;
        explicit WriteGuard(AsyncRwLock* owner) : owner_(owner) {}
        AsyncRwLock* owner_;
    };

    boost::asio::awaitable<ReadGuard> read() {
        {
            std::lock_guard state(state_mutex_);
            // Any queued request blocks a new reader, even when only readers hold the lock. For
            // example, with readers_ = 2 and a writer queued, a new reader queues behind the
            // writer.
            if (!writer_ && queue_.empty()) {
                ++readers_;
                co_return ReadGuard(this);
            }
        }
        // The park step checks again because the holder may have released after the fast path.
        // With an empty queue, that release woke nobody, so a waiter queued now would never be
        // woken.
        co_await detail::suspend([this](detail::Waiter waiter) {
            std::unique_lock state(state_mutex_);
            if (!writer_ && queue_.empty()) {
                ++readers_;
                state.unlock();
                detail::wake(std::move(waiter));
                return;
            }
            queue_.push_back(Pending{false, std::move(waiter)});
        });
        // admit_front already counted this reader in readers_ before waking it, so the guard
        // touches no state.
        co_return ReadGuard(this);
    }

    boost::asio::awaitable<WriteGuard> write() {
        {
            std::lock_guard state(state_mutex_);
            // A writer needs no writer, no readers and an empty queue.
            if (!writer_ && readers_ == 0 && queue_.empty()) {
                writer_ = true;
                co_return WriteGuard(this);
            }
        }
        co_await detail::suspend([this](detail::Waiter waiter) {
            std::unique_lock state(state_mutex_);
            if (!writer_ && readers_ == 0 && queue_.empty()) {
                writer_ = true;
                state.unlock();
                detail::wake(std::move(waiter));
                return;
            }
            queue_.push_back(Pending{true, std::move(waiter)});
        });
        co_return WriteGuard(this);
    }

    // How many requests are queued, readers and writers alike (for diagnostics and tests).
    std::size_t waiting() const {
        std::lock_guard state(state_mutex_);
        return queue_.size();
    }

  private:
    // The writer flag tells admit_front whether the entry needs the lock alone.
    struct Pending {
        bool writer;
        detail::Waiter waiter;
    };

    void unlock_read() {
        std::unique_lock state(state_mutex_);
        --readers_;
        // Grants are made while state_mutex_ is held; the wakes are sent only after it is
        // released.
        auto woken = admit_front();
        state.unlock();
        for (auto& waiter : woken) detail::wake(std::move(waiter));
    }

    void unlock_write() {
        std::unique_lock state(state_mutex_);
        writer_ = false;
        auto woken = admit_front();
        state.unlock();
        for (auto& waiter : woken) detail::wake(std::move(waiter));
    }

    // Grants the lock to the head of the queue: one writer once the lock is free, or every
    // reader up to the next queued writer. Called with state_mutex_ held.
    std::vector<detail::Waiter> admit_front() {
        std::vector<detail::Waiter> woken;
        if (writer_ || queue_.empty()) return woken;
        // A writer at the head waits until readers_ reaches zero, and readers behind it stay
        // queued. For example, the last reader leaving takes readers_ from 1 to 0 and admits the
        // writer.
        if (queue_.front().writer) {
            if (readers_ == 0) {
                writer_ = true;
                woken.push_back(std::move(queue_.front().waiter));
                queue_.pop_front();
            }
            return woken;
        }
        // Admits consecutive readers up to the first writer. For example, a queue R, R, W, R
        // admits two readers, adds 2 to readers_, and leaves W and R queued.
        while (!queue_.empty() && !queue_.front().writer) {
            ++readers_;
            woken.push_back(std::move(queue_.front().waiter));
            queue_.pop_front();
        }
        return woken;
    }

    mutable std::mutex state_mutex_;
    std::size_t readers_ = 0;
    bool writer_ = false;
    std::deque<Pending> queue_;
    T value_;
};

}  // namespace quillark::runtime
