#pragma once
// The one compact JSON writer of the program. nlohmann's dump() lays doubles out differently
// (1e+15), so every reply to the page, every local API reply and every model request body is
// written here.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quillark::json {

// A JSON string in double quotes: \" \\ \b \t \n \f \r, other controls as \u00xx, every other
// byte as it is. Invalid UTF-8 is replaced by U+FFFD so the output is always valid JSON.
void append_string(std::string& out, std::string_view text);

// Shortest round-trip digits laid out as 8.0, 12.5, 0.001234, 1e16, 1.5e-7; NaN and infinities
// are written as null.
void append_double(std::string& out, double value);

// A generic value, compact, object keys in the value's own order (sorted for nlohmann::json).
void append_compact(std::string& out, const nlohmann::json& value);
void append_compact(std::string& out, const nlohmann::ordered_json& value);
std::string write_compact(const nlohmann::json& value);
std::string write_compact(const nlohmann::ordered_json& value);

}  // namespace quillark::json
