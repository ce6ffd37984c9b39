// The five server commands as the dispatcher runs them, against a real prompts.db and real
// loopback sockets.
#include "app/server_commands.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>
#include <thread>

#include "app/app_state.hpp"
#include "http_api/replies.hpp"
#include "http_api/server_control.hpp"
#include "support/local_api.hpp"

namespace quillark {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

class ServerCommands : public testing::Test {
  protected:
    // The application state gets the runtime's executor, the shared temporary database and a
    // fresh, stopped server state behind an async read-write lock; the last two arguments are left
    // null and empty.
    ServerCommands()
        : app_{runtime_.executor(),
               temp_.shared(),
               std::make_shared<runtime::AsyncRwLock<HttpServerState>>(HttpServerState{}),
               nullptr,
               {}} {}

    // The destructor body runs before any member is destroyed, so the runtime is still alive for
    // this call. Stopping a server that never started also succeeds, so every test can end this
    // way.
    ~ServerCommands() override {
        // Whatever a test left running is stopped, so its listener closes before the runtime.
        (void)call(stop_http_server_command, "stop_http_server");
    }

    // Wraps the arguments in a payload, then blocks until the command coroutine finishes on the
    // runtime. Arguments default to an empty JSON object.
    CommandResult call(CommandBody body, std::string_view name,
                       nlohmann::json args = nlohmann::json::object()) {
        Payload payload{std::move(args)};
        return test::run_sync(runtime_.executor(), body(app_, name, payload));
    }
    // Returns at once with a future, so a test can have two commands in flight together or keep
    // one pending while it holds a lock.
    std::future<std::optional<CommandResult>> call_async(CommandBody body, std::string_view name) {
        return asio::co_spawn(runtime_.executor(), call_no_args(body, name), asio::use_future);
    }
    // The payload lives in this coroutine's frame, so it stays alive for the whole awaited
    // command.
    asio::awaitable<std::optional<CommandResult>> call_no_args(CommandBody body,
                                                               std::string_view name) {
        Payload payload{nlohmann::json::object()};
        co_return co_await body(app_, name, payload);
    }
    // A failed status gets an "error: " prefix, so it can never equal an expected "[running,port]"
    // string.
    std::string status() {
        auto reply = call(get_http_server_status_command, "get_http_server_status");
        return reply.ok() ? *reply : "error: " + reply.error();
    }
    // Success and failure come back in one string, so tests compare against "null" or against the
    // error message.
    std::string start(std::int64_t port) {
        auto reply = call(start_http_server_command, "start_http_server", {{"port", port}});
        return reply.ok() ? *reply : reply.error();
    }
    std::string stop() {
        auto reply = call(stop_http_server_command, "stop_http_server");
        return reply.ok() ? *reply : reply.error();
    }
    std::string setting(const std::string& key) {
        auto row = seed_.get_setting(key);
        return row.ok() && *row ? (*row)->value : "<none>";
    }
    // A failed ASSERT here returns only from this helper, and the test goes on.
    void set(const std::string& key, const std::string& value) {
        ASSERT_TRUE(seed_.update_setting(key, value).ok());
    }
    static std::string welcome_at(unsigned short port) {
        return test::exchange(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    // Connects synchronously over loopback. Only a refusal counts, so a timeout or any other error
    // gives false.
    static bool refused(unsigned short port) {
        asio::io_context io;
        test::tcp::socket socket(io);
        boost::system::error_code error;
        socket.connect(test::tcp::endpoint(asio::ip::address_v4::loopback(), port), error);
        return error == asio::error::connection_refused;
    }

    // Members are built in declaration order and destroyed in reverse. The runtime exists before
    // app_ takes its executor and outlives the database connections and the app state.
    runtime::Runtime runtime_{4};
    test::TempDatabase temp_;
    Database seed_ = temp_.connect();  // a second connection for arranging and checking rows
    AppState app_;
};

// Before any start, the status is "[false,30017]". Stop keeps the last port, so after a start on p
// the status reads "[false,p]".
TEST_F(ServerCommands, StartStatusAndStopFollowOneAnother) {
    const auto port = test::free_port();
    const std::string p = std::to_string(port);
    const auto other = test::free_port();
    EXPECT_EQ(status(), "[false,30017]");

    testing::internal::CaptureStdout();
    EXPECT_EQ(start(port), "null");
    EXPECT_EQ(status(), "[true," + p + "]");
    EXPECT_EQ(welcome_at(port), json_response(welcome_document()));
    // A second start is refused while the server runs, and the port in the status stays p rather
    // than becoming other.
    EXPECT_EQ(start(other), "HTTP服务器已经在运行");
    EXPECT_EQ(status(), "[true," + p + "]");

    EXPECT_EQ(stop(), "null");
    EXPECT_EQ(status(), "[false," + p + "]");
    // The listener is closed before the stop replies: the port is free at once.
    EXPECT_TRUE(refused(port));
    EXPECT_EQ(start(port), "null");
    EXPECT_EQ(welcome_at(port), json_response(welcome_document()));
    EXPECT_EQ(stop(), "null");
    EXPECT_EQ(stop(), "null");  // stopping a stopped server is fine too
    EXPECT_EQ(status(), "[false," + p + "]");
    // Capturing ends here, so the stop run by the destructor is not counted.
    const std::string out = testing::internal::GetCapturedStdout();

    const std::string started = "HTTP服务器已启动，端口: " + p + "\n";
    const std::string stopped = "HTTP服务器已停止\n";
    EXPECT_NE(out.find(started), std::string::npos) << out;
    EXPECT_NE(out.find("HTTP服务器监听在端口 " + p + "\n"), std::string::npos) << out;
    std::size_t stops = 0;
    // Each search resumes one byte past the previous hit. The three stop calls above each print
    // the line, including the one on an already stopped server, which gives the expected 3.
    for (auto at = out.find(stopped); at != std::string::npos; at = out.find(stopped, at + 1)) {
        ++stops;
    }
    EXPECT_EQ(stops, 3u) << out;
}

TEST_F(ServerCommands, FailedBindRejectsTheStartAndLeavesItStopped) {
    asio::io_context io;
    // Binding port 0 lets the OS pick a free port. The acceptor stays open for the whole test, so
    // a start on that port cannot bind.
    test::tcp::acceptor busy(io, test::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const auto port = busy.local_endpoint().port();

    testing::internal::CaptureStderr();
    EXPECT_EQ(start(port), "HTTP服务器错误: Address already in use");
    // Zero is rejected too, even though binding port 0 would let the OS choose. 65536 is one past
    // the largest TCP port.
    for (const std::int64_t bad : {0, -1, 65536, 70000}) {
        EXPECT_EQ(start(bad), "HTTP服务器错误: invalid port value") << bad;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("HTTP服务器错误: Address already in use\n"), std::string::npos) << err;
    EXPECT_NE(err.find("HTTP服务器错误: invalid port value\n"), std::string::npos) << err;
    // The failed starts do not record their port: the status still shows 30017.
    EXPECT_EQ(status(), "[false,30017]");

    // Nothing is left half-started: a start on a free port goes through.
    const auto free = test::free_port();
    EXPECT_EQ(start(free), "null");
    EXPECT_EQ(status(), "[true," + std::to_string(free) + "]");
}

TEST_F(ServerCommands, ArgumentsAreCheckedBeforeAnything) {
    // The port given as the string "8080" is a type error, not a number.
    auto reply = call(start_http_server_command, "start_http_server", {{"port", "8080"}});
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(reply.error().starts_with("invalid args `port` for command `start_http_server`: "))
        << reply.error();
    reply = call(start_http_server_command, "start_http_server", nlohmann::json::object());
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(),
              "invalid args `port` for command `start_http_server`: command start_http_server "
              "missing required key port");
    // The port is valid, yet the bad autoStart type rejects the whole update before any row is
    // written.
    reply = call(update_local_server_settings_command, "update_local_server_settings",
                 {{"port", 3000}, {"autoStart", "true"}, {"enabled", true}});
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(reply.error().starts_with("invalid args `autoStart`")) << reply.error();
    EXPECT_EQ(setting("local_server_port"), "30017");  // nothing was written
    EXPECT_EQ(status(), "[false,30017]");
}

TEST_F(ServerCommands, SettingsUpdateWritesTheThreeRows) {
    testing::internal::CaptureStdout();
    auto reply = call(update_local_server_settings_command, "update_local_server_settings",
                      {{"port", 3000}, {"autoStart", false}, {"enabled", true}});
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, "null");
    // All three settings are stored as text: the port as "3000" and the flags as "false" and
    // "true".
    EXPECT_EQ(setting("local_server_port"), "3000");
    EXPECT_EQ(setting("local_server_auto_start"), "false");
    EXPECT_EQ(setting("local_server_enabled"), "true");
    EXPECT_EQ(out, "本地服务器设置已更新: 端口=3000, 自动启动=false, 启用=true\n");
    EXPECT_EQ(status(), "[false,30017]");  // the server is not touched
}

TEST_F(ServerCommands, DatabaseErrorsCarryTheirPrefixes) {
    // The table is dropped through the second connection. It shares the file with the app's
    // connection, so the app's next statements fail.
    sqlite3_exec(seed_.native_handle(), "DROP TABLE settings", nullptr, nullptr, nullptr);
    auto reply = call(update_local_server_settings_command, "update_local_server_settings",
                      {{"port", 3000}, {"autoStart", true}, {"enabled", true}});
    ASSERT_FALSE(reply.ok());
    // The first step to fail is saving the port, so its prefix leads the message, followed by the
    // database error, which names the settings table.
    EXPECT_TRUE(reply.error().starts_with("保存端口设置失败: ")) << reply.error();
    EXPECT_NE(reply.error().find("settings"), std::string::npos) << reply.error();
    reply = call(check_auto_start_server_command, "check_auto_start_server");
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(reply.error().starts_with("获取自动启动设置失败: ")) << reply.error();
    EXPECT_EQ(status(), "[false,30017]");
}

TEST_F(ServerCommands, AutoStartNeedsBothFlagsExactlyTrue) {
    set("local_server_port", std::to_string(test::free_port()));
    const std::pair<const char*, const char*> flags[] = {
        {"false", "false"}, {"true", "false"}, {"true", "True"}, {"yes", "true"}};
    for (const auto& [auto_start, enabled] : flags) {
        set("local_server_auto_start", auto_start);
        set("local_server_enabled", enabled);
        auto reply = call(check_auto_start_server_command, "check_auto_start_server");
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ(*reply, "null");
        EXPECT_EQ(status(), "[false,30017]") << auto_start << " " << enabled;
    }
}

// Both concurrent checks reply "null". Exactly one auto-start line appears, because the first and
// last find land on the same position. Stderr stays empty, so the second check saw a running
// server and did nothing, rather than failing to bind.
TEST_F(ServerCommands, TwoConcurrentAutoStartChecksStartOneServer) {
    const auto port = test::free_port();
    const std::string p = std::to_string(port);
    set("local_server_port", "+" + p);  // a sign is read as part of the number
    set("local_server_auto_start", "true");
    set("local_server_enabled", "true");

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto first = call_async(check_auto_start_server_command, "check_auto_start_server");
    auto second = call_async(check_auto_start_server_command, "check_auto_start_server");
    auto first_reply = *first.get();
    auto second_reply = *second.get();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(first_reply.ok()) << first_reply.error();
    ASSERT_TRUE(second_reply.ok()) << second_reply.error();
    EXPECT_EQ(*first_reply, "null");
    EXPECT_EQ(*second_reply, "null");
    const std::string line = "HTTP服务器已自动启动，端口: " + p + "\n";
    ASSERT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find(line), out.rfind(line)) << out;
    EXPECT_EQ(err, "");
    EXPECT_EQ(status(), "[true," + p + "]");
    EXPECT_EQ(welcome_at(port), json_response(welcome_document()));

    // A check while it runs changes nothing.
    EXPECT_EQ(call(check_auto_start_server_command, "check_auto_start_server").value(), "null");
    EXPECT_EQ(status(), "[true," + p + "]");
}

// Finishes only once it acquires the database lock, and releases the lock on return. Its
// completion shows that no one else holds the lock.
asio::awaitable<bool> take_turn(SharedDatabase db) {
    auto guard = co_await db->lock();
    co_return true;
}

TEST_F(ServerCommands, AutoStartNeverWaitsForTheStateWhileHoldingTheDatabase) {
    const auto port = test::free_port();
    set("local_server_port", std::to_string(port));
    set("local_server_auto_start", "true");
    set("local_server_enabled", "true");

    // A start or stop in progress holds the state's lock.
    auto state = test::run_sync(runtime_.executor(), app_.server->write());
    auto check = call_async(check_auto_start_server_command, "check_auto_start_server");
    // The check has read its settings and now queues for the state.
    ASSERT_TRUE(test::eventually([&] { return app_.server->waiting() == 1; }));
    // Still pending, because the check is queued behind the write guard.
    EXPECT_EQ(check.wait_for(0ms), std::future_status::timeout);
    // Meanwhile the database is free for everybody else. A check that kept the database while
    // waiting would never let this turn come, so the bound is no race against a busy machine.
    auto turn = asio::co_spawn(runtime_.executor(), take_turn(app_.db), asio::use_future);
    ASSERT_EQ(turn.wait_for(60s), std::future_status::ready);

    // Releasing the guard lets the queued check take the state and start the server on the
    // configured port.
    state.release();
    auto reply = *check.get();
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(status(), "[true," + std::to_string(port) + "]");
}

// "-5" is read as the number -5. Unlike a manual start, the failure carries the auto-start prefix
// and is printed to stderr exactly once, as the whole captured output.
TEST_F(ServerCommands, AutoStartOnAnUnusablePortFailsAndStaysStopped) {
    set("local_server_port", "-5");
    set("local_server_auto_start", "true");
    set("local_server_enabled", "true");
    testing::internal::CaptureStderr();
    auto reply = call(check_auto_start_server_command, "check_auto_start_server");
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "自动启动HTTP服务器错误: invalid port value");
    EXPECT_EQ(err, "自动启动HTTP服务器错误: invalid port value\n");
    EXPECT_EQ(status(), "[false,30017]");
}

}  // namespace
}  // namespace quillark
