// The one place the URL opener meets the desktop: GIO's default-handler lookup, no shell involved.
#include "platform/shell/system_uri_launcher.hpp"

#include <gio/gio.h>

namespace quillark {

Result<void> launch_with_system_handler(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    std::string text =
        "Failed to open url " + uri + ": " + (error ? error->message : "unknown error");
    g_clear_error(&error);
    return make_error(std::move(text));
}

}  // namespace quillark
