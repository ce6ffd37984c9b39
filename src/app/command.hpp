#pragma once
// What every command shares: the arguments as the shell hands them over and the one reply.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quillark {

struct AppState;

// The arguments of one call: a JSON value, or no value when the call carried a raw byte payload.
struct Payload {
    std::optional<nlohmann::json> json;
};

// Ok: the reply value as compact JSON text (records in declared order, "null" for none).
// Error: the rejection text the page receives.
using CommandResult = Result<std::string>;

// Receives exactly one CommandResult per call.
using Reply = std::function<void(CommandResult)>;

// The body of one asynchronous command. `name` is the command's own name, for argument errors.
// Commands are declared with this type: `CommandFunction get_prompt_command;`.
using CommandFunction = boost::asio::awaitable<CommandResult>(AppState& app, std::string_view name,
                                                              const Payload& args);
using CommandBody = CommandFunction*;

}  // namespace quillark
