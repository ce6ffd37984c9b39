/*
 * Maps a request target to a regular file under the front-end folder and refuses any target whose
 * path would lead outside it.
 */
#include "test_bridge/static_files.hpp"

#include <algorithm>
#include <string>

#include "http_api/request_text.hpp"

namespace quillark::bridge {

std::optional<std::filesystem::path> resolve_asset(const std::filesystem::path& root,
                                                   std::string_view target) {
    // The query and fragment are dropped, so "/app.js?v=2" names "app.js".
    target = target.substr(0, target.find_first_of("?#"));
    if (target.empty() || target.front() != '/') return std::nullopt;
    std::string decoded = percent_decode(target.substr(1));
    if (decoded.find('\0') != std::string::npos) return std::nullopt;
    if (decoded.empty()) decoded = "index.html";

    std::filesystem::path relative;
    for (const auto& piece : std::filesystem::path(decoded)) {
        // A ".." or "." piece, or a rooted one, rejects the whole target rather than being
        // normalized; the empty pieces that doubled or trailing slashes leave are skipped.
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

}  // namespace quillark::bridge
