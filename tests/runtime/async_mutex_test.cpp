#include "runtime/async_mutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"

namespace quillark::runtime {
namespace {

namespace asio = boost::asio;

// Holds the lock until `release` fires, so that the lockers started after it must queue.
asio::awaitable<void> hold_until(AsyncMutex<std::vector<std::string>>& mutex,
                                 OneshotReceiver<void> release, std::string who = "holder",
                                 bool background = false) {
    // Two statements: GCC 12 mishandles a co_await in each arm of a conditional expression.
    std::optional<AsyncMutex<std::vector<std::string>>::Guard> guard;
    if (background) {
        guard.emplace(co_await mutex.lock_in_background());
    } else {
        guard.emplace(co_await mutex.lock());
    }
    (*guard)->push_back(std::move(who));
    co_await release.receive();
}

asio::awaitable<void> append(AsyncMutex<std::vector<std::string>>& mutex, std::string who) {
    auto guard = co_await mutex.lock();
    guard->push_back(std::move(who));
}

asio::awaitable<void> append_in_background(AsyncMutex<std::vector<std::string>>& mutex,
                                           std::string who) {
    auto guard = co_await mutex.lock_in_background();
    guard->push_back(std::move(who));
}

// The value behind the lock once every task has finished.
std::vector<std::string> contents(asio::io_context& io,
                                  AsyncMutex<std::vector<std::string>>& mutex) {
    std::vector<std::string> seen;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto guard = co_await mutex.lock();
            seen = *guard;
        },
        asio::detached);
    io.restart();
    io.run();
    return seen;
}

TEST(AsyncMutex, QueuedLockersGetTheLockInArrivalOrder) {
    asio::io_context io;
    AsyncMutex<std::vector<std::string>> mutex({});
    auto [release, released] = make_oneshot<void>();
    asio::co_spawn(io, hold_until(mutex, std::move(released)), asio::detached);
    io.poll();
    for (const char* who : {"first", "second", "third"}) {
        asio::co_spawn(io, append(mutex, who), asio::detached);
        io.poll();
    }
    EXPECT_EQ(mutex.waiting(), 3u);

    release.send();
    io.run();
    EXPECT_EQ(contents(io, mutex),
              (std::vector<std::string>{"holder", "first", "second", "third"}));
    EXPECT_FALSE(mutex.is_locked());
}

// Taken without a coroutine only when lock() would take it at once; a lock held that way queues
// the coroutines' lockers until its guard goes.
TEST(AsyncMutex, TryLockTakesOnlyAFreeLockAndItsHolderIsWaitedFor) {
    asio::io_context io;
    AsyncMutex<std::vector<std::string>> mutex({});
    auto held = mutex.try_lock();
    ASSERT_TRUE(held.has_value());
    (*held)->push_back("held");
    EXPECT_FALSE(mutex.try_lock().has_value());
    asio::co_spawn(io, append(mutex, "queued"), asio::detached);
    io.poll();
    EXPECT_EQ(mutex.waiting(), 1u);
    held->release();
    EXPECT_FALSE(mutex.try_lock().has_value());  // handed to the waiter, which has not run yet
    io.run();
    EXPECT_EQ(contents(io, mutex), (std::vector<std::string>{"held", "queued"}));
    EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(AsyncMutex, OrdinaryLockersGoAheadOfBackgroundOnesEachKindInArrivalOrder) {
    asio::io_context io;
    AsyncMutex<std::vector<std::string>> mutex({});
    auto [release, released] = make_oneshot<void>();
    asio::co_spawn(io, hold_until(mutex, std::move(released)), asio::detached);
    io.poll();
    const std::vector<std::pair<const char*, bool>> arrivals = {
        {"bg1", true}, {"page1", false}, {"bg2", true}, {"page2", false}, {"page3", false}};
    for (const auto& [who, background] : arrivals) {
        asio::co_spawn(io, background ? append_in_background(mutex, who) : append(mutex, who),
                       asio::detached);
        io.poll();
    }
    EXPECT_EQ(mutex.waiting(), 5u);

    release.send();
    io.run();
    EXPECT_EQ(contents(io, mutex),
              (std::vector<std::string>{"holder", "page1", "page2", "page3", "bg1", "bg2"}));
}

TEST(AsyncMutex, ABackgroundLockerTakesAFreeLockAndAnOrdinaryOneArrivingLaterWaitsOnlyForIt) {
    asio::io_context io;
    AsyncMutex<std::vector<std::string>> mutex({});
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto guard = co_await mutex.lock_in_background();
            guard->push_back("bg holder");
            asio::co_spawn(io, append_in_background(mutex, "bg waiter"), asio::detached);
            co_await asio::post(io, asio::use_awaitable);
            asio::co_spawn(io, append(mutex, "page"), asio::detached);
            co_await asio::post(io, asio::use_awaitable);
            EXPECT_EQ(mutex.waiting(), 2u);
        },
        asio::detached);
    io.run();
    EXPECT_EQ(contents(io, mutex), (std::vector<std::string>{"bg holder", "page", "bg waiter"}));
    EXPECT_FALSE(mutex.is_locked());
}

TEST(AsyncMutex, AnOrdinaryLockerTakesTheLockFromABackgroundWaiterStillOnItsWay) {
    // bg1 runs on a context of its own, stepped by hand: it has been told that the lock is free
    // but has not run yet when the page arrives. It then waits for the page, keeping its place
    // ahead of a background locker that came after it.
    asio::io_context io;
    asio::io_context bg1_io;
    AsyncMutex<std::vector<std::string>> mutex({});
    auto step = [](asio::io_context& context) {
        context.restart();
        context.poll();
    };
    auto [release_holder, holder_released] = make_oneshot<void>();
    asio::co_spawn(io, hold_until(mutex, std::move(holder_released), "bg holder", true),
                   asio::detached);
    step(io);
    ASSERT_TRUE(mutex.is_locked());
    asio::co_spawn(bg1_io, append_in_background(mutex, "bg1"), asio::detached);
    step(bg1_io);
    ASSERT_EQ(mutex.waiting(), 1u);

    release_holder.send();
    step(io);  // the holder ends; bg1 is woken on bg1_io, which does not run yet
    ASSERT_FALSE(mutex.is_locked());
    auto [release_page, page_released] = make_oneshot<void>();
    asio::co_spawn(io, hold_until(mutex, std::move(page_released), "page"), asio::detached);
    step(io);
    ASSERT_TRUE(mutex.is_locked());
    step(bg1_io);  // bg1 finds the lock taken and waits again
    asio::co_spawn(io, append_in_background(mutex, "bg2"), asio::detached);
    step(io);
    ASSERT_EQ(mutex.waiting(), 2u);

    release_page.send();
    step(io);
    step(bg1_io);
    EXPECT_EQ(contents(io, mutex), (std::vector<std::string>{"bg holder", "page", "bg1", "bg2"}));
    EXPECT_FALSE(mutex.is_locked());
}

TEST(AsyncMutex, ANewcomerDoesNotOvertakeAWaiterBeingHandedTheLock) {
    asio::io_context io;
    AsyncMutex<std::vector<std::string>> mutex({});
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto guard = co_await mutex.lock();
            // Queue a waiter, then release and start a newcomer in the same breath.
            asio::co_spawn(io, append(mutex, "waiter"), asio::detached);
            co_await asio::post(io, asio::use_awaitable);
            guard.release();
            asio::co_spawn(io, append(mutex, "newcomer"), asio::detached);
        },
        asio::detached);
    io.run();
    EXPECT_EQ(contents(io, mutex), (std::vector<std::string>{"waiter", "newcomer"}));
}

TEST(AsyncMutex, WaitingSuspendsTheTaskAndLeavesTheThreadFree) {
    // One thread only: if a waiting locker blocked it, the unrelated task could never run and
    // the holder could never release.
    asio::io_context io;
    AsyncMutex<std::vector<std::string>> mutex({});
    auto [release, released] = make_oneshot<void>();
    bool unrelated_ran = false;
    asio::co_spawn(io, hold_until(mutex, std::move(released)), asio::detached);
    asio::co_spawn(io, append(mutex, "waiter"), asio::detached);
    asio::co_spawn(
        io,
        [&, release = std::move(release)]() mutable -> asio::awaitable<void> {
            unrelated_ran = true;
            release.send();
            co_return;
        },
        asio::detached);
    io.run();
    EXPECT_TRUE(unrelated_ran);
    EXPECT_FALSE(mutex.is_locked());
}

// Increments under the lock with a suspension between the read and the write: any breach
// of mutual exclusion shows as lost updates. The last task to finish fires `all_done`.
asio::awaitable<void> increment(AsyncMutex<long>& counter, int steps, std::atomic<int>& running,
                                std::shared_ptr<OneshotSender<void>> all_done) {
    for (int step = 0; step < steps; ++step) {
        auto guard = co_await counter.lock();
        long seen = *guard;
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        *guard = seen + 1;
    }
    if (--running == 0) all_done->send();
}

TEST(AsyncMutex, ExcludesAcrossWorkerThreads) {
    constexpr int kTasks = 200;
    constexpr int kSteps = 50;
    AsyncMutex<long> counter(0);
    std::atomic<int> running = kTasks;
    auto [done, all_done] = make_oneshot<void>();
    auto done_shared = std::make_shared<OneshotSender<void>>(std::move(done));
    {
        Runtime runtime(4);
        for (int i = 0; i < kTasks; ++i) {
            spawn(runtime.executor(), increment(counter, kSteps, running, done_shared));
        }
        asio::io_context io;
        bool signalled = false;
        asio::co_spawn(
            io,
            [&, &all_done = all_done]() -> asio::awaitable<void> {
                signalled = co_await all_done.receive();
            },
            asio::detached);
        io.run();
        EXPECT_TRUE(signalled);
    }
    asio::io_context io;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto guard = co_await counter.lock();
            EXPECT_EQ(*guard, kTasks * kSteps);
        },
        asio::detached);
    io.run();
}

TEST(AsyncMutex, GuardReleasesOnDestructionAndAfterAnException) {
    asio::io_context io;
    AsyncMutex<int> mutex(0);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto guard = co_await mutex.lock();
            throw std::runtime_error("boom");
        },
        [](std::exception_ptr) {});
    io.run();
    EXPECT_FALSE(mutex.is_locked());
}

}  // namespace
}  // namespace quillark::runtime
