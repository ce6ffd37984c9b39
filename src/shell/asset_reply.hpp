#pragma once
// What the window answers a request for one of its own files, decided apart from GTK so that the
// test bridge, which serves a front-end folder to the browser tests, answers with the same bytes.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/embedded_assets.hpp"

namespace quillark {

// Sent with every HTML page as a header as well as the page's own meta element: a page that lost
// its meta element still runs under the same rules.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'none'; object-src 'none'; frame-src 'none'; base-uri 'none'";

struct AssetReply {
    int status = 200;
    std::string_view reason;  // "OK" or "Not Found"
    std::string_view content_type;
    std::string body;
    // Besides Content-Type: X-Content-Type-Options on every reply, the policy on pages.
    std::vector<std::pair<std::string_view, std::string_view>> headers;
};

// The reply for the file at `path`: its bytes with the Content-Type of its name, or 404
// "Not Found" as plain text when there is no such file (`bytes` empty).
AssetReply asset_reply(std::string_view path, std::optional<std::string> bytes);

// The window's answer to `uri`, whose path is `path`: a file of the embedded table, and only on
// the application's own origin (quillark://elsewhere/ serves nothing).
AssetReply embedded_asset_reply(const EmbeddedAssets& assets, std::string_view uri,
                                std::string_view path);

}  // namespace quillark
