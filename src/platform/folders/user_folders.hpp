#pragma once
// Where the program keeps its files on this platform, and creating the data folder. The data
// folder (prompts.db) and the secret key file are found from the same lookups of the environment
// and the account, made once.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quillark {

// The lookups the choices depend on, replaceable in tests. Each answers nothing when the
// platform cannot give the value.
struct FolderLookups {
    std::function<std::optional<std::string>(const char* name)> environment;  // getenv
    std::function<std::optional<std::filesystem::path>()> account_home;       // passwd entry
};

// getenv and the passwd entry of the current user.
FolderLookups system_folder_lookups();

// The first candidate that can be formed: $XDG_DATA_HOME/quillark when XDG_DATA_HOME is
// absolute, $HOME/.local/share/quillark when HOME is set, the account's home joined with
// .quillark, else .quillark relative to the working directory.
std::filesystem::path choose_data_folder(const FolderLookups& lookups);

// $XDG_CONFIG_HOME/quillark/secret.key when XDG_CONFIG_HOME is absolute, else
// .config/quillark/secret.key under $HOME (when set) or the account's home. Kept apart from the
// data folder, so a copied prompts.db carries no key. Empty when there is no home at all.
std::filesystem::path choose_secret_key_file(const FolderLookups& lookups);

// Creates `folder` with every missing parent; folders made here get mode 0700, and `folder`
// itself, when it was already there and is ours, is narrowed to 0700. A folder that already
// exists is no error. On failure, the system error's description.
std::optional<std::string> create_data_folder(const std::filesystem::path& folder);

}  // namespace quillark
