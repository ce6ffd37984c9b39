/*
 * Builds the opener plug-in around a launcher. Its open_url command reads a string url from the
 * call's JSON, checks it against the grants' URL scope for "opener", launches it, and replies null
 * on success. With open_clicked_links set, the plug-in also gets accepts_link, which runs the same
 * scope check, and open_link. open_link launches the URL and prints any failure, because no page
 * call is waiting for its result. The launcher is copied into each lambda that uses it.
 */
#include "shell/url_opener.hpp"

#include <memory>
#include <utility>

#include "common/console.hpp"

namespace quillark {

namespace {

constexpr std::string_view kOpenUrl = "open_url";

// Gives texts such as "invalid args `url` for command `open_url`: command open_url missing
// required key url", the same shape the argument readers produce.
std::string arg_error(std::string_view key, const std::string& detail) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(kOpenUrl) +
           "`: " + detail;
}

Result<std::string> read_url(const Payload& payload) {
    // A payload with no JSON value is one where the page sent raw bytes.
    if (!payload.json) {
        return make_error(arg_error("url",
                                    "command open_url expected a value for key url but "
                                    "the IPC call used a bytes payload"));
    }
    const nlohmann::json& args = *payload.json;
    auto it = args.is_object() ? args.find("url") : args.end();
    // A non-object payload, a missing key and an explicit null url all give the same missing-key
    // text.
    if (!args.is_object() || it == args.end() || it->is_null()) {
        return make_error(arg_error("url", "command open_url missing required key url"));
    }
    if (!it->is_string()) {
        // type_name is nlohmann's name for the kind, so a url of 5 gives "invalid type: number,
        // expected a string".
        return make_error(arg_error(
            "url", std::string("invalid type: ") + it->type_name() + ", expected a string"));
    }
    return it->get<std::string>();
}

}  // namespace

Plugin make_url_opener_plugin(UrlOpenerOptions options) {
    UriLauncher launcher = std::move(options.launcher);

    Plugin plugin;
    plugin.name = std::string(kOpenerPlugin);
    plugin.commands.emplace(std::string(kOpenUrl), [launcher](const PluginCallContext& ctx,
                                                              const Payload& payload, Reply reply) {
        auto url = read_url(payload);
        if (!url) return reply(make_error(url.error()));
        // The scope check runs before the launcher, so a URL outside the grants is never handed to
        // it.
        if (!url_in_scope(ctx.grants, kOpenerPlugin, *url)) {
            return reply(make_error("Not allowed to open url " + *url));
        }
        auto launched = launcher(*url);
        if (!launched) return reply(make_error(launched.error()));
        // The reply is JSON text, so "null" resolves the page's promise with null.
        reply(std::string("null"));
    });
    if (options.open_clicked_links) {
        plugin.accepts_link = [](const AccessGrants& grants, std::string_view url) {
            return url_in_scope(grants, kOpenerPlugin, url);
        };
        plugin.open_link = [launcher](std::string_view url) {
            auto launched = launcher(std::string(url));
            if (!launched) print_error_line(launched.error());
        };
    }
    return plugin;
}

}  // namespace quillark
