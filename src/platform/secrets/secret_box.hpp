#pragma once
// Per-user protection of secrets at rest (model keys, the evaluator key). A copied database
// file carries only sealed text; the key that opens it stays in the user's own config folder.
//
// The main key file is made only when it is missing and nothing suggests it ever existed. It is
// never replaced, repaired or narrowed: when it is missing or unusable and the store holds values
// it sealed, new values are sealed with an added key file beside it ("secret-2.key" beside
// "secret.key"), so that putting the original back brings every value back. A sealed value is
// opened by whichever usable key authenticates it.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quillark {

// The main key file as the box last read it.
struct MainKeyState {
    enum class Kind { usable, missing, unusable };
    Kind kind = Kind::missing;
    std::string problem;  // unusable: why, to follow the file's name ("has the wrong size ...")
};

class SecretBox {
  public:
    // Keys are read from `key_file` and the added key files beside it on first use. The
    // program's key file is in the user's config folder (platform/folders/user_folders.hpp),
    // apart from the data.
    explicit SecretBox(std::filesystem::path key_file);
    ~SecretBox();
    SecretBox(const SecretBox&) = delete;
    SecretBox& operator=(const SecretBox&) = delete;

    // "" stays ""; any failure is an error text, never the plain value. May make a key file.
    Result<std::string> protect(std::string_view plain) const;
    // A value without the sealed prefix is returned unchanged (empty, or written before
    // protection existed); a sealed value that no usable key opens reads as "". Never makes a
    // key file; a value that does not open makes the box read the key files again, so a key
    // file put back while the program runs is picked up.
    std::string reveal(std::string_view stored) const;
    // Whether `stored` reads as what was stored: always for an unsealed value, and for a sealed
    // one when a usable key opens it.
    bool opens(std::string_view stored) const;

    // For a store that holds sealed values no usable key opens: from now on the main key file is
    // neither made nor used to seal, so that the original can be put back without losing what
    // is sealed meanwhile. New values go to an added key file.
    void hold_main_key() const;
    MainKeyState main_key_state() const;

    // Whether a stored value is in the sealed form (and so needs the key to be read).
    static bool is_sealed(std::string_view stored);

    const std::filesystem::path& key_file() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The same through a box that may be missing: then nothing can be sealed (an error unless the
// value is empty) and sealed values read as "" (and do not open).
Result<std::string> protect_secret(const SecretBox* box, std::string_view plain);
std::string reveal_secret(const SecretBox* box, std::string_view stored);
bool opens_secret(const SecretBox* box, std::string_view stored);

}  // namespace quillark
