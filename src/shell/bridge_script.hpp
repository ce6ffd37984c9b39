#pragma once
// The script the shell puts into its own page before any of the page's scripts run.
#include <string_view>

namespace quillark {

// Name of the script message handler the bridge posts to.
inline constexpr std::string_view kBridgeHandlerName = "quillark";

// Defines window.__QUILLARK__.invoke(cmd, args): a promise of the command's JSON value that
// rejects with the plain error text (a string, never an Error object).
std::string_view bridge_script();

}  // namespace quillark
