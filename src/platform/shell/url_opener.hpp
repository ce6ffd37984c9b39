#pragma once
// The URL-opener plug-in: opens http, https, mailto and tel URLs with the system's default
// handler, through its `open_url` command and for links the user clicks towards other places.
#include <functional>
#include <string>

#include "common/result.hpp"
#include "platform/shell/plugin.hpp"

namespace quillark {

inline constexpr std::string_view kOpenerPlugin = "opener";

using UriLauncher = std::function<Result<void>(const std::string& uri)>;

struct UrlOpenerOptions {
    bool open_clicked_links = true;
    UriLauncher launcher;  // empty: the system's default handler
};

Plugin make_url_opener_plugin(UrlOpenerOptions options = {});

// Hands the URI to the desktop's default handler for its scheme; never through a shell.
Result<void> launch_with_system_handler(const std::string& uri);

}  // namespace quillark
