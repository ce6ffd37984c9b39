/*
 * Tests the oneshot channel made by make_oneshot. A value or a void signal reaches the receiver
 * whether it is sent before the wait or during it. Dropping the sender wakes the receiver with an
 * empty result, and send returns false once the receiver is gone. All waiting happens in
 * coroutines on a local io_context.
 */
#include "runtime/oneshot.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>
#include <string>
#include <thread>

namespace quillark::runtime {
namespace {

namespace asio = boost::asio;

// Runs receive on a private io_context until that context has no more work. It is used only where
// the result is already settled, by a send or a dropped sender, since otherwise got could still be
// empty when it is dereferenced.
template <class T>
typename OneshotReceiver<T>::Received receive_now(OneshotReceiver<T>& receiver) {
    asio::io_context io;
    std::optional<typename OneshotReceiver<T>::Received> got;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { got = co_await receiver.receive(); }, asio::detached);
    io.run();
    return *got;
}

TEST(Oneshot, AValueSentBeforeTheWaitIsKept) {
    auto [sender, receiver] = make_oneshot<std::string>();
    EXPECT_TRUE(sender.send("stop"));
    EXPECT_EQ(receive_now(receiver), std::optional<std::string>("stop"));
}

TEST(Oneshot, AVoidSignalSentBeforeTheWaitIsKept) {
    auto [sender, receiver] = make_oneshot<void>();
    EXPECT_TRUE(sender.send());
    EXPECT_TRUE(receive_now(receiver));
}

TEST(Oneshot, ADroppedSenderWakesTheReceiverEmpty) {
    auto [sender, receiver] = make_oneshot<int>();
    { auto gone = std::move(sender); }
    EXPECT_EQ(receive_now(receiver), std::nullopt);

    auto [signal, signalled] = make_oneshot<void>();
    { auto gone = std::move(signal); }
    // For void the result tests as a bool: true for a sent signal, false when the sender was
    // dropped.
    EXPECT_FALSE(receive_now(signalled));
}

TEST(Oneshot, AWaitingReceiverIsWokenFromAnotherThread) {
    auto [sender, receiver] = make_oneshot<int>();
    asio::io_context io;
    std::optional<int> got;
    asio::co_spawn(
        io,
        [&, &receiver = receiver]() -> asio::awaitable<void> {
            // -1 stands for an empty result, so a dropped sender cannot be mistaken for the sent
            // 7.
            got = (co_await receiver.receive()).value_or(-1);
        },
        asio::detached);
    // Keep the context alive while the receiver is parked and nothing else is queued.
    auto work = asio::make_work_guard(io);
    io.poll();
    EXPECT_FALSE(got);
    // The thread owns the sender. Resetting the work guard after the send lets run return once the
    // woken coroutine completes.
    std::thread other([&, sender = std::move(sender)]() mutable {
        sender.send(7);
        work.reset();
    });
    io.run();
    other.join();
    EXPECT_EQ(got, 7);
}

TEST(Oneshot, SendFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = make_oneshot<int>();
    { auto gone = std::move(receiver); }
    EXPECT_FALSE(sender.send(1));

    auto [signal, signalled] = make_oneshot<void>();
    { auto gone = std::move(signalled); }
    EXPECT_FALSE(signal.send());
}

}  // namespace
}  // namespace quillark::runtime
