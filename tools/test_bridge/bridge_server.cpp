#include "test_bridge/bridge_server.hpp"

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fstream>
#include <iostream>
#include <iterator>

#include "app/dispatcher.hpp"
#include "json/json_reader.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "shell/access_grants.hpp"
#include "shell/asset_reply.hpp"
#include "shell/bridge_message.hpp"
#include "shell/reply_guard.hpp"
#include "test_bridge/http_exchange.hpp"
#include "test_bridge/static_files.hpp"

namespace quillark::bridge {

namespace asio = boost::asio;
using asio::ip::tcp;

struct BridgeServer::Shared {
    AppCore* core;
    std::optional<std::filesystem::path> assets;
    tcp::acceptor acceptor;
    std::string own_origin;  // "http://127.0.0.1:{port}", the origin of the pages it serves
};

namespace {

HttpReply json_reply(int status, const CommandResult& result) {
    return HttpReply{status, "application/json", reply_envelope(result), {}};
}

HttpReply text_reply(int status, std::string text) {
    return HttpReply{status, "text/plain; charset=utf-8", std::move(text), {}};
}

// Runs one command and waits for its one reply, as the page's invoke would. The body is the
// message the window's page posts, read (and its arguments moved on) by the window's own reader.
asio::awaitable<HttpReply> invoke(AppState& app, const HttpRequest& request) {
    Result<BridgeMessage> message = parse_bridge_message(request.body);
    if (!message) {
        // Arguments nested too deep are the call's rejection, as the page would see it.
        if (json::is_recursion_limit_text(message.error())) {
            co_return json_reply(200, make_error(message.error()));
        }
        co_return json_reply(400,
                             make_error("bad request: expected {\"cmd\": name, \"args\": {}}"));
    }
    const std::string name = message->cmd;

    auto [sender, receiver] = runtime::make_oneshot<CommandResult>();
    auto shared_sender = std::make_shared<runtime::OneshotSender<CommandResult>>(std::move(sender));
    Reply reply = guarded_reply(
        name, [shared_sender](CommandResult result) { shared_sender->send(std::move(result)); });
    if (!invoke_handler(app, name, std::move(message->payload), reply)) {
        co_return json_reply(200, make_error(not_found_text(name)));
    }
    std::optional<CommandResult> result = co_await receiver.receive();
    if (!result) co_return json_reply(500, make_error("command " + name + " never replied"));
    co_return json_reply(200, *result);
}

// A file of the front-end folder, answered as the window answers the same file from its table.
HttpReply serve_asset(const std::optional<std::filesystem::path>& assets,
                      const HttpRequest& request) {
    if (!assets) return text_reply(404, "no assets folder");
    std::optional<std::string> bytes;
    std::string path = "/";
    if (auto file = resolve_asset(*assets, request.target)) {
        std::ifstream in(*file, std::ios::binary);
        bytes.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        path = file->generic_string();
    }
    AssetReply asset = asset_reply(path, std::move(bytes));
    return HttpReply{asset.status, std::string(asset.content_type), std::move(asset.body),
                     std::move(asset.headers)};
}

asio::awaitable<HttpReply> answer(BridgeServer::Shared& shared, const HttpRequest& request) {
    // Any page open in a browser while the bridge runs can send it requests, and a plain-text
    // POST goes out without asking first: only the bridge's own pages, and clients that are
    // no page at all (they send no Origin), are served. A browser sends one Origin; with two,
    // the one checked here might not be the one another reader would take.
    if (auto origin = request.headers.find("origin");
        request.repeated_headers.contains("origin") ||
        (origin != request.headers.end() && origin->second != shared.own_origin)) {
        co_return text_reply(403, "requests from another origin are refused");
    }
    if (request.target == "/invoke" || request.target.rfind("/invoke?", 0) == 0) {
        if (request.method != "POST") {
            co_return text_reply(405, "POST only");
        }
        // Sent as JSON, a call from another page makes the browser ask first (a preflight,
        // which the bridge never grants).
        if (!is_json_content_type(request)) {
            co_return text_reply(415, "the call must be sent as application/json");
        }
        co_return co_await invoke(shared.core->state, request);
    }
    if (request.method != "GET" && request.method != "HEAD") {
        co_return text_reply(405, "GET only");
    }
    co_return serve_asset(shared.assets, request);
}

asio::awaitable<void> serve_connection(std::shared_ptr<BridgeServer::Shared> shared,
                                       tcp::socket socket) {
    std::string buffer;
    HttpReply reply = text_reply(400, "bad request");
    std::size_t head_end = co_await asio::async_read_until(
        socket, asio::dynamic_buffer(buffer, kMaxHeaderBytes), "\r\n\r\n", asio::use_awaitable);
    auto request = parse_request_head(std::string_view(buffer).substr(0, head_end - 2));
    std::optional<std::size_t> length = request ? body_length(*request) : std::nullopt;
    if (request && length) {
        std::string rest = buffer.substr(head_end);
        if (rest.size() < *length) {
            std::size_t have = rest.size();
            rest.resize(*length);
            co_await asio::async_read(socket, asio::buffer(rest.data() + have, *length - have),
                                      asio::use_awaitable);
        }
        rest.resize(*length);
        request->body = std::move(rest);
        reply = co_await answer(*shared, *request);
        if (request->method == "HEAD") reply.body.clear();
    }
    const std::string head = serialize_reply_head(reply);
    const std::array<asio::const_buffer, 2> bytes{asio::buffer(head), asio::buffer(reply.body)};
    co_await asio::async_write(socket, bytes, asio::use_awaitable);
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
}

asio::awaitable<void> accept_loop(std::shared_ptr<BridgeServer::Shared> shared) {
    for (;;) {
        boost::system::error_code error;
        tcp::socket socket = co_await shared->acceptor.async_accept(
            asio::redirect_error(asio::use_awaitable, error));
        if (error == asio::error::operation_aborted || !shared->acceptor.is_open()) co_return;
        if (error) continue;
        runtime::spawn(shared->core->state.executor, serve_connection(shared, std::move(socket)));
    }
}

}  // namespace

Result<std::unique_ptr<BridgeServer>> BridgeServer::start(AppCore& core, BridgeOptions options) {
    auto shared = std::make_shared<Shared>(
        Shared{&core, std::move(options.assets), tcp::acceptor(core.state.executor), {}});
    boost::system::error_code error;
    const tcp::endpoint wanted(asio::ip::make_address_v4("127.0.0.1"), options.port);
    shared->acceptor.open(wanted.protocol(), error);
    if (!error) shared->acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) shared->acceptor.bind(wanted, error);
    if (!error) shared->acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        return make_error("cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " +
                          error.message());
    tcp::endpoint bound = shared->acceptor.local_endpoint(error);
    shared->own_origin = "http://127.0.0.1:" + std::to_string(bound.port());
    runtime::spawn(core.state.executor, accept_loop(shared));
    return std::unique_ptr<BridgeServer>(new BridgeServer(std::move(shared), bound));
}

void BridgeServer::stop() {
    asio::post(shared_->acceptor.get_executor(), [shared = shared_] {
        boost::system::error_code ignored;
        shared->acceptor.close(ignored);
    });
}

BridgeServer::~BridgeServer() {
    stop();
}

}  // namespace quillark::bridge
