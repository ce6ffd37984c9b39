#pragma once
// Serving a built front-end folder: request targets mapped to files inside it, never outside.
#include <filesystem>
#include <optional>
#include <string_view>

namespace quillark::bridge {

// The file inside `root` that a GET target names ("/" is index.html; the query is ignored).
// Empty for targets that would leave the folder or name no regular file.
std::optional<std::filesystem::path> resolve_asset(const std::filesystem::path& root,
                                                   std::string_view target);

}  // namespace quillark::bridge
