#pragma once
// The server task: a listener bound to 127.0.0.1 and its accept loop, one task per connection.
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/result.hpp"
#include "http_api/connection.hpp"
#include "http_api/connection_registry.hpp"
#include "runtime/oneshot.hpp"

namespace quillark {

// How long the accept loop waits after a failed accept (out of descriptors, say) before it
// tries again.
inline constexpr std::chrono::milliseconds kAcceptRetryDelay{100};

struct ServerLimits {
    ConnectionLimits connection;
    // At most this many connections live at once, so sockets cannot use up the process's file
    // descriptors. A newcomer beyond it takes the place of the oldest connection whose request
    // is not complete yet (never the one admitted last); when there is none, it is closed.
    std::size_t max_live_connections = 256;
};

// A bound listener. The acceptor is only touched on `strand`; connections run elsewhere.
struct HttpListener {
    HttpListener(boost::asio::any_io_executor executor, std::int32_t port, ServerLimits limits);

    boost::asio::any_io_executor executor;  // where connection tasks run
    boost::asio::strand<boost::asio::any_io_executor> strand;
    boost::asio::ip::tcp::acceptor acceptor;
    std::int32_t port;
    ServerLimits limits;
    std::atomic<bool> closed{false};
    std::shared_ptr<ConnectionRegistry> connections;
    std::shared_ptr<ReplyCache> replies = std::make_shared<ReplyCache>();
};

// Binds 127.0.0.1:{port} (never another address) and listens. Ports outside 1 to 65535 fail
// with "invalid port value"; a refused bind fails with the system's message.
Result<std::shared_ptr<HttpListener>> bind_listener(boost::asio::any_io_executor executor,
                                                    std::int32_t port, ServerLimits limits = {});

// Closes the listener and returns once it is closed, so the port is free again. The accept loop
// then ends with "HTTP服务器停止监听".
boost::asio::awaitable<void> close_listener(std::shared_ptr<HttpListener> listener);

// Prints the listening line and accepts until the listener is closed or `shutdown` completes
// (sent or dropped). Runs on the listener's strand.
boost::asio::awaitable<void> run_http_server(std::shared_ptr<HttpListener> listener,
                                             runtime::OneshotReceiver<void> shutdown,
                                             SharedDatabase db);

// Starts run_http_server as a task of its own; nobody waits for it.
void spawn_http_server(std::shared_ptr<HttpListener> listener,
                       runtime::OneshotReceiver<void> shutdown, SharedDatabase db);

}  // namespace quillark
