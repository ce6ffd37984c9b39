/*
 * Reads JSON text into a JsonNode tree through nlohmann's SAX interface. Object members stay in
 * their text order with duplicate keys kept, and each number keeps its kind: signed, unsigned or
 * floating. TreeBuilder takes the parser's events, keeps a stack of open containers and a parallel
 * stack of pending keys, and hangs each finished value on the innermost open container or makes it
 * the root. parse_json_tree runs the reading and reports whether it stopped on a number beyond the
 * double range. json_number, last_member and describe_json_value then read the finished tree.
 */
#include "models/json_tree.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "json/json_reader.hpp"
#include "json/json_writer.hpp"

namespace quillark {
namespace {

// Each callback returns true to go on reading; any false stops the parse.
class TreeBuilder {
  public:
    using number_integer_t = std::int64_t;
    using number_unsigned_t = std::uint64_t;
    using number_float_t = double;
    using string_t = std::string;
    using binary_t = nlohmann::json::binary_t;

    bool null() { return attach(JsonNode{}); }
    bool boolean(bool value) {
        JsonNode node;
        node.kind = JsonNode::Kind::boolean;
        node.boolean = value;
        return attach(std::move(node));
    }
    bool number_integer(std::int64_t value) {
        JsonNode node;
        node.kind = JsonNode::Kind::integer;
        node.integer = value;
        return attach(std::move(node));
    }
    bool number_unsigned(std::uint64_t value) {
        JsonNode node;
        node.kind = JsonNode::Kind::unsigned_integer;
        node.unsigned_integer = value;
        return attach(std::move(node));
    }
    // A value that is not finite is refused, and the false return stops the reading.
    bool number_float(double value, const std::string&) {
        if (!std::isfinite(value)) return false;
        JsonNode node;
        node.kind = JsonNode::Kind::floating;
        node.floating = value;
        return attach(std::move(node));
    }
    bool string(std::string& value) {
        JsonNode node;
        node.kind = JsonNode::Kind::string;
        node.string = std::move(value);
        return attach(std::move(node));
    }
    // A binary value is refused, and that stops the reading.
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) {
        // When open_ already holds kMaxNestingDepth containers, the next one fails the whole
        // parse.
        if (too_deep()) return false;
        open_.emplace_back();
        open_.back().kind = JsonNode::Kind::object;
        // Arrays get a key slot too, so keys_ and open_ always have the same length and
        // keys_.back() belongs to the innermost container.
        keys_.emplace_back();
        return true;
    }
    bool key(std::string& name) {
        // The key waits in the slot until its value arrives, and attach then pairs the two.
        keys_.back() = std::move(name);
        return true;
    }
    bool end_object() {
        // The container's own slot is popped before close, so that attach files the finished
        // object under the parent's pending key.
        keys_.pop_back();
        return close();
    }
    bool start_array(std::size_t) {
        if (too_deep()) return false;
        open_.emplace_back();
        open_.back().kind = JsonNode::Kind::array;
        keys_.emplace_back();
        return true;
    }
    bool end_array() {
        keys_.pop_back();
        return close();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        failed_ = true;
        // Only the overflow error marks the failure as out of range; a syntax error leaves it
        // false.
        out_of_range_ = error.id == kNumberOverflow;
        return false;
    }

    bool number_out_of_range() const { return out_of_range_; }
    // Rvalue-qualified because the root is moved out. It gives no tree when the reading failed,
    // gave no value, or left a container open.
    std::optional<JsonNode> result() && {
        if (failed_ || !root_ || !open_.empty()) return std::nullopt;
        return std::move(root_);
    }

  private:
    // nlohmann's error for a number literal beyond the double range; the reading stops there.
    static constexpr int kNumberOverflow = 406;

    bool too_deep() {
        if (open_.size() < json::kMaxNestingDepth) return false;
        failed_ = true;
        return true;
    }
    bool close() {
        JsonNode done = std::move(open_.back());
        open_.pop_back();
        return attach(std::move(done));
    }
    bool attach(JsonNode node) {
        // With no container open, the value becomes the root; a top-level scalar such as 5 ends up
        // here.
        if (open_.empty()) {
            root_ = std::move(node);
            return true;
        }
        JsonNode& parent = open_.back();
        if (parent.kind == JsonNode::Kind::array) {
            parent.items.push_back(std::move(node));
        } else {
            // Members are appended, never merged, so {"a":1,"a":2} keeps both in order.
            parent.members.push_back(JsonMember{keys_.back(), std::move(node)});
        }
        return true;
    }

    std::vector<JsonNode> open_;
    std::vector<std::string> keys_;
    std::optional<JsonNode> root_;
    bool failed_ = false;
    bool out_of_range_ = false;
};

}  // namespace

// A leading byte order mark or a NUL byte gives no tree and no out-of-range flag. The true
// argument asks for strict reading, so text after the value, as in {}x, fails the parse.
JsonTreeReading parse_json_tree(std::string_view text) {
    // nlohmann skips a leading byte order mark and stops at a NUL byte; neither is JSON.
    if (json::starts_with_byte_order_mark(text) || json::find_nul_byte(text)) return {};
    TreeBuilder builder;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true);
    } catch (const std::exception&) {
        return {};
    }
    // Failing on depth or on a value the builder refused leaves the out-of-range flag false.
    if (!ok) return {std::nullopt, builder.number_out_of_range()};
    return {std::move(builder).result(), false};
}

// Integers are converted to double and can lose precision past 2^53: 9007199254740993 becomes
// 9007199254740992.
std::optional<double> json_number(const JsonNode& node) {
    switch (node.kind) {
        case JsonNode::Kind::integer:
            return static_cast<double>(node.integer);
        case JsonNode::Kind::unsigned_integer:
            return static_cast<double>(node.unsigned_integer);
        case JsonNode::Kind::floating:
            return node.floating;
        default:
            return std::nullopt;
    }
}

// With duplicate keys the last one wins: {"a":1,"a":2} gives the node for 2. A non-object or an
// absent key gives nullptr. The pointer points into `object` and is valid only while `object` is.
const JsonNode* last_member(const JsonNode& object, std::string_view key) {
    if (object.kind != JsonNode::Kind::object) return nullptr;
    const JsonNode* found = nullptr;
    for (const auto& [name, value] : object.members) {
        if (name == key) found = &value;
    }
    return found;
}

std::string describe_json_value(const JsonNode& node) {
    std::string text;
    switch (node.kind) {
        case JsonNode::Kind::null:
            return "null";
        case JsonNode::Kind::boolean:
            return node.boolean ? "boolean `true`" : "boolean `false`";
        case JsonNode::Kind::integer:
            return "integer `" + std::to_string(node.integer) + "`";
        case JsonNode::Kind::unsigned_integer:
            return "integer `" + std::to_string(node.unsigned_integer) + "`";
        case JsonNode::Kind::floating:
            text = "floating point `";
            json::append_double(text, node.floating);
            return text + "`";
        case JsonNode::Kind::string:
            text = "string ";
            json::append_string(text, node.string);
            return text;
        case JsonNode::Kind::array:
            return "sequence";
        case JsonNode::Kind::object:
            // The object case breaks out of the switch, so the function still ends in a return
            // even for a kind outside the listed ones.
            break;
    }
    return "map";
}

}  // namespace quillark
