#pragma once
// A secret box over a key file in a test's own folder, so no test touches the user's key.
#include <filesystem>
#include <memory>

#include "platform/secrets/secret_box.hpp"

namespace quillark::test {

inline std::shared_ptr<const SecretBox> test_secrets(const std::filesystem::path& folder) {
    return std::make_shared<const SecretBox>(folder / "secret.key");
}

}  // namespace quillark::test
