#pragma once
// A JSON reading that keeps what the generic value loses: every member of an object in text
// order, duplicates included, and the three kinds of number apart. The evaluator reply parser
// needs both to refuse a record whose field is given twice.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace quillark {

struct JsonMember;

// Nested at most json::kMaxNestingDepth deep (the reader refuses deeper text), so the
// recursive destruction of a tree stays far within any thread's stack.
struct JsonNode {
    enum class Kind { null, boolean, integer, unsigned_integer, floating, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
    double floating = 0;
    std::string string;
    std::vector<JsonNode> items;
    std::vector<JsonMember> members;
};

struct JsonMember {
    std::string name;
    JsonNode value;
};

struct JsonTreeReading {
    std::optional<JsonNode> tree;
    // The text reads as JSON up to a number too large for a double (1e400, -1e400), where the
    // reading stopped: it has no tree, yet it is no prose to take digits from either.
    bool number_out_of_range = false;
};

// The whole text as one JSON value with only JSON white space around it; no tree when the text
// is anything else (a leading byte order mark or a NUL byte included). A number too large for
// a double (1e400) and arrays or objects nested deeper than json::kMaxNestingDepth make the
// text unreadable.
JsonTreeReading parse_json_tree(std::string_view text);

// A JSON number as a double: integers converted to the nearest double. None for other kinds.
std::optional<double> json_number(const JsonNode& node);

// The last member named `key` of an object (the generic value keeps the last of duplicates).
const JsonNode* last_member(const JsonNode& object, std::string_view key);

// How json::read_record walks a tree (see json/json_fields.hpp).
inline bool is_json_object(const JsonNode& node) {
    return node.kind == JsonNode::Kind::object;
}
inline bool is_json_array(const JsonNode& node) {
    return node.kind == JsonNode::Kind::array;
}
inline std::size_t json_array_size(const JsonNode& node) {
    return node.items.size();
}
inline const JsonNode& json_array_at(const JsonNode& node, std::size_t index) {
    return node.items[index];
}
template <class Visit>
Result<void> for_each_json_member(const JsonNode& object, Visit visit) {
    for (const JsonMember& member : object.members) {
        if (auto visited = visit(std::string_view(member.name), member.value); !visited) {
            return visited;
        }
    }
    return {};
}
std::string describe_json_value(const JsonNode& node);

}  // namespace quillark
