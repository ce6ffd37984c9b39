/*
 * Reads JSON text from outside the program into a nlohmann value, refusing a byte order mark, any
 * NUL byte and nesting past a depth limit. read_json checks for the mark and the NUL byte first.
 * It then runs nlohmann's SAX parser with DepthLimitedBuilder, which hands every event to
 * nlohmann's own tree builder but fails an opening bracket once the limit is reached. When nesting
 * is refused, find_too_deep_bracket scans the text again to place the bracket, and
 * recursion_limit_text words the error so that is_recursion_limit_text can recognise it; any other
 * failure keeps the parser's message.
 */
#include "json/json_reader.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace quillark::json {
namespace {

using Json = nlohmann::json;

// nlohmann's own tree builder, stopped at the first bracket that opens a level too many. The
// parser itself walks the text without recursion; only the finished tree would recurse.
class DepthLimitedBuilder {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // With exceptions off, the tree builder reports a parse error by returning false instead of
    // throwing, so sax_parse simply fails and read_json picks the reason.
    DepthLimitedBuilder(Json& root, std::size_t max_depth)
        : dom_(root, /*allow_exceptions_=*/false), max_depth_(max_depth) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) {
        return dom_.number_float(value, text);
    }
    bool string(string_t& value) { return dom_.string(value); }
    bool binary(binary_t& value) { return dom_.binary(value); }
    bool key(string_t& name) { return dom_.key(name); }
    // enter() runs first, so a level too many never reaches dom_ and its false return stops the
    // parse. With max_depth 2, in "[[[" the first two brackets raise depth_ from 0 to 2 and the
    // third is refused.
    bool start_object(std::size_t length) { return enter() && dom_.start_object(length); }
    bool end_object() {
        // Closes the level that enter() counted for the matching opening bracket.
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t length) { return enter() && dom_.start_array(length); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& last_token, const Exception& error) {
        // Kept for read_json, which returns this message when the failure was not a refused level.
        error_ = error.what();
        return dom_.parse_error(position, last_token, error);
    }

    bool too_deep() const { return too_deep_; }
    const std::string& error() const { return error_; }

  private:
    bool enter() {
        // At most max_depth levels are ever open; too_deep_ lets read_json tell this refusal apart
        // from a syntax error.
        if (depth_ >= max_depth_) {
            too_deep_ = true;
            return false;
        }
        ++depth_;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    std::size_t max_depth_;
    // Arrays and objects open at the current event.
    std::size_t depth_ = 0;
    bool too_deep_ = false;
    std::string error_;
};

}  // namespace

bool starts_with_byte_order_mark(std::string_view text) {
    return text.starts_with("\xEF\xBB\xBF");
}

std::optional<TextPosition> find_nul_byte(std::string_view text) {
    const std::size_t at = text.find('\0');
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t line_break = text.rfind('\n', at);
    const std::size_t line_start = line_break == std::string_view::npos ? 0 : line_break + 1;
    const auto lines = static_cast<std::size_t>(
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    return TextPosition{lines + 1, at - line_start + 1};
}

std::optional<TextPosition> find_too_deep_bracket(std::string_view text, std::size_t max_depth) {
    TextPosition position;
    std::size_t line_start = 0;
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inside a string only the closing quote matters, so brackets within string text never
        // change the depth.
        if (in_string) {
            if (c == '\\') {
                ++i;  // an escape never ends the string; \uXXXX goes on as plain characters
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            // Line feeds are only counted outside strings; a JSON string holds none unescaped.
            case '\n':
                ++position.line;
                line_start = i + 1;
                break;
            case '[':
            case '{':
                if (++depth > max_depth) {
                    position.column = i - line_start + 1;
                    return position;
                }
                break;
            case ']':
            case '}':
                // The guard keeps a stray closing bracket from wrapping the unsigned depth around.
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return std::nullopt;
}

// One prefix shared by recursion_limit_text and is_recursion_limit_text, so every message made by
// the first is recognised by the second.
constexpr std::string_view kRecursionLimit = "recursion limit exceeded at line ";

std::string recursion_limit_text(TextPosition position) {
    return std::string(kRecursionLimit) + std::to_string(position.line) + ", column " +
           std::to_string(position.column);
}

bool is_recursion_limit_text(std::string_view error) {
    return error.starts_with(kRecursionLimit);
}

Result<nlohmann::json> read_json(std::string_view text, std::size_t max_depth) {
    // nlohmann skips a leading byte order mark on its own; it is not JSON white space.
    if (starts_with_byte_order_mark(text)) {
        return make_error(
            "syntax error at line 1, column 1: a byte order mark is not part of JSON text");
    }
    // nlohmann also takes a NUL byte for the end of the input, so "{}\0junk" would read as {}.
    // No JSON text holds one: inside a string it would have to be escaped.
    if (auto nul = find_nul_byte(text)) {
        return make_error("syntax error at line " + std::to_string(nul->line) + ", column " +
                          std::to_string(nul->column) + ": a NUL byte is not part of JSON text");
    }
    Json root;
    DepthLimitedBuilder builder(root, max_depth);
    // With strict set, the value must take up the whole text apart from white space, so anything
    // after it is a syntax error.
    const bool ok = Json::sax_parse(text, &builder, Json::input_format_t::json, /*strict=*/true);
    // root is returned only on success; after a failure it may hold part of a tree.
    if (ok) return root;
    if (builder.too_deep()) {
        // What the parser had built is shallow; it goes with `root`.
        auto position = find_too_deep_bracket(text, max_depth);
        return make_error(recursion_limit_text(position.value_or(TextPosition{})));
    }
    // A failed parse with no recorded message falls through to the generic text below.
    if (!builder.error().empty()) return make_error(builder.error());
    return make_error("syntax error: the text is not one JSON value");
}

}  // namespace quillark::json
