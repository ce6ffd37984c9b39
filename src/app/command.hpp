#pragma once
// The one function type every asynchronous command is declared with.
#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "common/command_call.hpp"

namespace quillark {

struct AppState;

// The body of one asynchronous command. `name` is the command's own name, for argument errors.
// Commands are declared with this type: `CommandFunction get_prompt_command;`.
using CommandFunction = boost::asio::awaitable<CommandResult>(AppState& app, std::string_view name,
                                                              const Payload& args);
using CommandBody = CommandFunction*;

}  // namespace quillark
