/*
 * Picks the folder that holds the program's data and creates it. choose_data_folder tries its
 * lookups in turn (XDG_DATA_HOME, HOME, the passwd home) and otherwise falls back to a relative
 * ".quillark". create_data_folder then makes each missing level with mode 0700.
 */
#include "platform/folders/data_folder.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quillark {

namespace {

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> passwd_home() {
    // sysconf answers -1 when it gives no limit, and 16384 bytes are used then. A failed lookup, a
    // missing entry or an empty home directory all give nothing.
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

}  // namespace

DataFolderLookups system_data_folder_lookups() {
    return DataFolderLookups{environment_variable, passwd_home};
}

std::filesystem::path choose_data_folder(const DataFolderLookups& lookups) {
    if (lookups.environment) {
        if (auto data_home = lookups.environment("XDG_DATA_HOME");
            data_home && std::filesystem::path(*data_home).is_absolute()) {
            return std::filesystem::path(*data_home) / "quillark";
        }
        if (auto home = lookups.environment("HOME"); home && !home->empty()) {
            return std::filesystem::path(*home) / ".local" / "share" / "quillark";
        }
    }
    if (lookups.account_home) {
        if (auto home = lookups.account_home(); home && !home->empty()) {
            return *home / ".quillark";
        }
    }
    return ".quillark";
}

std::optional<std::string> create_data_folder(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    // Each prefix is made in turn, so for a/b/c the calls go to a, a/b and a/b/c. "." and ".."
    // pieces are joined into the prefix but never created.
    for (const auto& piece : folder) {
        partial /= piece;
        if (piece.empty() || piece == "." || piece == "..") continue;
        if (::mkdir(partial.c_str(), 0700) == 0) continue;
        // errno is saved before is_existing_directory, whose stat call could overwrite it.
        const int error = errno;
        // Something already there is fine only when it is (or leads to) a folder.
        if (error == EEXIST && is_existing_directory(partial)) continue;
        return std::string(std::strerror(error));
    }
    return std::nullopt;
}

}  // namespace quillark
