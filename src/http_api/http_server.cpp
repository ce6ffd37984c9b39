#include "http_api/http_server.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <string>

#include "common/console.hpp"
#include "http_api/request_text.hpp"
#include "runtime/runtime.hpp"

namespace quillark {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

void close_on_strand(HttpListener& listener) {
    listener.closed = true;
    error_code ignored;
    listener.acceptor.close(ignored);
}

asio::awaitable<void> close_on_strand_task(std::shared_ptr<HttpListener> listener) {
    close_on_strand(*listener);
    co_return;
}

// Whether a just-accepted connection's request is already decided: its whole head (or more than
// a head may hold) is waiting. A client that sends its request at once is then complete from the
// start, so a flood of newcomers at the cap cannot push it out before its task has read it.
bool request_already_in(tcp::socket& socket, std::size_t head_limit) {
    thread_local std::string peeked;
    peeked.resize(head_limit);
    error_code error;
    socket.non_blocking(true, error);
    if (error) return false;
    const std::size_t count =
        socket.receive(asio::buffer(peeked), tcp::socket::message_peek, error);
    if (error || count == 0) return false;
    std::size_t line_start = 0;
    return count == head_limit || find_head_end(std::string_view(peeked.data(), count),
                                                line_start) != std::string_view::npos;
}

// Starts the connection's task, or closes it at once when there is no place for it.
void admit(const std::shared_ptr<HttpListener>& listener, tcp::socket socket,
           const SharedDatabase& db) {
    const bool complete = request_already_in(socket, listener->limits.connection.max_head_bytes);
    auto slot = listener->connections->admit(socket.get_executor(), complete);
    if (!slot) {
        error_code ignored;
        socket.close(ignored);
        return;
    }
    // Posted as new work rather than spawned from here, where it would be queued as this
    // thread's continuation: the connection then starts on whichever worker is free instead of
    // waiting behind the accept loop.
    asio::post(listener->executor,
               [socket = std::move(socket), db, slot = std::move(slot),
                limits = listener->limits.connection, replies = listener->replies]() mutable {
                   auto connection_executor = socket.get_executor();
                   runtime::spawn(connection_executor,
                                  connection_task(std::move(socket), std::move(db), limits,
                                                  std::move(slot), std::move(replies)));
               });
}

// A connection already waiting in the backlog, without blocking; nothing when there is none or
// the accept fails (the next asynchronous accept then meets and reports the failure itself).
std::optional<tcp::socket> accept_waiting(HttpListener& listener) {
    const int fd = ::accept4(listener.acceptor.native_handle(), nullptr, nullptr, 0);
    if (fd < 0) return std::nullopt;
    tcp::socket socket(asio::make_strand(listener.executor));
    error_code error;
    socket.assign(tcp::v4(), fd, error);
    if (error) {
        ::close(fd);
        return std::nullopt;
    }
    return socket;
}

// The shutdown channel and the stop command's direct close lead to the same place: a closed
// listener, which ends the pending accept.
asio::awaitable<void> watch_shutdown(std::shared_ptr<HttpListener> listener,
                                     runtime::OneshotReceiver<void> shutdown) {
    co_await shutdown.receive();
    co_await close_listener(std::move(listener));
}

}  // namespace

HttpListener::HttpListener(asio::any_io_executor ex, std::int32_t p, ServerLimits l)
    : executor(ex),
      strand(asio::make_strand(ex)),
      acceptor(strand),
      port(p),
      limits(l),
      connections(std::make_shared<ConnectionRegistry>(l.max_live_connections)) {}

Result<std::shared_ptr<HttpListener>> bind_listener(asio::any_io_executor executor,
                                                    std::int32_t port, ServerLimits limits) {
    if (port < 1 || port > 65535) return make_error("invalid port value");
    auto listener = std::make_shared<HttpListener>(executor, port, limits);
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(),
                                 static_cast<unsigned short>(port));
    error_code error;
    listener->acceptor.open(endpoint.protocol(), error);
    // SO_REUSEADDR lets a restart bind while old connections linger in TIME_WAIT; it does not
    // let two listeners share the port (that would be SO_REUSEPORT, never set).
    if (!error) listener->acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) listener->acceptor.bind(endpoint, error);
    if (!error) listener->acceptor.listen(asio::socket_base::max_listen_connections, error);
    // The accept loop also takes waiting connections directly, which must never block it.
    if (!error) listener->acceptor.non_blocking(true, error);
    if (error) {
        error_code ignored;
        listener->acceptor.close(ignored);
        return make_error(error.message());
    }
    return listener;
}

asio::awaitable<void> close_listener(std::shared_ptr<HttpListener> listener) {
    auto strand = listener->strand;
    // A named coroutine rather than a capturing lambda: GCC 12 can destroy a lambda temporary
    // inside a co_await expression before the spawned coroutine has finished with it.
    co_await asio::co_spawn(strand, close_on_strand_task(std::move(listener)), asio::use_awaitable);
}

asio::awaitable<void> run_http_server(std::shared_ptr<HttpListener> listener,
                                      runtime::OneshotReceiver<void> shutdown, SharedDatabase db) {
    print_line("HTTP服务器监听在端口 " + std::to_string(listener->port));
    runtime::spawn(listener->strand, watch_shutdown(listener, std::move(shutdown)));
    asio::steady_timer retry(listener->strand);
    while (true) {
        auto [error, socket] = co_await listener->acceptor.async_accept(
            asio::make_strand(listener->executor), asio::as_tuple(asio::use_awaitable));
        if (listener->closed) {
            error_code ignored;
            socket.close(ignored);
            print_line("HTTP服务器停止监听");
            co_return;
        }
        if (error) {
            print_error_line("接受连接错误: " + error.message());
            retry.expires_after(kAcceptRetryDelay);
            co_await retry.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        admit(listener, std::move(socket), db);
        // Connections that queued up meanwhile are taken now: one trip through the scheduler per
        // connection would leave the accept loop behind the connections it started.
        while (!listener->closed) {
            auto more = accept_waiting(*listener);
            if (!more) break;
            admit(listener, std::move(*more), db);
        }
    }
}

void spawn_http_server(std::shared_ptr<HttpListener> listener,
                       runtime::OneshotReceiver<void> shutdown, SharedDatabase db) {
    auto strand = listener->strand;
    runtime::spawn(strand,
                   run_http_server(std::move(listener), std::move(shutdown), std::move(db)));
}

}  // namespace quillark
