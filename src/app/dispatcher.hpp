#pragma once
// The command dispatcher the shell installs as its command handler.
#include <string>

#include "app/app_state.hpp"
#include "app/command.hpp"

namespace quillark {

// Takes one call from the page. Returns false, without replying, when `name` is none of the
// program's commands: the caller then rejects with the shell's "Command {name} not found"
// (shell/access_grants.hpp).
// `greet` is answered before this returns; every other command becomes a task of its own on
// `app.executor` and this returns at once, so `reply` is then called later on a worker thread.
// Every accepted call gets exactly one reply, also when its task fails unexpectedly.
bool invoke_handler(AppState& app, std::string name, Payload payload, Reply reply);

// Starts one call of `body` as a task of its own on `app.executor` and replies exactly once
// when it ends: the body's outcome, or a rejection when the body throws.
void start_command(AppState& app, CommandBody body, std::string name, Payload payload, Reply reply);

// The reply value of greet; the only command that runs on the caller's thread.
CommandResult greet(const Payload& payload);

}  // namespace quillark
