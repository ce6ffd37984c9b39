#pragma once
// The five local-API commands as the dispatcher runs them.
#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "app/command.hpp"

namespace quillark {

CommandFunction start_http_server_command;
CommandFunction stop_http_server_command;
CommandFunction get_http_server_status_command;
CommandFunction check_auto_start_server_command;
CommandFunction update_local_server_settings_command;

}  // namespace quillark
