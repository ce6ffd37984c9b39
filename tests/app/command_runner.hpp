#pragma once
// Runs one command body to its end on a private io_context, as the dispatcher would.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/app_state.hpp"
#include "app/command.hpp"

namespace quillark::test {

template <class Body>
CommandResult run_command(Body body, AppState& app, std::string_view name,
                          const nlohmann::json& args) {
    boost::asio::io_context io;
    app.executor = io.get_executor();
    Payload payload{args};
    std::optional<CommandResult> result;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            result.emplace(co_await body(app, name, payload));
        },
        boost::asio::detached);
    io.run();
    return std::move(*result);
}

}  // namespace quillark::test
