#pragma once
// Folder lookups with a made-up environment and account, for choosing folders without touching
// the real ones.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/folders/user_folders.hpp"

namespace quillark::test {

inline FolderLookups fake_lookups(std::map<std::string, std::string> environment,
                                  std::optional<std::filesystem::path> account_home) {
    return FolderLookups{[environment](const char* name) -> std::optional<std::string> {
                             auto it = environment.find(name);
                             if (it == environment.end()) return std::nullopt;
                             return it->second;
                         },
                         [account_home] { return account_home; }};
}

}  // namespace quillark::test
