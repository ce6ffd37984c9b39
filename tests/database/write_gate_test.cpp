// The write gate over the store's real mutex: writes wait while it is closed and reads pass; once
// open, the writes that waited reach the store in the order they came, and a later write goes to
// the store's mutex in plain arrival order, as if there were no gate.
#include "database/write_gate.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <string>
#include <vector>

#include "runtime/oneshot.hpp"
#include "support/store_fixture.hpp"

namespace quillark::test {
namespace {

namespace asio = boost::asio;

class WriteGateTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        store_.emplace(std::move(*db_));
    }

    asio::awaitable<void> write(std::string who) {
        auto guard = co_await gate_.lock(*store_);
        order_.push_back(std::move(who));
    }
    asio::awaitable<void> read(std::string who) {
        auto guard = co_await store_->lock();
        order_.push_back(std::move(who));
    }
    // Holds the store's mutex until `release` fires.
    asio::awaitable<void> hold(runtime::OneshotReceiver<void> release) {
        auto guard = co_await store_->lock();
        order_.push_back("holder");
        co_await release.receive();
    }
    void spawn(asio::awaitable<void> task) {
        asio::co_spawn(io_, std::move(task), asio::detached);
        io_.poll();
    }

    asio::io_context io_;
    std::optional<runtime::AsyncMutex<Database>> store_;
    WriteGate gate_;
    std::vector<std::string> order_;
};

TEST_F(WriteGateTest, WritesWaitWhileClosedAndGoInTheOrderTheyCame) {
    for (const char* who : {"write 1", "write 2", "write 3"}) spawn(write(who));
    spawn(read("read"));
    EXPECT_EQ(order_, std::vector<std::string>{"read"});
    EXPECT_FALSE(store_->is_locked());

    // The store is busy when the gate opens: the first write waits for it at the store's mutex,
    // and a write that comes now queues behind the ones that waited at the gate.
    auto [release, released] = runtime::make_oneshot<void>();
    spawn(hold(std::move(released)));
    gate_.open();
    io_.poll();
    spawn(write("write 4"));
    release.send();
    io_.run();
    EXPECT_EQ(order_, (std::vector<std::string>{"read", "holder", "write 1", "write 2", "write 3",
                                                "write 4"}));
}

TEST_F(WriteGateTest, OnceOpenAWriteKeepsItsPlaceAmongReads) {
    gate_.open();
    auto [release, released] = runtime::make_oneshot<void>();
    spawn(hold(std::move(released)));
    spawn(write("write"));
    spawn(read("read"));
    release.send();
    io_.run();
    EXPECT_EQ(order_, (std::vector<std::string>{"holder", "write", "read"}));
}

}  // namespace
}  // namespace quillark::test
