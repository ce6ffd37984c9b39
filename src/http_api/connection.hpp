#pragma once
// One accepted connection: read one request, route it, write one reply, close.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <memory>

#include "common/result.hpp"
#include "database/shared_database.hpp"
#include "http_api/connection_registry.hpp"
#include "http_api/reply_cache.hpp"

namespace quillark {

// Bounds that keep a slow, idle or hostile peer from tying up the database or the process.
struct ConnectionLimits {
    // The whole request head (request line, headers and the empty line that ends them) is read
    // before anything is judged. A longer head is refused with 431 rather than judged on a part.
    std::size_t max_head_bytes = 16 * 1024;
    // The head must be complete this long after the connection started, however it trickles
    // in; otherwise the connection is closed without a reply.
    std::chrono::milliseconds head_timeout{5000};
    std::chrono::milliseconds write_timeout{10000};
    // After the reply, what the peer still sends is read and dropped for at most this long, so
    // closing with unread bytes never resets the connection before the peer has the reply.
    std::chrono::milliseconds drain_time{500};
};

// Serves one request on `socket` and closes it. Fails with the read's or write's error text
// (a peer whose head is not complete in time: "Connection timed out"); never throws. With a
// `slot`, `socket` must run on a strand: until the head is complete the slot may be told to give
// way, and the connection then ends without a reply and without an error. The database is taken in
// the background (the page's own commands go first) and, with `replies`, a data reply the file has
// not changed since is sent again from there.
boost::asio::awaitable<Result<void>> handle_connection(
    boost::asio::ip::tcp::socket socket, SharedDatabase db, ConnectionLimits limits = {},
    std::shared_ptr<ConnectionSlot> slot = nullptr, std::shared_ptr<ReplyCache> replies = nullptr);

// handle_connection, logging its failure as "处理客户端连接错误: {e}".
boost::asio::awaitable<void> connection_task(boost::asio::ip::tcp::socket socket, SharedDatabase db,
                                             ConnectionLimits limits,
                                             std::shared_ptr<ConnectionSlot> slot = nullptr,
                                             std::shared_ptr<ReplyCache> replies = nullptr);

}  // namespace quillark
