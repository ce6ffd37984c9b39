#pragma once
// The application context: identity, the window entry `main`, the embedded front-end, the window
// icon, the package information and the page's access grants. Built from constants only.
#include <optional>
#include <string_view>

#include "shell/app_context.hpp"

namespace quillark {

// Builds the context. Reads no file, setting or environment value. Throws only if one of its own
// constants does not parse, which the context thread reports as a failed creation.
AppContext generate_context();

// The body of the context thread: the context, by value, for the waiting start-up.
AppContext context_thread_main();

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; nothing for any other text.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// The parts, for the tests.
Identity app_identity();
WindowConfig main_window();
AccessGrants page_grants();
WindowIcon window_icon();
EmbeddedAssets embedded_frontend_assets();  // generated from frontend/dist at build time

}  // namespace quillark
