#pragma once
// A suspended coroutine parked in a lock's or channel's queue, and how it is woken.
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

namespace quillark::runtime::detail {

struct Waiter {
    boost::asio::any_io_executor executor;  // the suspended coroutine's own executor
    boost::asio::any_completion_handler<void()> resume;
};

// Resumes the waiter on its own executor, never inside the caller's stack: the caller may hold
// an internal std::mutex, and a woken coroutine must not run on the thread that released.
inline void wake(Waiter waiter) {
    boost::asio::post(waiter.executor,
                      [resume = std::move(waiter.resume)]() mutable { std::move(resume)(); });
}

// Suspends the calling coroutine and hands its resumption to `park`, which must store the waiter
// or wake it. `park` runs after the coroutine has suspended, so a wake-up cannot be missed.
template <class Park>
boost::asio::awaitable<void> suspend(Park park) {
    co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
        [park = std::move(park)](auto handler) mutable {
            boost::asio::any_io_executor executor = boost::asio::get_associated_executor(handler);
            park(Waiter{std::move(executor), std::move(handler)});
        },
        boost::asio::use_awaitable);
}

}  // namespace quillark::runtime::detail
