#pragma once
// What the local API's tests share: a real database file in a temp folder, the real runtime,
// a blocking loopback client, and stdout/stderr capture of the server's lines.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "database/shared_database.hpp"
#include "http_api/http_server.hpp"
#include "runtime/runtime.hpp"
#include "support/store_fixture.hpp"
#include "support/temp_folder.hpp"

namespace quillark::test {

namespace asio = boost::asio;
using asio::ip::tcp;

// A fresh prompts.db (schema, migrations, seeds) in its own temp folder, removed afterwards.
// `shared()` is the SharedDatabase the server uses; `connect()` opens a second connection to
// the same file, for seeding and for breaking things on purpose.
class TempDatabase {
  public:
    TempDatabase() : secrets_(test_secrets(folder_.path())) {
        db_ = std::make_shared<runtime::AsyncMutex<Database>>(connect());
    }
    ~TempDatabase() { db_.reset(); }
    SharedDatabase shared() const { return db_; }
    Database connect() const {
        auto opened = Database::open(folder_ / "prompts.db", secrets_);
        if (!opened) throw std::runtime_error("open failed: " + opened.error());
        return std::move(opened).value();
    }

  private:
    TempFolder folder_;
    std::shared_ptr<const SecretBox> secrets_;
    SharedDatabase db_;
};

template <class T>
asio::awaitable<std::optional<T>> as_optional(asio::awaitable<T> task) {
    co_return co_await std::move(task);
}

// Runs `task` on the runtime and waits for its value on the calling thread.
template <class T>
T run_sync(asio::any_io_executor executor, asio::awaitable<T> task) {
    // use_future needs a default-constructible value, which Result is not.
    return *asio::co_spawn(executor, as_optional(std::move(task)), asio::use_future).get();
}

inline void run_sync(asio::any_io_executor executor, asio::awaitable<void> task) {
    asio::co_spawn(executor, std::move(task), asio::use_future).get();
}

// A plain blocking loopback client.
class Client {
  public:
    explicit Client(unsigned short port) : socket_(io_) {
        socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    }
    void send(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes)); }
    // Everything until the server closes.
    std::string read_all() {
        std::string out;
        boost::system::error_code error;
        asio::read(socket_, asio::dynamic_buffer(out), error);
        return out;
    }
    tcp::socket& socket() { return socket_; }

  private:
    asio::io_context io_;
    tcp::socket socket_;
};

// Whether the server's end of `client`'s connection has read every byte sent to it so far (its
// receive queue, as the kernel lists it in /proc/net/tcp, is empty; a server end that is gone
// has nothing left to read). Lets a test send a request in pieces that the server is sure to
// read one by one.
inline bool server_has_read(tcp::socket& client) {
    const unsigned server_port = client.remote_endpoint().port();
    const unsigned client_port = client.local_endpoint().port();
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        auto port_of = [](const std::string& address) {
            return std::stoul(address.substr(address.find(':') + 1), nullptr, 16);
        };
        if (port_of(local) != server_port || port_of(remote) != client_port) continue;
        if (std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16) != 0) return false;
    }
    return true;
}

// One request on a fresh connection, the whole reply.
inline std::string exchange(unsigned short port, std::string_view request) {
    Client client(port);
    client.send(request);
    return client.read_all();
}

// Waits until `condition` holds, looking again every few milliseconds. The bound only ends a
// test whose condition never comes true; it is far beyond what a busy machine needs.
template <class Condition>
bool eventually(Condition condition, std::chrono::seconds bound = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A port that was free a moment ago.
inline unsigned short free_port() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

// The real server on a free loopback port over a fresh store, on the application's worker
// count; `start()` runs it, and it is closed after each test.
class ServerFixture : public testing::Test {
  protected:
    void start(ServerLimits limits = {}) {
        auto bound = bind_listener(runtime_.executor(), free_port(), limits);
        ASSERT_TRUE(bound.ok()) << bound.error();
        listener_ = *bound;
        auto [sender, receiver] = runtime::make_oneshot<void>();
        shutdown_.emplace(std::move(sender));
        spawn_http_server(listener_, std::move(receiver), temp_.shared());
    }
    void TearDown() override {
        if (listener_) run_sync(runtime_.executor(), close_listener(listener_));
    }
    unsigned short port() const { return static_cast<unsigned short>(listener_->port); }

    runtime::Runtime runtime_{4};
    TempDatabase temp_;
    std::shared_ptr<HttpListener> listener_;
    std::optional<runtime::OneshotSender<void>> shutdown_;
};

}  // namespace quillark::test
