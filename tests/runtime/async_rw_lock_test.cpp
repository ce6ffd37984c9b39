/*
 * Checks the order in which AsyncRwLock admits lockers. Reader and writer coroutines are spawned
 * on one io_context, with a poll between spawns to fix their arrival order, and the Journal is
 * compared after each poll. Each coroutine keeps its guard until its oneshot fires, so the test
 * decides exactly when a holder leaves. Readers share the lock, a waiting writer holds back
 * readers that arrive after it, and queued lockers are served in arrival order.
 */
#include "runtime/async_rw_lock.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <string>
#include <vector>

#include "runtime/oneshot.hpp"

namespace quillark::runtime {
namespace {

namespace asio = boost::asio;

// Records each coroutine's entry under the lock, in the order it happened; a test reads it after
// each poll to see who holds the lock.
struct Journal {
    std::vector<std::string> events;
};

// Takes the lock the given way, notes when it got it, and keeps it until `release` fires.
asio::awaitable<void> reader(AsyncRwLock<int>& lock, Journal& journal, std::string who,
                             OneshotReceiver<void> release) {
    auto guard = co_await lock.read();
    journal.events.push_back(who + " reads " + std::to_string(*guard));
    co_await release.receive();
}

asio::awaitable<void> writer(AsyncRwLock<int>& lock, Journal& journal, std::string who,
                             OneshotReceiver<void> release) {
    // The increment happens under the exclusive guard, so the logged value counts the writers
    // admitted so far: the first writer logs 1 and a second logs 2.
    auto guard = co_await lock.write();
    *guard += 1;
    journal.events.push_back(who + " writes " + std::to_string(*guard));
    co_await release.receive();
}

TEST(AsyncRwLock, ReadersShareTheLock) {
    asio::io_context io;
    AsyncRwLock<int> lock(0);
    Journal journal;
    auto [stop1, wait1] = make_oneshot<void>();
    auto [stop2, wait2] = make_oneshot<void>();
    asio::co_spawn(io, reader(lock, journal, "r1", std::move(wait1)), asio::detached);
    asio::co_spawn(io, reader(lock, journal, "r2", std::move(wait2)), asio::detached);
    // poll runs only the handlers that are ready and then returns, so both readers take the lock
    // and park on their receivers without any release being sent.
    io.poll();
    // Both hold it at once: neither has released yet.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"r1 reads 0", "r2 reads 0"}));
    stop1.send();
    stop2.send();
    // Every release is sent before run, so each remaining holder can finish and run returns.
    io.run();
}

TEST(AsyncRwLock, AReaderArrivingWhileAWriterWaitsQueuesBehindIt) {
    asio::io_context io;
    AsyncRwLock<int> lock(0);
    Journal journal;
    auto [stop_r1, wait_r1] = make_oneshot<void>();
    auto [stop_w, wait_w] = make_oneshot<void>();
    auto [stop_r2, wait_r2] = make_oneshot<void>();
    auto [stop_r3, wait_r3] = make_oneshot<void>();
    asio::co_spawn(io, reader(lock, journal, "r1", std::move(wait_r1)), asio::detached);
    io.poll();
    asio::co_spawn(io, writer(lock, journal, "w", std::move(wait_w)), asio::detached);
    // Polling after each spawn makes r1 the holder and w the first waiter before r2 and r3 arrive.
    io.poll();
    asio::co_spawn(io, reader(lock, journal, "r2", std::move(wait_r2)), asio::detached);
    asio::co_spawn(io, reader(lock, journal, "r3", std::move(wait_r3)), asio::detached);
    io.poll();
    // r1 still reads; w waits for it; r2 and r3 wait behind w although readers share.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"r1 reads 0"}));

    stop_r1.send();
    io.poll();
    EXPECT_EQ(journal.events, (std::vector<std::string>{"r1 reads 0", "w writes 1"}));

    stop_w.send();
    io.poll();
    // Both queued readers are admitted together once the writer leaves.
    EXPECT_EQ(journal.events,
              (std::vector<std::string>{"r1 reads 0", "w writes 1", "r2 reads 1", "r3 reads 1"}));
    stop_r2.send();
    stop_r3.send();
    io.run();
}

TEST(AsyncRwLock, WritersAreServedOneAtATimeInArrivalOrder) {
    asio::io_context io;
    AsyncRwLock<int> lock(0);
    Journal journal;
    auto [stop1, wait1] = make_oneshot<void>();
    auto [stop2, wait2] = make_oneshot<void>();
    auto [stop3, wait3] = make_oneshot<void>();
    asio::co_spawn(io, writer(lock, journal, "w1", std::move(wait1)), asio::detached);
    io.poll();
    asio::co_spawn(io, reader(lock, journal, "r", std::move(wait2)), asio::detached);
    io.poll();
    asio::co_spawn(io, writer(lock, journal, "w2", std::move(wait3)), asio::detached);
    io.poll();
    // w1 writes 1 while r and w2 wait. r is admitted after w1 leaves and reads 1, and w2 gets in
    // only after r leaves, writing 2.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"w1 writes 1"}));
    stop1.send();
    io.poll();
    EXPECT_EQ(journal.events, (std::vector<std::string>{"w1 writes 1", "r reads 1"}));
    stop2.send();
    io.poll();
    EXPECT_EQ(journal.events,
              (std::vector<std::string>{"w1 writes 1", "r reads 1", "w2 writes 2"}));
    stop3.send();
    io.run();
}

}  // namespace
}  // namespace quillark::runtime
