#pragma once
// A shell plug-in: named commands the page reaches as "plugin:<name>|<command>", and optionally a
// say in where clicked links go.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/command_call.hpp"
#include "shell/access_grants.hpp"

namespace quillark {

struct PluginCallContext {
    const AccessGrants& grants;
    const Caller& caller;
};

using PluginCommand = std::function<void(const PluginCallContext&, const Payload&, Reply)>;

struct Plugin {
    std::string name;
    std::map<std::string, PluginCommand, std::less<>> commands;
    // Both set when the plug-in takes links the user clicks towards other places.
    std::function<bool(const AccessGrants&, std::string_view url)> accepts_link;
    std::function<void(std::string_view url)> open_link;
};

}  // namespace quillark
