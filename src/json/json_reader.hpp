#pragma once
// The one reader of JSON that comes from outside the program: command arguments, model and
// evaluator replies, stored JSON columns. The generic value is copied, compared and destroyed
// by code that recurses once per level, so a value nested without bound would end the process
// on any thread's stack; this reader refuses such text before a tree that deep exists.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quillark::json {

// Arrays and objects nested deeper than this are refused (the limit common JSON readers use).
inline constexpr std::size_t kMaxNestingDepth = 128;

// True when the text starts with the UTF-8 byte order mark, which is not JSON white space.
bool starts_with_byte_order_mark(std::string_view text);

struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;
};

// Where the first NUL byte of the text is, if any. nlohmann's parser stops at a NUL byte as if
// the text ended there, so a value followed by one and anything at all would pass as JSON.
std::optional<TextPosition> find_nul_byte(std::string_view text);

// The whole text as one JSON value with only JSON white space (blank, tab, line feed, carriage
// return) around it (no byte order mark, no NUL byte), arrays and objects nested at most
// `max_depth` deep. The error is the parser's description; nesting beyond the limit reads
// "recursion limit exceeded at line L, column C", C being the byte of the first bracket too
// deep.
Result<nlohmann::json> read_json(std::string_view text, std::size_t max_depth = kMaxNestingDepth);

// The line and column (both from 1, the column in bytes) of the first '[' or '{' outside a
// string that opens level `max_depth + 1`; none when the text never nests that deep. The text
// before that bracket is assumed to be JSON, as the parser read it.
std::optional<TextPosition> find_too_deep_bracket(std::string_view text, std::size_t max_depth);

// "recursion limit exceeded at line L, column C", and whether an error text is one.
std::string recursion_limit_text(TextPosition position);
bool is_recursion_limit_text(std::string_view error);

}  // namespace quillark::json
