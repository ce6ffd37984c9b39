/*
 * Serves the front-end files embedded in the program. lookup binary-searches the path-sorted entry
 * table for an exact key, then Brotli-decompresses that entry into a new string sized from its
 * stored length. content_type_for_path takes the extension of the last path segment, lowercases
 * it, and maps it through a fixed table, falling back to application/octet-stream.
 */
#include "shell/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace quillark {

std::optional<std::string> EmbeddedAssets::lookup(std::string_view path) const {
    // lower_bound needs entries_ sorted with this same string_view ordering. It returns the first
    // entry not below path, which may be a longer key: asked for "/a", it can land on "/a.js",
    // hence the equality check.
    auto it =
        std::lower_bound(entries_.begin(), entries_.end(), path,
                         [](const EmbeddedAsset& e, std::string_view p) { return e.path < p; });
    if (it == entries_.end() || it->path != path) return std::nullopt;

    // decoded enters as the buffer's capacity, and BrotliDecoderDecompress writes back how many
    // bytes it actually produced.
    std::string out(it->size, '\0');
    std::size_t decoded = out.size();
    BrotliDecoderResult rc = BrotliDecoderDecompress(it->brotli_size, it->brotli, &decoded,
                                                     reinterpret_cast<std::uint8_t*>(out.data()));
    // A stored size that disagrees with the stream means a damaged table: serve nothing rather
    // than a truncated or padded file.
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->size) return std::nullopt;
    return out;
}

std::string_view content_type_for_path(std::string_view path) {
    // The array's declared size has to match the number of pairs listed.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes{{
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        // Module scripts are MIME-checked: a script served with any other type does not run.
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json; charset=utf-8"},
        {"map", "application/json; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"},
        {"svg", "image/svg+xml; charset=utf-8"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"wasm", "application/wasm"},
    }};
    // Only the last segment is searched for a dot: "/v1.2/app" has no extension, and
    // "/Assets/App.JS" yields "js", which maps to text/javascript.
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    // The extension is lowercased into a copy, since the view cannot be changed, and the table
    // keys are all lowercase.
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [e, type] : kTypes) {
        if (e == ext) return type;
    }
    return "application/octet-stream";
}

}  // namespace quillark
