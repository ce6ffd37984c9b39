#pragma once
// A one-shot channel: one value, sent at most once, received at most once. A value sent before
// the receiver waits is kept for it; a sender dropped without sending wakes the receiver empty.
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "runtime/waiter.hpp"

namespace quillark::runtime {

namespace detail {

template <class T>
using OneshotStored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
struct OneshotState {
    std::mutex mutex;
    std::optional<OneshotStored<T>> value;
    bool sender_gone = false;
    bool receiver_gone = false;
    std::optional<Waiter> waiter;

    // Delivers the value (or the sender's departure) and wakes a parked receiver.
    bool finish(std::optional<OneshotStored<T>> sent) {
        std::unique_lock lock(mutex);
        sender_gone = true;
        if (receiver_gone) return false;
        const bool delivered = sent.has_value();
        value = std::move(sent);
        std::optional<Waiter> parked = std::move(waiter);
        waiter.reset();
        lock.unlock();
        if (parked) wake(std::move(*parked));
        return delivered;
    }
};

}  // namespace detail

template <class T>
class OneshotSender;
template <class T>
class OneshotReceiver;
template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot();

template <class T>
class OneshotSender {
  public:
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&& other) noexcept {
        if (this != &other) {
            drop();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    OneshotSender(const OneshotSender&) = delete;
    OneshotSender& operator=(const OneshotSender&) = delete;
    ~OneshotSender() { drop(); }

    // False when the receiver is gone or a value was already sent.
    template <class U = T>
    requires(!std::is_void_v<U>) bool send(U value) {
        if (!state_) return false;
        return std::exchange(state_, nullptr)->finish(std::move(value));
    }

    template <class U = T>
    requires std::is_void_v<U>
    bool send() {
        if (!state_) return false;
        return std::exchange(state_, nullptr)->finish(std::monostate{});
    }

  private:
    friend std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot<T>();
    explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state)
        : state_(std::move(state)) {}

    void drop() {
        if (state_) std::exchange(state_, nullptr)->finish(std::nullopt);
    }

    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
  public:
    using Received = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

    OneshotReceiver(OneshotReceiver&&) noexcept = default;
    OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
        if (this != &other) {
            drop();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    OneshotReceiver(const OneshotReceiver&) = delete;
    OneshotReceiver& operator=(const OneshotReceiver&) = delete;
    ~OneshotReceiver() { drop(); }

    // The sent value; empty (false for void) when the sender was dropped without sending.
    // Waits by suspending the coroutine. Receives once: later calls return empty at once.
    boost::asio::awaitable<Received> receive() {
        auto state = std::exchange(state_, nullptr);
        if (!state) co_return Received{};
        bool ready = false;
        {
            std::lock_guard lock(state->mutex);
            ready = state->sender_gone;
        }
        if (!ready) {
            // Only a plain pointer goes into the awaited expression: g++ 12 may destroy
            // temporaries of a co_await expression twice, which a shared_ptr copy cannot survive.
            // The frame's own `state` keeps the channel alive meanwhile.
            co_await detail::suspend([raw = state.get()](detail::Waiter waiter) {
                std::unique_lock lock(raw->mutex);
                if (raw->sender_gone) {
                    lock.unlock();
                    detail::wake(std::move(waiter));
                    return;
                }
                raw->waiter.emplace(std::move(waiter));
            });
        }
        std::lock_guard lock(state->mutex);
        state->receiver_gone = true;
        if constexpr (std::is_void_v<T>) {
            co_return state->value.has_value();
        } else {
            if (!state->value) co_return std::nullopt;
            co_return std::optional<T>(std::move(*state->value));
        }
    }

  private:
    friend std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot<T>();
    explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state)
        : state_(std::move(state)) {}

    void drop() {
        if (!state_) return;
        auto state = std::exchange(state_, nullptr);
        std::lock_guard lock(state->mutex);
        state->receiver_gone = true;
        state->waiter.reset();
    }

    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
    auto state = std::make_shared<detail::OneshotState<T>>();
    return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace quillark::runtime
