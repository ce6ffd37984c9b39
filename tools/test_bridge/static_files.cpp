#include "test_bridge/static_files.hpp"

#include <algorithm>
#include <map>

namespace quillark::bridge {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hex_value(text[i + 1]);
        int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

}  // namespace

std::optional<std::filesystem::path> resolve_asset(const std::filesystem::path& root,
                                                   std::string_view target) {
    target = target.substr(0, target.find_first_of("?#"));
    if (target.empty() || target.front() != '/') return std::nullopt;
    auto decoded = percent_decode(target.substr(1));
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    if (decoded->empty()) decoded = "index.html";

    std::filesystem::path relative;
    for (const auto& piece : std::filesystem::path(*decoded)) {
        if (piece == ".." || piece == "." || piece.has_root_path()) return std::nullopt;
        if (!piece.empty()) relative /= piece;
    }
    std::error_code error;
    auto file = std::filesystem::weakly_canonical(root / relative, error);
    auto base = std::filesystem::weakly_canonical(root, error);
    if (error) return std::nullopt;
    // Symbolic links inside the folder may not lead out of it either.
    auto [base_end, file_it] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
    if (base_end != base.end()) return std::nullopt;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return file;
}

std::string content_type_for(const std::filesystem::path& file) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
        {".map", "application/json"},
        {".wasm", "application/wasm"},
    };
    auto it = types.find(file.extension().string());
    return it == types.end() ? "application/octet-stream" : it->second;
}

}  // namespace quillark::bridge
