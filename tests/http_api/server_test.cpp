// The server task over real loopback sockets: exact replies, and the bounds that keep slow,
// silent or split requests from harming the application.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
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

// A request for `target` as a local tool sends it.
std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

const std::string kEmptyList =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 26\r\n\r\n"
    R"({"data":[],"success":true})";
const std::string kForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\nForbidden";
const std::string kHeadTooLong =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain\r\n"
    "Content-Length: 31\r\n\r\nRequest Header Fields Too Large";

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
    const std::string expected_prompt = build_data_reply(db, route_request(get(one_prompt)));

    struct Case {
        std::string request, reply;
    };
    const std::string bad_request =
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n\r\n"
        "Bad Request";
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", json_response(welcome_document())},
        {get(one_prompt), expected_prompt},
        {get("/prompts/999999"),
         "HTTP/1.1 404 Prompt not found\r\nContent-Type: text/plain\r\nContent-Length: 16\r\n\r\n"
         "Prompt not found"},
        {"HEAD / HTTP/1.1\r\nHost: localhost\r\n\r\n",
         "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\nNot "
         "Found"},
        {get("/prompts/abc"), bad_request},
        // A page that reached us through a rebound DNS name still names its own host.
        {"GET /prompts/search?q= HTTP/1.1\r\nHost: attacker.example:" + std::to_string(port()) +
             "\r\n\r\n",
         kForbidden},
        // White space before a header's colon is refused, so the Host check cannot be passed by.
        {"GET /prompts/search?q= HTTP/1.1\r\nHost : attacker.example\r\n\r\n", bad_request},
        {"GET /tags HTTP/1.1\r\nHost\t: 127.0.0.1\r\n\r\n", bad_request},
    };
    for (const Case& c : cases) EXPECT_EQ(test::exchange(port(), c.request), c.reply) << c.request;
}

// Header lines that readers disagree on, as a client sends them: a continuation line (obs-fold)
// or a control byte could make another reader see another Host than the one checked here.
TEST_F(ServerTest, MalformedHeaderLinesAreRefusedWithBadRequest) {
    using namespace std::string_literals;
    start();
    const std::string bad_request =
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n\r\n"
        "Bad Request";
    const std::string tags_line = "GET /tags HTTP/1.1\r\n";
    struct Case {
        const char* what;
        std::string request, reply;
    };
    const Case cases[] = {
        {"obs-fold after Host", tags_line + "Host: localhost\r\n evil.example\r\n\r\n",
         bad_request},
        {"obs-fold by a tab after Host", tags_line + "Host: localhost\r\n\tevil.example\r\n\r\n",
         bad_request},
        {"obs-fold after another header",
         tags_line + "Accept: */*\r\n more\r\nHost: 127.0.0.1\r\n\r\n", bad_request},
        {"NUL in a name", tags_line + "Ho\0st: 127.0.0.1\r\n\r\n"s, bad_request},
        {"NUL in Host's value", tags_line + "Host: 127.0.0.1\0.evil.example\r\n\r\n"s, bad_request},
        {"NUL in another value", tags_line + "Accept: a\0b\r\nHost: 127.0.0.1\r\n\r\n"s,
         bad_request},
        {"\\x01 in a value", tags_line + "Accept: a\x01\r\nHost: 127.0.0.1\r\n\r\n", bad_request},
        {"\\x7f in a value", tags_line + "Host: 127.0.0.1\x7f\r\n\r\n", bad_request},
        {"\\x7f in a name", tags_line + "Acc\x7f: 1\r\nHost: 127.0.0.1\r\n\r\n", bad_request},
        {"a bare CR inside a value", tags_line + "Host: 127.0.0.1\revil.example\r\n\r\n",
         bad_request},
        {"a tab inside a value", tags_line + "Accept: a\tb\r\nHost: 127.0.0.1\r\n\r\n", kEmptyList},
    };
    for (const Case& c : cases) EXPECT_EQ(test::exchange(port(), c.request), c.reply) << c.what;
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
        EXPECT_EQ(test::exchange(port(), get("/prompts/" + std::to_string(id))),
                  "HTTP/1.1 500 Database error: Missing origin\r\nContent-Type: text/plain\r\n"
                  "Content-Length: 30\r\n\r\nDatabase error: Missing origin")
            << stored;
    }
}

// The Host check over a real socket, as a page in a browser tries to pass it: only the whole
// head decides, however long it is and however it arrives.
TEST_F(ServerTest, TheWholeHeadIsJudgedHoweverLong) {
    start();
    const std::string evil = "Host: rebind.evil.example:" + std::to_string(port()) + "\r\n";
    const std::string loopback = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
    // Past the 8 KiB that a single read used to look at.
    const std::string padded_line =
        "GET /prompts/search?q=&pad=" + std::string(9000, 'a') + " HTTP/1.1\r\n";
    std::string hundred_headers;
    for (int i = 0; i < 100; ++i) {
        hundred_headers += "X-Pad-" + std::to_string(i) + ": " + std::string(90, 'b') + "\r\n";
    }
    const std::string tags_line = "GET /tags HTTP/1.1\r\n";
    // A head of exactly the limit, its empty line included, and one a byte longer.
    auto head_of = [&](std::size_t size) {
        const std::string start = tags_line + loopback + "X-Pad: ";
        return start + std::string(size - start.size() - 4, 'c') + "\r\n\r\n";
    };
    const std::size_t limit = ConnectionLimits{}.max_head_bytes;
    ASSERT_EQ(limit, 16u * 1024);

    struct Case {
        std::string request, reply;
    };
    const Case cases[] = {
        {padded_line + evil + "\r\n", kForbidden},
        {padded_line + loopback + "\r\n", kEmptyList},
        {tags_line + hundred_headers + evil + "\r\n", kForbidden},
        {tags_line + hundred_headers + loopback + "\r\n", kEmptyList},
        {tags_line + "host: rebind.evil.example\r\n\r\n", kForbidden},
        {tags_line + "HOST: rebind.evil.example\r\n\r\n", kForbidden},
        {tags_line + "hOsT: localhost\r\n\r\n", kEmptyList},
        // No Host, or two.
        {tags_line + "\r\n", kForbidden},
        {"GET /tags HTTP/1.0\r\n\r\n", kForbidden},
        {"GET /tags HTTP/1.0\r\nAccept: */*\r\n\r\n", kForbidden},
        {tags_line + loopback + evil + "\r\n", kForbidden},
        {tags_line + loopback + loopback + "\r\n", kForbidden},
        // Too long to judge: refused, never judged on a part, and the reply arrives whole.
        {head_of(limit), kEmptyList},
        {head_of(limit + 1), kHeadTooLong},
        {padded_line + std::string(limit, 'd') + "\r\n" + loopback + "\r\n", kHeadTooLong},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test::exchange(port(), c.request), c.reply) << c.request.substr(0, 200);
    }
}

TEST_F(ServerTest, AHeadInPiecesIsJudgedOnceItIsWhole) {
    start();
    add_prompt("split", "needle");
    // Each piece is read by the server before the next is sent: only the empty line that ends
    // the head (or the peer closing its side) makes a request.
    auto exchange_in_pieces = [&](std::vector<std::string> pieces, bool close_sending = false) {
        test::Client client(port());
        for (const std::string& piece : pieces) {
            client.send(piece);
            EXPECT_TRUE(test::eventually([&] { return test::server_has_read(client.socket()); }));
        }
        if (close_sending) client.socket().shutdown(test::tcp::socket::shutdown_send);
        return client.read_all();
    };
    EXPECT_EQ(exchange_in_pieces({"GET /tags HTTP/1.1\r\n", "Host: rebind.evil.example\r\n\r\n"}),
              kForbidden);
    EXPECT_EQ(exchange_in_pieces({"GET /tags HTTP/1.1\r\n", "Ho", "st: 127.0.0.1\r\n", "\r\n"}),
              kEmptyList);
    EXPECT_EQ(exchange_in_pieces({"GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n",
                                  "Host: rebind.evil.example\r\n\r\n"}),
              kForbidden);
    const std::string found = exchange_in_pieces(
        {"GET /prompts/sea", "rch?q=needle HTTP/1.1\r", "\nHost: localhost\r\n\r", "\n"});
    EXPECT_TRUE(found.starts_with("HTTP/1.1 200 OK\r\n")) << found;
    EXPECT_NE(found.find("\"content\":\"needle\""), std::string::npos) << found;
    // A peer that closes its side has sent its whole head, ended or not.
    EXPECT_EQ(exchange_in_pieces({"GET /tags HTTP/1.1\r\n", "Host: 127.0.0.1"}, true), kEmptyList);
    EXPECT_EQ(exchange_in_pieces({"GET /tags HTTP/1.1\r\n"}, true), kForbidden);
}

TEST_F(ServerTest, AHeadThatTricklesPastItsDeadlineGetsNoReply) {
    // Every byte comes far sooner than the head's deadline, but the head never ends.
    ServerLimits limits;
    limits.connection.head_timeout = 500ms;
    start(limits);
    test::Client slow(port());
    slow.send("GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    std::atomic<bool> closed{false};
    std::atomic<bool> gave_up{false};
    std::thread trickle([&] {
        // A server without a deadline for the whole head would keep this going until the
        // trickle itself gives up, a minute on.
        for (int i = 0; i < 3000 && !closed; ++i) {
            boost::system::error_code ignored;
            asio::write(slow.socket(), asio::buffer(std::string_view("x")), ignored);
            std::this_thread::sleep_for(20ms);
        }
        gave_up = !closed;
    });
    const std::string reply = slow.read_all();
    closed = true;
    trickle.join();
    EXPECT_EQ(reply, "");
    EXPECT_FALSE(gave_up) << "the server waited for the head as long as bytes kept coming";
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
    EXPECT_EQ(test::exchange(port(), get("/")), json_response(welcome_document()));
}

TEST_F(ServerTest, OversizedRequestStillReceivesTheWholeReply) {
    // What the peer still sends is drained until it closes; no clock decides that here.
    ServerLimits limits;
    limits.connection.drain_time = std::chrono::minutes(10);
    start(limits);
    // Far more than is read, in a head that is too long or in a body: the unread rest must not
    // reset the connection before the reply has arrived.
    const std::string body(200000, 'a');
    struct Case {
        std::string request, reply;
    };
    const Case cases[] = {
        {"GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + body + "\r\n\r\n", kHeadTooLong},
        {"GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 200000\r\n\r\n" + body,
         kEmptyList},
    };
    for (int round = 0; round < 5; ++round) {
        for (const Case& c : cases) EXPECT_EQ(test::exchange(port(), c.request), c.reply);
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
    stuck.send(get("/prompts/search?q="));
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
    stuck.send(get("/prompts/search?q="));
    char head[16];
    stuck.socket().read_some(asio::buffer(head));  // the writing has begun
    // Past the write time-out the server gives up and ends the connection; the peer then finds
    // the reply cut short.
    EXPECT_TRUE(test::eventually([&] { return listener_->connections->live() == 0; }));
    EXPECT_LT(sizeof head + stuck.read_all().size(), kHugeContent);
}

TEST_F(ServerTest, AtTheCapTheOldestIncompleteConnectionGivesWay) {
    // Idle sockets are never closed by the head's deadline during this test: only the hand-over
    // can make room for the newcomer.
    ServerLimits limits;
    limits.connection.head_timeout = std::chrono::minutes(10);
    start(limits);
    ASSERT_EQ(limits.max_live_connections, 256u);
    // Plain sockets on one context, so the test needs only a file descriptor per socket; each
    // admitted before the next connects, so their age is their order here.
    asio::io_context io;
    const test::tcp::endpoint server(asio::ip::address_v4::loopback(), port());
    std::vector<test::tcp::socket> idle;
    for (std::size_t i = 0; i < limits.max_live_connections; ++i) {
        idle.emplace_back(io).connect(server);
        ASSERT_TRUE(test::eventually([&] { return listener_->connections->live() == i + 1; }));
    }
    // The oldest has just sent part of its head: being heard lately keeps no connection in.
    asio::write(idle[0], asio::buffer(std::string_view("GET /tags HTTP/1.1\r\n")));
    ASSERT_TRUE(test::eventually([&] { return test::server_has_read(idle[0]); }));

    ASSERT_EQ(test::exchange(port(), get("/")), json_response(welcome_document()));
    // The oldest gave way: the rest of its request gets no reply. The next one is still served.
    auto finish = [](test::tcp::socket& socket, std::string_view rest) {
        boost::system::error_code error;  // a closed peer may refuse the request: no reply either
        asio::write(socket, asio::buffer(rest), error);
        std::string reply;
        asio::read(socket, asio::dynamic_buffer(reply), error);
        return reply;
    };
    EXPECT_EQ(finish(idle[0], "Host: 127.0.0.1\r\n\r\n"), "");
    EXPECT_EQ(finish(idle[1], get("/tags")), kEmptyList);
}

TEST_F(ServerTest, ACompleteRequestAndTheNewestConnectionNeverGiveWay) {
    ServerLimits limits;
    limits.max_live_connections = 3;
    limits.connection.head_timeout = std::chrono::minutes(10);
    start(limits);
    // Two places wait for the database, past their requests; the third, the newest, has sent
    // nothing yet.
    auto db = temp_.shared();
    auto held = test::run_sync(runtime_.executor(), db->lock());
    test::Client first(port());
    test::Client second(port());
    first.send(get("/tags"));
    second.send(get("/tags"));
    ASSERT_TRUE(test::eventually([&] { return db->waiting() == 2; }));
    test::Client newest(port());
    ASSERT_TRUE(test::eventually([&] { return listener_->connections->live() == 3; }));

    test::Client turned_away(port());
    boost::system::error_code refused;  // the server may have closed before the request goes
    asio::write(turned_away.socket(), asio::buffer(get("/")), refused);
    EXPECT_EQ(turned_away.read_all(), "");

    newest.send(get("/tags"));
    ASSERT_TRUE(test::eventually([&] { return db->waiting() == 3; }));
    held.release();
    EXPECT_EQ(first.read_all(), kEmptyList);
    EXPECT_EQ(second.read_all(), kEmptyList);
    EXPECT_EQ(newest.read_all(), kEmptyList);
    // Once they have ended, their places are free again.
    ASSERT_TRUE(test::eventually([&] { return listener_->connections->live() == 0; }));
    EXPECT_EQ(test::exchange(port(), get("/")), json_response(welcome_document()));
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
