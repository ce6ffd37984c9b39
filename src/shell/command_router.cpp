/*
 * Routes one page call. decide_command, run on the router's grants, picks refused, plugin or
 * dispatcher. A refusal is answered with its own text. A plug-in name is split, then looked up
 * first in the plug-in list and then in that plug-in's command map. Every other name goes to the
 * program's handler. Each path that does not pass the reply on answers it with an error, and an
 * exception thrown while routing becomes an error reply naming the command.
 */
#include "shell/command_router.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace quillark {

namespace {

// "plugin:<plugin>|<command>"; both parts non-empty.
bool split_plugin_name(std::string_view name, std::string_view& plugin, std::string_view& command) {
    // The prefix is cut without being checked, so the caller must already have matched it. find
    // takes the first bar: "plugin:opener|open_url" gives "opener" and "open_url", while
    // "plugin:a|b|c" gives "a" and "b|c". The inputs "plugin:|x", "plugin:x|" and "plugin:x" are
    // refused.
    name.remove_prefix(kPluginPrefix.size());
    auto bar = name.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return false;
    plugin = name.substr(0, bar);
    command = name.substr(bar + 1);
    return true;
}

void run_plugin_command(const CommandRouter& router, const Caller& caller, const std::string& name,
                        const Payload& payload, Reply reply) {
    std::string_view plugin_name, command_name;
    if (!split_plugin_name(name, plugin_name, command_name))
        return reply(make_error(not_found_text(name)));
    auto plugin = std::find_if(router.plugins.begin(), router.plugins.end(),
                               [&](const Plugin& p) { return p.name == plugin_name; });
    if (plugin == router.plugins.end()) return reply(make_error(not_found_text(name)));
    // The map's std::less<> comparator lets a string_view key be looked up without building a
    // std::string.
    auto command = plugin->commands.find(command_name);
    if (command == plugin->commands.end()) return reply(make_error(not_found_text(name)));
    // The reply is moved into the command, which from here on owns answering it.
    command->second(PluginCallContext{router.grants, caller}, payload, std::move(reply));
}

}  // namespace

void route_call(const CommandRouter& router, const Caller& caller, std::string name,
                Payload payload, Reply reply) {
    CommandDecision decision = decide_command(router.grants, caller, name);
    // The call arrives from C callbacks of the web view: nothing may escape from here.
    try {
        switch (decision.route) {
            case Route::refused:
                return reply(make_error(std::move(decision.refusal)));
            case Route::plugin:
                return run_plugin_command(router, caller, name, payload, std::move(reply));
            case Route::dispatcher:
                // The reply is passed by copy, not moved, so when the handler returns false the
                // local reply is still intact for the not-found error below.
                if (router.handler && router.handler(name, std::move(payload), reply)) return;
                return reply(make_error(not_found_text(name)));
        }
    } catch (const std::exception& e) {
        // With name "save" and what() "boom", the page receives "Command save failed: boom".
        reply(make_error("Command " + name + " failed: " + e.what()));
    } catch (...) {
        reply(make_error("Command " + name + " failed"));
    }
}

}  // namespace quillark
