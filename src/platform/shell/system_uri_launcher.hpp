#pragma once
// The URL opener's launcher in the program: the desktop's default handler for a URI's scheme.
#include <string>

#include "common/result.hpp"

namespace quillark {

// Hands the URI to the desktop's default handler for its scheme; never through a shell.
Result<void> launch_with_system_handler(const std::string& uri);

}  // namespace quillark
