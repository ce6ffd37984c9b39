/*
 * Builds the reply for a requested file. Missing bytes give a plain-text 404; otherwise the
 * content type comes from the path. Every reply gets nosniff, and HTML replies also get the CSP
 * header.
 */
#include "shell/asset_reply.hpp"

#include "shell/access_grants.hpp"

namespace quillark {

AssetReply asset_reply(std::string_view path, std::optional<std::string> bytes) {
    AssetReply reply;
    reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
    if (!bytes) {
        reply.status = 404;
        reply.reason = "Not Found";
        reply.content_type = "text/plain; charset=utf-8";
        reply.body = "Not Found";
        return reply;
    }
    reply.reason = "OK";
    reply.content_type = content_type_for_path(path);
    reply.body = std::move(*bytes);
    // A prefix test, so "text/html; charset=utf-8" also gets the policy.
    if (reply.content_type.starts_with("text/html")) {
        reply.headers.emplace_back("Content-Security-Policy", kContentSecurityPolicy);
    }
    return reply;
}

AssetReply embedded_asset_reply(const EmbeddedAssets& assets, std::string_view uri,
                                std::string_view path) {
    // A foreign origin gets the same 404 as a missing file.
    if (!is_own_origin(uri)) return asset_reply(path, std::nullopt);
    return asset_reply(path, assets.lookup(path));
}

}  // namespace quillark
