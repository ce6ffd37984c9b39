#pragma once
// Routes one call from the page: grants first, then the plug-in or the program's dispatcher.
#include <functional>
#include <string>
#include <vector>

#include "common/command_call.hpp"
#include "shell/access_grants.hpp"
#include "shell/plugin.hpp"

namespace quillark {

// The program's command handler: true when it took the call (and will answer through the
// reply), false for a name it does not know (it must not have answered then).
using CommandHandler = std::function<bool(std::string name, Payload payload, Reply reply)>;

struct CommandRouter {
    AccessGrants grants;
    std::vector<Plugin> plugins;
    CommandHandler handler;  // empty: the shell handles no command of its own
};

// Answers through `reply` exactly once, now or later.
void route_call(const CommandRouter& router, const Caller& caller, std::string name,
                Payload payload, Reply reply);

}  // namespace quillark
