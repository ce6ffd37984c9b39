#pragma once
// The one function type every asynchronous command is declared with, and its replies.
#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "common/command_call.hpp"
#include "common/result.hpp"
#include "json/json_writer.hpp"

namespace quillark {

struct AppState;

// The body of one asynchronous command. `name` is the command's own name, for argument errors.
// Commands are declared with this type: `CommandFunction get_prompt_command;`.
using CommandFunction = boost::asio::awaitable<CommandResult>(AppState& app, std::string_view name,
                                                              const Payload& args);
using CommandBody = CommandFunction*;

// A result as a reply: the value written by its write_json, or the failure's text unchanged.
template <class T>
CommandResult reply_value(const Result<T>& result) {
    if (!result) return make_error(result.error());
    std::string out;
    write_json(out, *result);
    return out;
}

// A result already written as its JSON text (a list written straight from the rows).
inline CommandResult reply_text(Result<std::string> result) {
    if (!result) return make_error(result.error());
    return std::move(result).value();
}

// A result without a value: "null", or the failure's text unchanged.
inline CommandResult reply_null(const Result<void>& result) {
    if (!result) return make_error(result.error());
    return std::string("null");
}

}  // namespace quillark
