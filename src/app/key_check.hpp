#pragma once
// Start-up's look at the stored keys, before anything is sealed. A sealed key that no usable key
// opens means the key file was lost, broken or replaced: the box then keeps the main key file
// for the original to come back to, and the user is told once what happened and what to do.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/secrets/secret_box.hpp"

namespace quillark {

class Database;

// The one line start-up says of the keys, none when all is well: that `unopened` stored keys
// cannot be opened, why (the main key file's state) and to put the original key file back; or,
// when every stored key opens but the main key file is unusable, that it is left alone and new
// keys go to an added key file.
std::optional<std::string> key_notice(std::size_t unopened, const std::filesystem::path& key_file,
                                      const MainKeyState& main_key);

// Counts the stored keys that no usable key opens; when there are any, makes `secrets` hold its
// main key file. Returns the notice. When the store cannot be read, the main key file is held
// all the same: nothing may replace a key that might still be needed.
std::optional<std::string> check_stored_keys(Database& database, const SecretBox& secrets);

}  // namespace quillark
