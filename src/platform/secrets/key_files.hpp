#pragma once
// The key files of the secret box: reading one, making one without ever replacing another, and
// finding the added key files kept beside the main one. Only the box uses this header.
#include <sodium.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace quillark::key_files {

using Key = std::array<unsigned char, crypto_aead_xchacha20poly1305_ietf_KEYBYTES>;

// Reads an existing key file. What is wrong with it is reported, never repaired: the error is
// the reason alone ("has the wrong size (expected 32 bytes)"), to follow the file's name.
Result<Key> read_key_file(const std::filesystem::path& file);

// Makes a new private key file at `file`, never replacing anything there: when another process
// made it first, its key is read instead. The error is a whole sentence naming the file.
Result<Key> create_key_file(const std::filesystem::path& file);

// Narrows the key folder to its owner when it is ours and open to others, who could otherwise
// swap a key file for one they know. A missing folder is no error.
Result<void> tighten_folder(const std::filesystem::path& folder);

// The added key files beside `main_file` ("secret-2.key", "secret-3.key"... for "secret.key"),
// whatever they hold, in the order they were made.
std::vector<std::filesystem::path> added_key_files(const std::filesystem::path& main_file);

// The name for the next added key file: numbered above every one that exists.
std::filesystem::path next_added_key_file(const std::filesystem::path& main_file);

}  // namespace quillark::key_files
