#include "platform/folders/user_folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/folders/private_modes.hpp"

namespace quillark {

namespace {

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> passwd_home() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(found->pw_dir);
}

bool is_existing_directory(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder named by `variable` when it is set to an absolute path.
std::optional<std::filesystem::path> absolute_folder(const FolderLookups& lookups,
                                                     const char* variable) {
    if (!lookups.environment) return std::nullopt;
    auto value = lookups.environment(variable);
    if (!value || !std::filesystem::path(*value).is_absolute()) return std::nullopt;
    return std::filesystem::path(*value);
}

struct Home {
    std::filesystem::path path;
    bool from_environment = false;  // $HOME, rather than the account's passwd entry
};

// $HOME when set and not empty, else the account's home.
std::optional<Home> find_home(const FolderLookups& lookups) {
    if (lookups.environment) {
        if (auto home = lookups.environment("HOME"); home && !home->empty()) {
            return Home{std::filesystem::path(*home), true};
        }
    }
    if (lookups.account_home) {
        if (auto home = lookups.account_home(); home && !home->empty()) return Home{*home, false};
    }
    return std::nullopt;
}

}  // namespace

FolderLookups system_folder_lookups() {
    return FolderLookups{environment_variable, passwd_home};
}

std::filesystem::path choose_data_folder(const FolderLookups& lookups) {
    if (auto data_home = absolute_folder(lookups, "XDG_DATA_HOME")) return *data_home / "quillark";
    auto home = find_home(lookups);
    if (!home) return ".quillark";
    // Without HOME the program keeps to one folder of its own under the account's home.
    return home->from_environment ? home->path / ".local" / "share" / "quillark"
                                  : home->path / ".quillark";
}

std::filesystem::path choose_secret_key_file(const FolderLookups& lookups) {
    if (auto config_home = absolute_folder(lookups, "XDG_CONFIG_HOME")) {
        return *config_home / "quillark" / "secret.key";
    }
    auto home = find_home(lookups);
    if (!home) return {};
    return home->path / ".config" / "quillark" / "secret.key";
}

std::optional<std::string> create_data_folder(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& piece : folder) {
        partial /= piece;
        if (piece.empty() || piece == "." || piece == "..") continue;
        if (::mkdir(partial.c_str(), 0700) == 0) continue;
        const int error = errno;
        // Something already there is fine only when it is (or leads to) a folder.
        if (error == EEXIST && is_existing_directory(partial)) continue;
        return std::string(std::strerror(error));
    }
    // A data folder of ours that was already there is narrowed like the key folder. Best effort:
    // where modes cannot be changed (a file system without them) the library still opens.
    (void)make_own_folder_private(folder);
    return std::nullopt;
}

}  // namespace quillark
