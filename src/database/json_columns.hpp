#pragma once
// Parsers for the two shapes the prompt columns hold: a JSON array of strings and a JSON
// object of string values. Only that exact shape is accepted, with JSON's own string rules
// (escapes, surrogate pairs, well-formed UTF-8) and blanks (space, tab, line feed, carriage
// return) between tokens; anything else, valid JSON of another shape included, is nullopt,
// which is what the row mapping needs to fall back on the empty form.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/records.hpp"

namespace quillark {

std::optional<std::vector<std::string>> parse_string_list(std::string_view text);
std::optional<StringMap> parse_string_map(std::string_view text);

}  // namespace quillark
