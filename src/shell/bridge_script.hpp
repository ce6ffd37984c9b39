#pragma once
// The script the shell puts into its own page before any of the page's scripts run.
#include <string_view>

namespace quillark {

// Name of the script message handler the bridge posts to.
inline constexpr std::string_view kBridgeHandlerName = "quillark";
// Name of the handler that sends the page a marker key behind every key the window has received.
inline constexpr std::string_view kKeyMarkerHandlerName = "quillarkKeys";

// Defines window.__QUILLARK__.invoke(cmd, args): a promise of the command's JSON value that
// rejects with the plain error text (a string, never an Error object); and
// window.__QUILLARK__.keysHandled(): a promise that resolves once the page has handled every key
// the window received before the call.
std::string_view bridge_script();

}  // namespace quillark
