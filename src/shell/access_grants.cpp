/*
 * Routes each command call by its name, the caller's window label and the caller's page URL, and
 * checks plug-in URL scopes. Both decisions use glob matching.
 */
#include "shell/access_grants.hpp"

#include <algorithm>

#include "shell/glob_pattern.hpp"

namespace quillark {

bool is_own_origin(std::string_view url) {
    return url.starts_with(kOwnOrigin);
}

std::string not_allowed_text(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}

std::string not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

CommandDecision decide_command(const AccessGrants& grants, const Caller& caller,
                               std::string_view name) {
    // A plug-in call needs a grant whose command equals the name exactly and whose window pattern
    // matches the label. It must also come from an own-origin page, so a grant with pattern "*"
    // still refuses a remote page.
    if (name.starts_with(kPluginPrefix)) {
        bool granted = std::any_of(grants.allowed.begin(), grants.allowed.end(), [&](auto& a) {
            return a.command == name && glob_matches(a.window_pattern, caller.window_label);
        });
        // Grants are for the application's own pages only, never for a remote origin.
        if (granted && is_own_origin(caller.page_url)) return {Route::plugin, {}};
        return {Route::refused, not_allowed_text(name)};
    }
    // Every other name goes to the dispatcher only from app_window on own origin; all remaining
    // cases get the same refusal text.
    if (caller.window_label == grants.app_window && is_own_origin(caller.page_url)) {
        return {Route::dispatcher, {}};
    }
    return {Route::refused, not_allowed_text(name)};
}

bool url_in_scope(const AccessGrants& grants, std::string_view plugin, std::string_view url) {
    auto it = grants.plugin_scopes.find(plugin);
    if (it == grants.plugin_scopes.end()) return false;
    const UrlScope& scope = it->second;
    auto matches = [&](const std::string& pattern) { return glob_matches(pattern, url); };
    // Deny wins over allow: a URL matching both is out of scope, and an empty allow list admits
    // nothing.
    return std::any_of(scope.allow.begin(), scope.allow.end(), matches) &&
           std::none_of(scope.deny.begin(), scope.deny.end(), matches);
}

}  // namespace quillark
