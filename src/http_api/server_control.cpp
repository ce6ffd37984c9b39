#include "http_api/server_control.hpp"

#include <limits>
#include <optional>

#include "common/console.hpp"
#include "common/decimal.hpp"
#include "database/known_settings.hpp"
#include "http_api/request_text.hpp"

namespace quillark {
namespace {

namespace asio = boost::asio;

// The caller holds the write lock and has seen `running` false. Binds, and on success records
// the start and hands back what the server task needs.
struct Started {
    std::shared_ptr<HttpListener> listener;
    runtime::OneshotReceiver<void> shutdown;
};

Result<Started> bind_and_record(HttpServerState& state, asio::any_io_executor executor,
                                std::int32_t port, const ServerLimits& limits) {
    auto [sender, receiver] = runtime::make_oneshot<void>();
    auto listener = bind_listener(std::move(executor), port, limits);
    if (!listener) return make_error(listener.error());
    state.running = true;
    state.port = port;
    state.shutdown_sender = std::move(sender);
    state.listener = *listener;
    return Started{*listener, std::move(receiver)};
}

// After the bind, with the state lock released: a failed bind is reported under
// `failure_prefix`; a bound listener gets its server task and `started_line` is printed.
Result<void> serve(Result<Started> started, SharedDatabase db, std::string_view failure_prefix,
                   std::string_view started_line) {
    if (!started) {
        std::string text = std::string(failure_prefix) + started.error();
        print_error_line(text);
        return make_error(std::move(text));
    }
    spawn_http_server(std::move(started->listener), std::move(started->shutdown), std::move(db));
    print_line(started_line);
    return {};
}

std::string flag_text(bool value) {
    return value ? "true" : "false";
}

bool stored_flag(const std::optional<Setting>& setting) {
    return setting && setting->value == "true";
}

}  // namespace

std::int32_t stored_port_or_default(const std::string& text) {
    const auto value = parse_i64(text);
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max()) {
        return kDefaultLocalServerPort;
    }
    return static_cast<std::int32_t>(*value);
}

asio::awaitable<Result<void>> start_http_server(asio::any_io_executor executor,
                                                SharedServerState server, SharedDatabase db,
                                                std::int32_t port, ServerLimits limits) {
    auto state = co_await server->write();
    if (state->running) co_return make_error("HTTP服务器已经在运行");
    // Binding is a few quick system calls; doing it under the write lock keeps the decision to
    // start and its outcome one step, so a failed bind never leaves the state "running".
    auto started = bind_and_record(*state, std::move(executor), port, limits);
    state.release();
    co_return serve(std::move(started), std::move(db),
                    "HTTP服务器错误: ", "HTTP服务器已启动，端口: " + std::to_string(port));
}

asio::awaitable<void> stop_http_server(SharedServerState server) {
    auto state = co_await server->write();
    state->running = false;
    if (auto sender = std::exchange(state->shutdown_sender, std::nullopt)) sender->send();
    if (auto listener = std::exchange(state->listener, nullptr)) {
        co_await close_listener(std::move(listener));
    }
    print_line("HTTP服务器已停止");
}

asio::awaitable<std::pair<bool, std::int32_t>> get_http_server_status(SharedServerState server) {
    auto state = co_await server->read();
    co_return std::pair{state->running, state->port};
}

Result<void> update_local_server_settings(Database& db, std::int32_t port, bool auto_start,
                                          bool enabled) {
    if (auto r = db.update_setting(kLocalServerPortSetting, std::to_string(port)); !r) {
        return make_error("保存端口设置失败: " + r.error());
    }
    if (auto r = db.update_setting(kLocalServerAutoStartSetting, flag_text(auto_start)); !r) {
        return make_error("保存自动启动设置失败: " + r.error());
    }
    if (auto r = db.update_setting(kLocalServerEnabledSetting, flag_text(enabled)); !r) {
        return make_error("保存启用设置失败: " + r.error());
    }
    print_line("本地服务器设置已更新: 端口=" + std::to_string(port) +
               ", 自动启动=" + flag_text(auto_start) + ", 启用=" + flag_text(enabled));
    return {};
}

asio::awaitable<Result<void>> check_auto_start_server(asio::any_io_executor executor,
                                                      SharedServerState server, SharedDatabase db,
                                                      ServerLimits limits) {
    bool auto_start = false;
    bool enabled = false;
    std::int32_t port = kDefaultLocalServerPort;
    {
        auto guard = co_await db->lock();
        auto auto_start_row = guard->get_setting(kLocalServerAutoStartSetting);
        if (!auto_start_row)
            co_return make_error("获取自动启动设置失败: " + auto_start_row.error());
        auto enabled_row = guard->get_setting(kLocalServerEnabledSetting);
        if (!enabled_row) co_return make_error("获取启用设置失败: " + enabled_row.error());
        auto port_row = guard->get_setting(kLocalServerPortSetting);
        if (!port_row) co_return make_error("获取端口设置失败: " + port_row.error());
        auto_start = stored_flag(*auto_start_row);
        enabled = stored_flag(*enabled_row);
        if (*port_row) port = stored_port_or_default((*port_row)->value);
    }
    // The database mutex is released here: no task ever holds it together with the state lock.
    if (!auto_start || !enabled) co_return Result<void>{};
    {
        auto state = co_await server->read();
        if (state->running) co_return Result<void>{};
    }
    auto state = co_await server->write();
    // A start may have come in between the two locks; the decision is made under this one.
    if (state->running) co_return Result<void>{};
    auto started = bind_and_record(*state, std::move(executor), port, limits);
    state.release();
    co_return serve(std::move(started), std::move(db), "自动启动HTTP服务器错误: ",
                    "HTTP服务器已自动启动，端口: " + std::to_string(port));
}

}  // namespace quillark
