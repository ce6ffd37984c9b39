#pragma once
// The page's access grants in resolved form, and the one decision every call from the page goes
// through before anything runs.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillark {

// The web view's own origin; the only pages that may call anything.
inline constexpr std::string_view kOwnOrigin = "quillark://localhost/";

// True when `url` is a page of the application's own origin.
bool is_own_origin(std::string_view url);

struct AllowedCommand {
    std::string command;         // "plugin:<plugin>|<command>"
    std::string window_pattern;  // glob over the calling window's label
};

struct UrlScope {
    std::vector<std::string> allow;  // glob patterns over the whole URL
    std::vector<std::string> deny;
};

struct AccessGrants {
    std::vector<AllowedCommand> allowed;
    std::map<std::string, UrlScope, std::less<>> plugin_scopes;  // by plug-in name
    // The window whose own-origin page may use the program's own commands.
    std::string app_window = "main";
};

// Who sent a call: the label of its window and the address of the page it shows.
struct Caller {
    std::string window_label;
    std::string page_url;
};

enum class Route { dispatcher, plugin, refused };

struct CommandDecision {
    Route route = Route::refused;
    std::string refusal;  // the rejection text when refused
};

inline constexpr std::string_view kPluginPrefix = "plugin:";

// Plug-in commands proceed only when granted for the calling window; the program's own commands
// only from the app window showing its own origin (the replies hold keys and prompt data).
CommandDecision decide_command(const AccessGrants& grants, const Caller& caller,
                               std::string_view name);

// Whether `url` is inside `plugin`'s URL scope: some allow pattern matches and no deny pattern.
// A plug-in without a scope allows no URL.
bool url_in_scope(const AccessGrants& grants, std::string_view plugin, std::string_view url);

std::string not_allowed_text(std::string_view name);
std::string not_found_text(std::string_view name);

}  // namespace quillark
