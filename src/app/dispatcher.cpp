#include "app/dispatcher.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "app/args.hpp"
#include "app/command_table.hpp"
#include "json/json_writer.hpp"
#include "runtime/runtime.hpp"

namespace quillark {

namespace {

// One call as a task: the body's outcome, or a rejection when the body throws, goes back
// exactly once. Locks the body held are released by their guards while the exception unwinds.
boost::asio::awaitable<void> run_command(AppState& app, CommandBody body, std::string name,
                                         Payload payload, Reply reply) {
    std::optional<CommandResult> outcome;
    try {
        outcome.emplace(co_await body(app, name, payload));
    } catch (const std::exception& e) {
        outcome.emplace(make_error("command " + name + " failed: " + e.what()));
    } catch (...) {
        outcome.emplace(make_error("command " + name + " failed"));
    }
    reply(std::move(*outcome));
}

}  // namespace

void start_command(AppState& app, CommandBody body, std::string name, Payload payload,
                   Reply reply) {
    runtime::spawn(app.executor,
                   run_command(app, body, std::move(name), std::move(payload), std::move(reply)));
}

CommandResult greet(const Payload& payload) {
    auto name = read_arg<std::string>("greet", payload, "name");
    if (!name) return make_error(name.error());
    std::string out;
    write_json(out, "Hello, " + *name + "! Welcome to Quillark!");
    return out;
}

bool invoke_handler(AppState& app, std::string name, Payload payload, Reply reply) {
    if (name == "greet") {
        reply(greet(payload));
        return true;
    }
    CommandBody body = find_command(name);
    if (!body) return false;
    start_command(app, body, std::move(name), std::move(payload), std::move(reply));
    return true;
}

}  // namespace quillark
