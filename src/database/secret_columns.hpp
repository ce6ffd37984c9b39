#pragma once
// The two columns that hold secrets: a model backend's `api_key` and the value of the setting
// `evaluator_api_key`. What a write stores there, beside the sealing itself.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quillark {

class SecretBox;

// The text to store for `plain`, given the column's current text (none for a new row): `plain`
// sealed. A sealed value that no usable key opens reads as "", so a record saved as it was
// loaded carries "" for it; that "" keeps the stored value, which comes back once its key file
// is put back. Only a non-empty key, or deleting the row, replaces it.
Result<std::string> secret_to_store(const SecretBox* secrets, std::string_view plain,
                                    const std::optional<std::string>& stored);

}  // namespace quillark
