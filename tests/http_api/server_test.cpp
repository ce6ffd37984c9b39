// The server task over real loopback sockets: exact replies, and the bounds that keep slow,
// silent or split requests from harming the application.
#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>
#include <thread>

#include "http_api/data_replies.hpp"
#include "http_api/http_server.hpp"
#include "http_api/replies.hpp"
#include "http_api/routes.hpp"
#include "test_support.hpp"

namespace quillark {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

class ServerTest : public testing::Test {
  protected:
    void start(ServerLimits limits = {}) {
        auto bound = bind_listener(runtime_.executor(), test::free_port(), limits);
        ASSERT_TRUE(bound.ok()) << bound.error();
        listener_ = *bound;
        auto [sender, receiver] = runtime::make_oneshot<void>();
        shutdown_.emplace(std::move(sender));
        spawn_http_server(listener_, std::move(receiver), temp_.shared());
    }
    void TearDown() override {
        if (listener_) test::run_sync(runtime_.executor(), close_listener(listener_));
    }
    unsigned short port() const { return static_cast<unsigned short>(listener_->port); }
    std::int64_t add_prompt(std::string name, std::string content) {
        Database db = temp_.connect();
        Prompt prompt;
        prompt.name = std::move(name);
        prompt.content = std::move(content);
        auto id = db.create_prompt(prompt);
        EXPECT_TRUE(id.ok()) << id.error();
        return *id;
    }

    runtime::Runtime runtime_{4};
    test::TempDatabase temp_;
    std::shared_ptr<HttpListener> listener_;
    std::optional<runtime::OneshotSender<void>> shutdown_;
};

TEST_F(ServerTest, RepliesAreExactOnTheWire) {
    start();
    const auto id = add_prompt("名字", "内容");
    Database db = temp_.connect();
    const std::string one_prompt = "/prompts/" + std::to_string(id);
    auto expected_prompt = build_data_reply(db, route_request("GET " + one_prompt));
    ASSERT_TRUE(expected_prompt.ok());

    struct Case {
        std::string request, reply;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", json_response(welcome_document())},
        {"GET " + one_prompt + " HTTP/1.1\r\n\r\n", *expected_prompt},
        {"GET /prompts/999999 HTTP/1.1\r\n\r\n",
         "HTTP/1.1 404 Prompt not found\r\nContent-Type: text/plain\r\nContent-Length: 16\r\n\r\n"
         "Prompt not found"},
        {"HEAD / HTTP/1.1\r\n\r\n",
         "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\nNot "
         "Found"},
        {"GET /prompts/abc HTTP/1.1\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n\r\n"
         "Bad Request"},
        // A page that reached us through a rebound DNS name still names its own host.
        {"GET /prompts/search?q= HTTP/1.1\r\nHost: attacker.example:" + std::to_string(port()) +
             "\r\n\r\n",
         "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: "
         "9\r\n\r\nForbidden"},
    };
    for (const Case& c : cases) EXPECT_EQ(test::exchange(port(), c.request), c.reply) << c.request;
}

TEST_F(ServerTest, RequestSplitAcrossSegmentsIsOneRequest) {
    start();
    add_prompt("split", "needle");
    test::Client client(port());
    client.send("GET /prompts/sea");
    std::this_thread::sleep_for(50ms);
    client.send("rch?q=needle HTTP/1.1\r\n\r\n");
    const std::string reply = client.read_all();
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
    EXPECT_NE(reply.find("\"content\":\"needle\""), std::string::npos) << reply;
}

TEST_F(ServerTest, SilentAndClosingPeersGetNoReply) {
    ServerLimits limits;
    limits.connection.read_timeout = 200ms;
    start(limits);
    {
        test::Client silent(port());
        EXPECT_EQ(silent.read_all(), "");  // closed by the server after the read time-out
    }
    {
        test::Client closing(port());
        closing.socket().shutdown(test::tcp::socket::shutdown_send);
        EXPECT_EQ(closing.read_all(), "");
    }
    // The server goes on serving.
    EXPECT_EQ(test::exchange(port(), "GET / HTTP/1.1\r\n\r\n"), json_response(welcome_document()));
}

TEST_F(ServerTest, OversizedRequestStillReceivesTheWholeReply) {
    start();
    // Far more than the 8192 bytes that are read: the unread rest must not reset the connection
    // before the reply has arrived.
    const std::string request =
        "GET /tags HTTP/1.1\r\nX-Padding: " + std::string(200000, 'a') + "\r\n\r\n";
    for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(test::exchange(port(), request),
                  "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 26\r\n\r\n"
                  R"({"data":[],"success":true})");
    }
}

TEST_F(ServerTest, ReaderThatNeverReadsDoesNotHoldTheDatabase) {
    ServerLimits limits;
    limits.connection.write_timeout = 1500ms;
    start(limits);
    // A reply far larger than the loopback socket buffers: its write cannot complete while the
    // peer does not read.
    const std::size_t content_size = std::size_t{16} << 20;
    add_prompt("big", std::string(content_size, 'x'));
    test::Client stuck(port());
    stuck.send("GET /prompts/search?q= HTTP/1.1\r\n\r\n");

    // A data command's turn at the database comes long before the write could give up.
    auto db = temp_.shared();
    auto turn = asio::co_spawn(
        runtime_.executor(),
        [db]() -> asio::awaitable<bool> {
            co_await asio::steady_timer(co_await asio::this_coro::executor, 100ms)
                .async_wait(asio::use_awaitable);
            auto guard = co_await db->lock();
            co_return true;
        },
        asio::use_future);
    ASSERT_EQ(turn.wait_for(1s), std::future_status::ready);

    // Past the write time-out the server gives up and ends the connection; the peer then finds
    // the reply cut short.
    for (int wait = 0; wait < 1000 && listener_->live_connections.load() > 0; ++wait) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(listener_->live_connections.load(), 0);
    EXPECT_LT(stuck.read_all().size(), content_size);
}

TEST_F(ServerTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
    ServerLimits limits;
    limits.max_live_connections = 2;
    start(limits);
    auto first = std::make_unique<test::Client>(port());
    test::Client second(port());
    test::Client third(port());
    third.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(third.read_all(), "");

    // Once a live connection ends, its place is free again.
    first->socket().shutdown(test::tcp::socket::shutdown_send);
    EXPECT_EQ(first->read_all(), "");
    first.reset();
    std::string reply;
    for (int attempt = 0; attempt < 100 && reply.empty(); ++attempt) {
        reply = test::exchange(port(), "GET / HTTP/1.1\r\n\r\n");
        if (reply.empty()) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(reply, json_response(welcome_document()));
}

TEST_F(ServerTest, ShutdownSignalClosesTheListener) {
    start();
    shutdown_->send();
    // Once the accept loop has seen the signal, nobody listens on the port any more.
    bool refused = false;
    for (int attempt = 0; attempt < 200 && !refused; ++attempt) {
        asio::io_context io;
        test::tcp::socket socket(io);
        boost::system::error_code error;
        socket.connect(test::tcp::endpoint(asio::ip::address_v4::loopback(), port()), error);
        refused = error == asio::error::connection_refused;
        if (!refused) std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(refused);
}

TEST(BindListener, RefusesPortsOutsideTheUsableRangeAndBusyPorts) {
    runtime::Runtime runtime(1);
    for (const std::int32_t port : {0, -1, 65536, 70000}) {
        auto bound = bind_listener(runtime.executor(), port);
        ASSERT_FALSE(bound.ok()) << port;
        EXPECT_EQ(bound.error(), "invalid port value");
    }
    asio::io_context io;
    test::tcp::acceptor busy(io, test::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    auto bound = bind_listener(runtime.executor(), busy.local_endpoint().port());
    ASSERT_FALSE(bound.ok());
    EXPECT_EQ(bound.error(), "Address already in use");
}

}  // namespace
}  // namespace quillark
