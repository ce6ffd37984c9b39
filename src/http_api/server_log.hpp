#pragma once
// The local API's console lines. Each is written whole in one call and ends with a single LF, so
// lines of concurrent tasks never interleave inside a line.
#include <string_view>

namespace quillark {

// Lifecycle lines: listening, stopped listening, started, auto-started, stopped, settings.
void log_server_info(std::string_view line);
// Error lines: server error, accept error, connection error.
void log_server_error(std::string_view line);

}  // namespace quillark
