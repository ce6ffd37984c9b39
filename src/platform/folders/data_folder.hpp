#pragma once
// Where the program keeps prompts.db on this platform, and creating that folder.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quillark {

// The lookups the choice depends on, replaceable in tests. Each answers nothing when the
// platform cannot give the value.
struct DataFolderLookups {
    std::function<std::optional<std::string>(const char* name)> environment;  // getenv
    std::function<std::optional<std::filesystem::path>()> account_home;       // passwd entry
};

// getenv and the passwd entry of the current user.
DataFolderLookups system_data_folder_lookups();

// The first candidate that can be formed: $XDG_DATA_HOME/quillark when XDG_DATA_HOME is
// absolute, $HOME/.local/share/quillark when HOME is set, the account's home joined with
// .quillark, else .quillark relative to the working directory.
std::filesystem::path choose_data_folder(const DataFolderLookups& lookups);

// Creates `folder` with every missing parent; folders made here get mode 0700. A folder that
// already exists is no error. On failure, the system error's description.
std::optional<std::string> create_data_folder(const std::filesystem::path& folder);

}  // namespace quillark
