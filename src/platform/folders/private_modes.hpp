#pragma once
// What keeps the user's files private: folders of ours are 0700 and files of ours 0600. "Ours"
// means owned by the effective user; what belongs to someone else is never changed (we could
// not, and it is not ours to decide).
#include <filesystem>

#include "common/result.hpp"

namespace quillark {

// Narrows an existing folder of ours that others may enter, read or write to 0700. A missing
// path or one that is no folder is left to whoever creates it. The error says what failed
// ("cannot be opened: …", "cannot be made private: …"); the caller names the folder.
Result<void> make_own_folder_private(const std::filesystem::path& folder);

// Creates `file` empty with mode 0600 when nothing is there yet; anything already there is left
// as it is. The error is the system error's description.
Result<void> create_private_file(const std::filesystem::path& file);

// Narrows an existing regular file of ours that others may read or write to 0600. By name, not
// through a descriptor: closing a descriptor of a file drops every POSIX lock this process
// holds on it, and SQLite keeps its locks on the same file. The error is the system error's
// description.
Result<void> make_own_file_private(const std::filesystem::path& file);

}  // namespace quillark
