/*
 * Checks that tasks spawned on a Runtime's executor run off the test's thread, and that an
 * exception in one task leaves the others running. Results come back through oneshot channels
 * awaited on a local io_context.
 */
#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "runtime/oneshot.hpp"

namespace quillark::runtime {
namespace {

namespace asio = boost::asio;

asio::awaitable<void> fail() {
    // The co_return makes fail a coroutine, so the throw happens when the runtime runs the task,
    // not at the call in the test.
    throw std::runtime_error("task blew up");
    co_return;
}

asio::awaitable<void> send_value(OneshotSender<int> sender, int value) {
    sender.send(value);
    co_return;
}

asio::awaitable<void> note_thread(std::atomic<std::thread::id>& ran_on, OneshotSender<void> done) {
    ran_on = std::this_thread::get_id();
    done.send();
    co_return;
}

TEST(Runtime, AFailingTaskDoesNotStopTheOthers) {
    Runtime runtime(2);
    auto [sender, receiver] = make_oneshot<int>();
    spawn(runtime.executor(), fail());
    spawn(runtime.executor(), send_value(std::move(sender), 42));
    std::optional<int> got;
    asio::io_context io;
    asio::co_spawn(
        io,
        [&, &receiver = receiver]() -> asio::awaitable<void> { got = co_await receiver.receive(); },
        asio::detached);
    io.run();
    EXPECT_EQ(got, 42);
}

TEST(Runtime, TasksRunOnTheWorkerThreads) {
    // Atomic because a worker thread writes it while the test thread reads it; the default id
    // means no task has stored its thread yet.
    std::atomic<std::thread::id> ran_on{};
    auto [done, finished] = make_oneshot<void>();
    {
        Runtime runtime(3);
        spawn(runtime.executor(), note_thread(ran_on, std::move(done)));
        asio::io_context io;
        asio::co_spawn(
            io, [&finished = finished]() -> asio::awaitable<void> { co_await finished.receive(); },
            asio::detached);
        io.run();
    }
    EXPECT_NE(ran_on.load(), std::thread::id{});
    EXPECT_NE(ran_on.load(), std::this_thread::get_id());
}

}  // namespace
}  // namespace quillark::runtime
