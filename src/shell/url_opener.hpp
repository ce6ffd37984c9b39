#pragma once
// The URL-opener plug-in: opens http, https, mailto and tel URLs with a launcher (the system's
// default handler in the program), through its `open_url` command and for links the user clicks
// towards other places.
#include <functional>
#include <string>

#include "common/result.hpp"
#include "shell/plugin.hpp"

namespace quillark {

inline constexpr std::string_view kOpenerPlugin = "opener";

using UriLauncher = std::function<Result<void>(const std::string& uri)>;

struct UrlOpenerOptions {
    bool open_clicked_links = true;
    UriLauncher launcher;  // platform/shell/system_uri_launcher.hpp in the program
};

Plugin make_url_opener_plugin(UrlOpenerOptions options);

}  // namespace quillark
