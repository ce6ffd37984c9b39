#include "http_api/connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "common/console.hpp"
#include "http_api/data_replies.hpp"
#include "http_api/replies.hpp"
#include "http_api/request_text.hpp"
#include "http_api/routes.hpp"
#include "http_api/utf8_text.hpp"

namespace quillark {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// Bytes that are already there are taken at once: a timer, and a trip through the scheduler,
// are only worth it when the read has to wait. Needs the socket in non-blocking mode.
bool read_ready(tcp::socket& socket, asio::mutable_buffer buffer, error_code& error,
                std::size_t& count) {
    count = socket.read_some(buffer, error);
    return error != asio::error::would_block && error != asio::error::try_again;
}

// One read_some that gives up after `limit` with asio::error::timed_out.
asio::awaitable<std::pair<error_code, std::size_t>> read_some_within(tcp::socket& socket,
                                                                     asio::mutable_buffer buffer,
                                                                     Clock::duration limit) {
    error_code ready_error;
    std::size_t ready_count = 0;
    if (read_ready(socket, buffer, ready_error, ready_count)) {
        co_return std::pair{ready_error, ready_count};
    }
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto outcome =
        co_await (socket.async_read_some(buffer, kNoThrow) || timer.async_wait(kNoThrow));
    if (outcome.index() == 1) co_return std::pair{error_code(asio::error::timed_out), 0};
    auto [error, count] = std::get<0>(outcome);
    co_return std::pair{error, count};
}

// What the reading of a request came to.
struct RequestHead {
    enum class Ending {
        complete,  // `head` is the whole head; judge it
        too_long,  // no end within the head limit: refused without looking at it
        nothing,   // the peer closed without sending
        gave_way,  // told to give way at the cap
        failed,    // `error`: the read failed, or the head did not arrive in time
    };
    Ending ending = Ending::nothing;
    // Through the empty line that ends the head, or everything the peer sent before it closed
    // its side (no more can come, so that is the whole head).
    std::string head;
    bool bytes_after_head = false;  // a body, or part of one, came with the head
    error_code error;
};

// Reads until the head is complete: its ending empty line has arrived or the peer has closed
// its side. The head's bytes may arrive in any number of pieces; the limit on its size and the
// deadline for the whole of it bound what a peer can hold. A connection told to give way stops
// waiting (its socket is closed under its read, or the flag is seen before the next wait).
asio::awaitable<RequestHead> read_head(tcp::socket& socket, const ConnectionLimits& limits,
                                       ConnectionSlot* slot) {
    using Ending = RequestHead::Ending;
    auto given_way = [slot] { return slot != nullptr && slot->evicted(); };
    RequestHead request;
    std::string buffer(limits.max_head_bytes, '\0');
    std::size_t filled = 0;
    std::size_t line_start = 0;
    const auto deadline = Clock::now() + limits.head_timeout;
    while (true) {
        if (given_way()) {
            request.ending = Ending::gave_way;
            co_return request;
        }
        const auto left = deadline - Clock::now();
        auto [error, count] =
            left <= Clock::duration::zero()
                ? std::pair{error_code(asio::error::timed_out), std::size_t{0}}
                : co_await read_some_within(
                      socket, asio::buffer(buffer.data() + filled, buffer.size() - filled), left);
        if (error == asio::error::eof && filled > 0) {
            buffer.resize(filled);
            request.head = std::move(buffer);
            request.ending = Ending::complete;
            co_return request;
        }
        if (error) {
            if (given_way()) {
                request.ending = Ending::gave_way;
            } else if (error != asio::error::eof) {
                request.ending = Ending::failed;
                request.error = error;
            }
            co_return request;
        }
        filled += count;
        const std::size_t end = find_head_end(std::string_view(buffer.data(), filled), line_start);
        if (end != std::string_view::npos) {
            request.bytes_after_head = filled > end;
            buffer.resize(end);
            request.head = std::move(buffer);
            request.ending = Ending::complete;
            co_return request;
        }
        if (filled == buffer.size()) {
            request.ending = Ending::too_long;
            co_return request;
        }
    }
}

// Lets the slot stop the read while it runs, however the read ends.
class ReadPhase {
  public:
    ReadPhase(ConnectionSlot* slot, tcp::socket& socket) : slot_(slot) {
        if (slot_ != nullptr) slot_->reading(&socket);
    }
    ~ReadPhase() {
        if (slot_ != nullptr) slot_->reading(nullptr);
    }
    ReadPhase(const ReadPhase&) = delete;
    ReadPhase& operator=(const ReadPhase&) = delete;

  private:
    ConnectionSlot* slot_;
};

asio::awaitable<error_code> write_within(tcp::socket& socket, const std::string& reply,
                                         Clock::duration limit) {
    // A reply that fits the socket's send buffer, the usual case, leaves in one call with no
    // timer; only what is left waits, within the limit.
    error_code error;
    const std::size_t sent = socket.write_some(asio::buffer(reply), error);
    if (error && error != asio::error::would_block && error != asio::error::try_again) {
        co_return error;
    }
    if (!error && sent == reply.size()) co_return error_code();
    const std::size_t done = error ? 0 : sent;
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto outcome = co_await (asio::async_write(socket, asio::buffer(reply) + done, kNoThrow) ||
                             timer.async_wait(kNoThrow));
    if (outcome.index() == 1) co_return error_code(asio::error::timed_out);
    co_return std::get<0>(std::get<0>(outcome));
}

// Shuts down sending, then reads and drops what the peer still sends until it closes or the
// drain time is up, then closes. Closing with unread bytes would send a reset, which can make
// the peer discard the reply it has not read yet.
asio::awaitable<void> close_gracefully(tcp::socket& socket, const ConnectionLimits& limits) {
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    const auto deadline = Clock::now() + limits.drain_time;
    char sink[4096];
    while (true) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) break;
        auto [error, count] = co_await read_some_within(socket, asio::buffer(sink), left);
        if (error) break;
    }
    socket.close(ignored);
}

const ReplyCache::Reply& welcome_reply() {
    static const ReplyCache::Reply reply =
        std::make_shared<const std::string>(json_response(welcome_document()));
    return reply;
}

ReplyCache::Reply refusal(std::uint16_t status, std::string_view message) {
    return std::make_shared<const std::string>(error_response(status, message));
}

// A data route's reply. The lock is held for the change check and, when nothing kept answers,
// the reads; the reply bytes are built after it is released.
asio::awaitable<ReplyCache::Reply> data_reply(runtime::AsyncMutex<Database>& db,
                                              const RoutedRequest& routed, ReplyCache* replies) {
    auto guard = co_await db.lock_in_background();
    std::optional<DataVersion> version;
    if (replies != nullptr) {
        // A failed check (the file busy beyond the timeout, say) only means nothing is reused:
        // the reads below then meet the same condition and answer as they always have.
        if (auto checked = guard->data_version()) {
            version = *checked;
            if (auto kept = replies->find(*version, routed)) co_return kept;
        }
    }
    RouteData data = read_route_data(*guard, routed);
    guard.release();
    // Yields once, behind the connection that was just handed the lock (its resumption was
    // queued first): this awake thread can then start it at once instead of leaving the lock
    // idle until another worker wakes up, and the rest of this reply follows.
    co_await asio::defer(co_await asio::this_coro::executor, asio::use_awaitable);
    // Only records are kept; a finished reply here is an error, which the next request should
    // meet afresh.
    const bool keep = version.has_value() && !std::holds_alternative<std::string>(data);
    auto reply = std::make_shared<const std::string>(render_route_data(std::move(data)));
    if (keep) replies->store(*version, routed, reply);
    co_return reply;
}

}  // namespace

asio::awaitable<Result<void>> handle_connection(tcp::socket socket, SharedDatabase db,
                                                ConnectionLimits limits,
                                                std::shared_ptr<ConnectionSlot> slot,
                                                std::shared_ptr<ReplyCache> replies) {
    // Reads and writes try the socket first and wait only when it has nothing for them.
    error_code failed;
    socket.non_blocking(true, failed);
    if (failed) {
        error_code ignored;
        socket.close(ignored);
        co_return make_error(failed.message());
    }
    RequestHead request;
    {
        ReadPhase read_phase(slot.get(), socket);
        request = co_await read_head(socket, limits, slot.get());
    }
    using Ending = RequestHead::Ending;
    const bool answered = request.ending == Ending::complete || request.ending == Ending::too_long;
    // Once the request is complete the slot can no longer be told to give way, so this answer
    // is final: a connection that gave way before leaves quietly, whatever it had sent.
    if (request.ending == Ending::gave_way ||
        (answered && slot != nullptr && !slot->request_complete())) {
        error_code ignored;
        socket.close(ignored);
        co_return Result<void>{};
    }
    if (!answered) {
        error_code ignored;
        socket.close(ignored);
        if (request.ending == Ending::failed) co_return make_error(request.error.message());
        co_return Result<void>{};
    }

    ReplyCache::Reply reply;
    if (request.ending == Ending::too_long) {
        reply = refusal(431, "Request Header Fields Too Large");
    } else {
        const RoutedRequest routed = route_request(decode_utf8_lossy(request.head));
        switch (routed.route) {
            case ApiRoute::bad_request:
                reply = refusal(400, "Bad Request");
                break;
            case ApiRoute::forbidden:
                reply = refusal(403, "Forbidden");
                break;
            case ApiRoute::not_found:
                reply = refusal(404, "Not Found");
                break;
            case ApiRoute::welcome:
                reply = welcome_reply();
                break;
            default:
                reply = co_await data_reply(*db, routed, replies.get());
        }
    }

    const error_code written = co_await write_within(socket, *reply, limits.write_timeout);
    if (written) {
        error_code ignored;
        socket.close(ignored);
        co_return make_error(written.message());
    }
    // Closing with unread bytes would reset the connection; only then is it worth lingering.
    error_code unknown;
    if (request.ending == Ending::too_long || request.bytes_after_head ||
        head_announces_body(request.head) || socket.available(unknown) > 0 || unknown) {
        co_await close_gracefully(socket, limits);
    } else {
        error_code ignored;
        socket.close(ignored);
    }
    co_return Result<void>{};
}

asio::awaitable<void> connection_task(tcp::socket socket, SharedDatabase db,
                                      ConnectionLimits limits, std::shared_ptr<ConnectionSlot> slot,
                                      std::shared_ptr<ReplyCache> replies) {
    std::string failure;
    try {
        Result<void> served = co_await handle_connection(std::move(socket), std::move(db), limits,
                                                         std::move(slot), std::move(replies));
        if (!served) failure = served.error();
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }
    if (!failure.empty()) print_error_line("处理客户端连接错误: " + failure);
}

}  // namespace quillark
