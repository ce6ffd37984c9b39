/*
 * Declares the five local-API commands with one shared signature. Each takes the application state
 * by reference, the command's name and its argument payload, and completes as a coroutine with a
 * CommandResult.
 */
#pragma once
// The five local-API commands as the dispatcher runs them.
#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "app/command.hpp"

namespace quillark {

// Each returns a boost::asio::awaitable, which does nothing until it is co_awaited or spawned on
// an executor; app and args are references and must outlive that run.
boost::asio::awaitable<CommandResult> start_http_server_command(AppState& app,
                                                                std::string_view name,
                                                                const Payload& args);
boost::asio::awaitable<CommandResult> stop_http_server_command(AppState& app, std::string_view name,
                                                               const Payload& args);
boost::asio::awaitable<CommandResult> get_http_server_status_command(AppState& app,
                                                                     std::string_view name,
                                                                     const Payload& args);
boost::asio::awaitable<CommandResult> check_auto_start_server_command(AppState& app,
                                                                      std::string_view name,
                                                                      const Payload& args);
boost::asio::awaitable<CommandResult> update_local_server_settings_command(AppState& app,
                                                                           std::string_view name,
                                                                           const Payload& args);

}  // namespace quillark
