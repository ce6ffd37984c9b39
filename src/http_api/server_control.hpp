#pragma once
// What the five server commands do, with their arguments already read. The command bodies
// (app/server_commands.hpp) only read the JSON arguments and call these.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/result.hpp"
#include "database/shared_database.hpp"
#include "http_api/http_server.hpp"
#include "http_api/server_state.hpp"

namespace quillark {

// Binds before it replies: a port that cannot be bound fails the start with
// "HTTP服务器错误: {e}" and the state stays stopped. Fails with "HTTP服务器已经在运行" when
// started.
boost::asio::awaitable<Result<void>> start_http_server(boost::asio::any_io_executor executor,
                                                       SharedServerState server, SharedDatabase db,
                                                       std::int32_t port, ServerLimits limits = {});

// Marks the state stopped, signals the server and closes its listener before returning.
boost::asio::awaitable<void> stop_http_server(SharedServerState server);

// [running, port].
boost::asio::awaitable<std::pair<bool, std::int32_t>> get_http_server_status(
    SharedServerState server);

// Stores the three settings; the caller holds the database mutex, taken as for a write.
Result<void> update_local_server_settings(Database& db, std::int32_t port, bool auto_start,
                                          bool enabled);

// Starts the server on the stored port when local_server_auto_start and local_server_enabled
// both hold exactly "true" and it is not running. A failed bind fails the call with
// "自动启动HTTP服务器错误: {e}".
boost::asio::awaitable<Result<void>> check_auto_start_server(boost::asio::any_io_executor executor,
                                                             SharedServerState server,
                                                             SharedDatabase db,
                                                             ServerLimits limits = {});

// The stored port as check_auto_start_server reads it: an optional sign and digits within the
// 32-bit range, else kDefaultLocalServerPort.
std::int32_t stored_port_or_default(const std::string& text);

}  // namespace quillark
