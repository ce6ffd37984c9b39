#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <latch>
#include <thread>

#include "platform/http/transfer_pool.hpp"
#include "support/fake_endpoint.hpp"
#include "support/proxy_env.hpp"

namespace quillark {
namespace {

namespace asio = boost::asio;
using test::FakeEndpoint;
using test::hold;
using test::http_reply;
using test::send;

HttpRequest post_to(std::string url, std::int32_t timeout) {
    HttpRequest request;
    request.url = std::move(url);
    request.body = "{}";
    request.timeout_seconds = timeout;
    return request;
}

TEST(AsyncPost, ResumesTheCoroutineWithTheReplyOnItsOwnExecutor) {
    test::ProxyEnvironment no_proxies;
    FakeEndpoint endpoint({send(http_reply(200, "OK", "", "hello"))});
    asio::io_context io;
    TransferPool pool;
    std::optional<Result<HttpResponse>> outcome;
    std::thread::id resumed_on;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            outcome.emplace(co_await async_post(post_to(endpoint.base_url() + "/x", 5), pool));
            resumed_on = std::this_thread::get_id();
        },
        asio::detached);
    io.run();  // returns only once the transfer has resumed the coroutine
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(outcome->ok()) << outcome->error();
    EXPECT_EQ((*outcome)->body, "hello");
    EXPECT_EQ(resumed_on, std::this_thread::get_id());
}

// One Asio thread: while a transfer waits on a silent endpoint, other work still runs on it.
TEST(AsyncPost, AStalledTransferDoesNotHoldTheWorker) {
    test::ProxyEnvironment no_proxies;
    FakeEndpoint endpoint({hold()});
    asio::io_context io;
    TransferPool pool;
    bool other_work_ran_first = false;
    bool transfer_done = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            // No time-out: the transfer ends only when the endpoint is stopped below, so no
            // clock decides which comes first.
            auto outcome = co_await async_post(post_to(endpoint.base_url() + "/x", -1), pool);
            EXPECT_FALSE(outcome.ok());
            transfer_done = true;
        },
        asio::detached);
    std::thread waiter([&] {
        const bool arrived = endpoint.wait_for_requests(1);
        asio::post(io, [&, arrived] {
            other_work_ran_first = arrived && !transfer_done;
            endpoint.stop();
        });
    });
    io.run();
    waiter.join();
    EXPECT_TRUE(other_work_ran_first);
    EXPECT_TRUE(transfer_done);
}

TEST(TransferPool, DestroyingThePoolAbortsRunningTransfers) {
    test::ProxyEnvironment no_proxies;
    FakeEndpoint endpoint({hold()});
    std::optional<Result<HttpResponse>> outcome;
    {
        TransferPool pool(2);
        pool.submit([&] {
            outcome.emplace(
                perform_post(post_to(endpoint.base_url() + "/x", -1), &pool.aborting()));
        });
        ASSERT_TRUE(endpoint.wait_for_requests(1));
    }
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->ok());
}

// Counts threads whose thread-local clean-up has finished: the last thing a thread does.
std::atomic<int> threads_cleaned_up{0};
struct ThreadExitMark {
    // Slow on purpose, as a TLS library's clean-up can be: a pool that does not wait for it
    // is caught every time, and one that does passes however busy the machine is.
    ~ThreadExitMark() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ++threads_cleaned_up;
    }
};
thread_local ThreadExitMark exit_mark;

// The program's exit runs static destructors right after the pool goes; a pool thread still
// unwinding then (thread-locals, the TLS library's per-thread state) would race them.
TEST(TransferPool, EveryThreadHasFinishedItsCleanUpOnceThePoolIsGone) {
    constexpr int kThreads = 6;
    threads_cleaned_up = 0;
    {
        TransferPool pool(kThreads);
        std::latch all_running(kThreads);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        for (int i = 0; i < kThreads; ++i) {
            pool.submit([&, released] {
                (void)&exit_mark;  // give this thread its thread-local
                all_running.count_down();
                released.wait();
            });
        }
        all_running.wait();
        release.set_value();
    }
    EXPECT_EQ(threads_cleaned_up.load(), kThreads);
}

}  // namespace
}  // namespace quillark

namespace quillark {
namespace {

// The program closing: the io_context goes away while its coroutine still awaits a transfer.
// The transfer finishing afterwards must not touch the destroyed context.
TEST(AsyncPost, ATransferOutlivingItsIoContextIsDroppedQuietly) {
    test::ProxyEnvironment no_proxies;
    // The endpoint holds the transfer until it is stopped after the context is gone.
    FakeEndpoint endpoint({hold()});
    TransferPool pool(2);
    bool resumed = false;
    bool frame_destroyed = false;
    {
        asio::io_context io;
        struct OnDestroy {
            bool* flag;
            ~OnDestroy() { *flag = true; }
        };
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                OnDestroy guard{&frame_destroyed};
                (void)co_await async_post(post_to(endpoint.base_url() + "/x", 5), pool);
                resumed = true;
            },
            asio::detached);
        io.poll();  // runs the coroutine up to its wait for the transfer
        ASSERT_TRUE(endpoint.wait_for_requests(1));
    }
    EXPECT_TRUE(frame_destroyed);  // the waiting coroutine went with its context
    endpoint.stop();               // now the transfer finishes, with nobody left to resume
    // The pool stays usable.
    std::promise<void> ran;
    pool.submit([&ran] { ran.set_value(); });
    ran.get_future().wait();
    EXPECT_FALSE(resumed);
}

}  // namespace
}  // namespace quillark
