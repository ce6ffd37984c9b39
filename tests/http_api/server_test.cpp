// The server task over real loopback sockets: exact replies, and the bounds that keep slow,
// silent or split requests from harming the application.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>
#include <thread>
#include <vector>

#include "http_api/data_replies.hpp"
#include "http_api/http_server.hpp"
#include "http_api/replies.hpp"
#include "http_api/routes.hpp"
#include "support/local_api.hpp"

namespace quillark {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

class ServerTest : public test::ServerFixture {
  protected:
    std::int64_t add_prompt(std::string name, std::string content) {
        Database db = temp_.connect();
        Prompt prompt;
        prompt.name = std::move(name);
        prompt.content = std::move(content);
        auto id = db.create_prompt(prompt);
        EXPECT_TRUE(id.ok()) << id.error();
        return *id;
    }
};

TEST_F(ServerTest, RepliesAreExactOnTheWire) {
    start();
    const auto id = add_prompt("名字", "内容");
    Database db = temp_.connect();
    const std::string one_prompt = "/prompts/" + std::to_string(id);
    const std::string expected_prompt = build_data_reply(db, route_request("GET " + one_prompt));

    struct Case {
        std::string request, reply;
    };
    const std::string bad_request =
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n\r\n"
        "Bad Request";
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", json_response(welcome_document())},
        {"GET " + one_prompt + " HTTP/1.1\r\n\r\n", expected_prompt},
        {"GET /prompts/999999 HTTP/1.1\r\n\r\n",
         "HTTP/1.1 404 Prompt not found\r\nContent-Type: text/plain\r\nContent-Length: 16\r\n\r\n"
         "Prompt not found"},
        {"HEAD / HTTP/1.1\r\n\r\n",
         "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\nNot "
         "Found"},
        {"GET /prompts/abc HTTP/1.1\r\n\r\n", bad_request},
        // A page that reached us through a rebound DNS name still names its own host.
        {"GET /prompts/search?q= HTTP/1.1\r\nHost: attacker.example:" + std::to_string(port()) +
             "\r\n\r\n",
         "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: "
         "9\r\n\r\nForbidden"},
        // White space before a header's colon is refused, so the Host check cannot be passed by.
        {"GET /prompts/search?q= HTTP/1.1\r\nHost : attacker.example\r\n\r\n", bad_request},
        {"GET /tags HTTP/1.1\r\nHost\t: 127.0.0.1\r\n\r\n", bad_request},
    };
    for (const Case& c : cases) EXPECT_EQ(test::exchange(port(), c.request), c.reply) << c.request;
}

TEST_F(ServerTest, PromptWhoseOriginIsNoIntegerGetsTheDatabaseError) {
    start();
    Database db = temp_.connect();
    for (const char* stored : {"1.5", "'abc'", "''"}) {
        const auto id = add_prompt("n", "c");
        const std::string sql = std::string("UPDATE prompts SET origin = ") + stored +
                                " WHERE id = " + std::to_string(id);
        ASSERT_EQ(sqlite3_exec(db.native_handle(), sql.c_str(), nullptr, nullptr, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(
            test::exchange(port(), "GET /prompts/" + std::to_string(id) + " HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 500 Database error: Missing origin\r\nContent-Type: text/plain\r\n"
            "Content-Length: 30\r\n\r\nDatabase error: Missing origin")
            << stored;
    }
}

TEST_F(ServerTest, RequestSplitAcrossSegmentsIsOneRequest) {
    // The gap allowed between pieces is far longer than any scheduling delay, so only the line
    // feed ends the request here.
    ServerLimits limits;
    limits.connection.split_gap = std::chrono::minutes(10);
    limits.connection.read_timeout = std::chrono::minutes(10);
    start(limits);
    add_prompt("split", "needle");
    test::Client client(port());
    client.send("GET /prompts/sea");
    std::this_thread::sleep_for(50ms);  // most likely two reads; either way one request
    client.send("rch?q=needle HTTP/1.1\r\n\r\n");
    const std::string reply = client.read_all();
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
    EXPECT_NE(reply.find("\"content\":\"needle\""), std::string::npos) << reply;
}

TEST_F(ServerTest, SilentAndClosingPeersGetNoReply) {
    // The real read time-out: far longer than a client needs to send right after connecting,
    // which the last exchange below does on the same server.
    start();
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
    // What the peer still sends is drained until it closes; no clock decides that here.
    ServerLimits limits;
    limits.connection.drain_time = std::chrono::minutes(10);
    start(limits);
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

// A reply far larger than the loopback socket buffers: its write cannot complete while the peer
// does not read.
constexpr std::size_t kHugeContent = std::size_t{16} << 20;

TEST_F(ServerTest, ReaderThatNeverReadsDoesNotHoldTheDatabase) {
    // The write would wait an hour: only a server that keeps the lock while writing makes the
    // database wait for it, and then far longer than the bound below.
    ServerLimits limits;
    limits.connection.write_timeout = std::chrono::hours(1);
    start(limits);
    add_prompt("big", std::string(kHugeContent, 'x'));
    test::Client stuck(port());
    stuck.send("GET /prompts/search?q= HTTP/1.1\r\n\r\n");
    // The first bytes of the reply: its records have been read and its writing has begun.
    char head[16];
    stuck.socket().read_some(asio::buffer(head));

    auto turn = asio::co_spawn(
        runtime_.executor(),
        [](SharedDatabase db) -> asio::awaitable<bool> {
            auto guard = co_await db->lock();
            co_return true;
        }(temp_.shared()),
        asio::use_future);
    ASSERT_EQ(turn.wait_for(60s), std::future_status::ready);

    // The peer going away ends the stuck write and its connection.
    stuck.socket().close();
    EXPECT_TRUE(test::eventually([&] { return listener_->connections->live() == 0; }));
}

TEST_F(ServerTest, AWriteThatCannotFinishIsGivenUp) {
    ServerLimits limits;
    limits.connection.write_timeout = 200ms;
    start(limits);
    add_prompt("big", std::string(kHugeContent, 'x'));
    test::Client stuck(port());
    stuck.send("GET /prompts/search?q= HTTP/1.1\r\n\r\n");
    char head[16];
    stuck.socket().read_some(asio::buffer(head));  // the writing has begun
    // Past the write time-out the server gives up and ends the connection; the peer then finds
    // the reply cut short.
    EXPECT_TRUE(test::eventually([&] { return listener_->connections->live() == 0; }));
    EXPECT_LT(sizeof head + stuck.read_all().size(), kHugeContent);
}

TEST_F(ServerTest, AtTheCapTheConnectionIdleLongestGivesWay) {
    // Idle sockets are never closed by the read time-out during this test: only the hand-over
    // can make room for the newcomer.
    ServerLimits limits;
    limits.connection.read_timeout = std::chrono::minutes(10);
    start(limits);
    ASSERT_EQ(limits.max_live_connections, 256u);
    // Plain sockets on one context, so the test needs only a file descriptor per socket.
    asio::io_context io;
    const test::tcp::endpoint server(asio::ip::address_v4::loopback(), port());
    std::vector<test::tcp::socket> idle;
    for (std::size_t i = 0; i < limits.max_live_connections; ++i) {
        idle.emplace_back(io).connect(server);
    }
    ASSERT_TRUE(test::eventually([&] { return listener_->connections->live() == 256; }));

    ASSERT_EQ(test::exchange(port(), "GET / HTTP/1.1\r\n\r\n"), json_response(welcome_document()));
    // The oldest idle connection gave way: what it sends now gets no reply. The next one is
    // still served.
    auto ask_for_tags = [](test::tcp::socket& socket) {
        boost::system::error_code error;  // a closed peer may refuse the request: no reply either
        asio::write(socket, asio::buffer(std::string_view("GET /tags HTTP/1.1\r\n\r\n")), error);
        std::string reply;
        asio::read(socket, asio::dynamic_buffer(reply), error);
        return reply;
    };
    EXPECT_EQ(ask_for_tags(idle[0]), "");
    EXPECT_EQ(ask_for_tags(idle[1]),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 26\r\n\r\n"
              R"({"data":[],"success":true})");
}

TEST_F(ServerTest, WhenEveryPlaceIsBusyTheNewcomerIsClosedAtOnce) {
    ServerLimits limits;
    limits.max_live_connections = 2;
    start(limits);
    // Both places wait for the database, past their requests: neither is idle.
    auto db = temp_.shared();
    auto held = test::run_sync(runtime_.executor(), db->lock());
    test::Client first(port());
    test::Client second(port());
    first.send("GET /tags HTTP/1.1\r\n\r\n");
    second.send("GET /tags HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(test::eventually([&] { return db->waiting() == 2; }));

    test::Client third(port());
    boost::system::error_code refused;  // the server may have closed before the request goes
    asio::write(third.socket(), asio::buffer(std::string_view("GET / HTTP/1.1\r\n\r\n")), refused);
    EXPECT_EQ(third.read_all(), "");

    held.release();
    const std::string tags =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 26\r\n\r\n"
        R"({"data":[],"success":true})";
    EXPECT_EQ(first.read_all(), tags);
    EXPECT_EQ(second.read_all(), tags);
    // Once they have ended, their places are free again.
    ASSERT_TRUE(test::eventually([&] { return listener_->connections->live() == 0; }));
    EXPECT_EQ(test::exchange(port(), "GET / HTTP/1.1\r\n\r\n"), json_response(welcome_document()));
}

TEST_F(ServerTest, ShutdownSignalClosesTheListener) {
    start();
    shutdown_->send();
    // Once the accept loop has seen the signal, nobody listens on the port any more.
    EXPECT_TRUE(test::eventually([&] {
        asio::io_context io;
        test::tcp::socket socket(io);
        boost::system::error_code error;
        socket.connect(test::tcp::endpoint(asio::ip::address_v4::loopback(), port()), error);
        return error == asio::error::connection_refused;
    }));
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
