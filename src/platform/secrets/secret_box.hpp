#pragma once
// Per-user protection of secrets at rest (model keys, the evaluator key). A copied database
// file carries only sealed text; the key that opens it stays in the user's own config folder.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quillark {

class SecretBox {
  public:
    // The key is read from `key_file`, or made there, on first use. The program's key file is
    // in the user's config folder (platform/folders/user_folders.hpp), apart from the data.
    explicit SecretBox(std::filesystem::path key_file);
    ~SecretBox();
    SecretBox(const SecretBox&) = delete;
    SecretBox& operator=(const SecretBox&) = delete;

    // "" stays ""; any failure is an error text, never the plain value.
    Result<std::string> protect(std::string_view plain) const;
    // A value without the sealed prefix is returned unchanged (empty, or written before
    // protection existed); a sealed value that cannot be opened reads as "".
    std::string reveal(std::string_view stored) const;

    // Whether a stored value is in the sealed form (and so needs the key to be read).
    static bool is_sealed(std::string_view stored);

    const std::filesystem::path& key_file() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The same through a box that may be missing: then nothing can be sealed (an error unless the
// value is empty) and sealed values read as "".
Result<std::string> protect_secret(const SecretBox* box, std::string_view plain);
std::string reveal_secret(const SecretBox* box, std::string_view stored);

}  // namespace quillark
