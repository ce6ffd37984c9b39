/*
 * Turns the local HTTP API's controls into commands. Start, stop, status and the auto-start check
 * act on the shared server state in app.server through the http_api functions, and start and
 * auto-start also get the executor and the database handle. The settings update instead goes
 * through the database write path with the three values it reads.
 */
#include "app/server_commands.hpp"

#include "app/app_state.hpp"
#include "app/args.hpp"
#include "app/with_database.hpp"
#include "http_api/server_control.hpp"

namespace quillark {

boost::asio::awaitable<CommandResult> start_http_server_command(AppState& app,
                                                                std::string_view name,
                                                                const Payload& args) {
    // The port is read as a 32-bit integer and passed on unchecked; any range check is left to
    // start_http_server.
    auto port = read_arg<std::int32_t>(name, args, "port");
    if (!port) co_return make_error(port.error());
    co_return reply_null(co_await start_http_server(app.executor, app.server, app.db, *port));
}

boost::asio::awaitable<CommandResult> stop_http_server_command(AppState& app, std::string_view,
                                                               const Payload&) {
    co_await stop_http_server(app.server);
    // A default-built Result<void> succeeds, so the reply is "null" whenever stop_http_server
    // returns; only a throw gives a rejection.
    co_return reply_null({});
}

boost::asio::awaitable<CommandResult> get_http_server_status_command(AppState& app,
                                                                     std::string_view,
                                                                     const Payload&) {
    std::string out;
    // The status read has no failure branch: whatever pair it returns is written as the reply.
    write_json(out, co_await get_http_server_status(app.server));  // [running, port]
    co_return out;
}

boost::asio::awaitable<CommandResult> check_auto_start_server_command(AppState& app,
                                                                      std::string_view,
                                                                      const Payload&) {
    // The auto-start decision is made by check_auto_start_server from the database it is given;
    // this only turns its outcome into "null" or the failure's text.
    co_return reply_null(co_await check_auto_start_server(app.executor, app.server, app.db));
}

boost::asio::awaitable<CommandResult> update_local_server_settings_command(AppState& app,
                                                                           std::string_view name,
                                                                           const Payload& args) {
    // All three arguments are required and read in this order, so the first bad one is the reply
    // and nothing is written.
    auto port = read_arg<std::int32_t>(name, args, "port");
    if (!port) co_return make_error(port.error());
    auto auto_start = read_arg<bool>(name, args, "autoStart");
    if (!auto_start) co_return make_error(auto_start.error());
    auto enabled = read_arg<bool>(name, args, "enabled");
    if (!enabled) co_return make_error(enabled.error());
    // Only the database is passed here, not app.server.
    co_return reply_null(co_await with_database_for_write(app, [&](Database& db) {
        return update_local_server_settings(db, *port, *auto_start, *enabled);
    }));
}

}  // namespace quillark
