#pragma once
// The one compact JSON writer of the program. nlohmann's dump() lays doubles out differently
// (1e+15), so every reply to the page, every local API reply and every model request body is
// written here.
//
// A value is written with write_json(out, value): the overloads below cover texts, numbers,
// booleans, generic values, optional values (null when absent), lists, text maps and pairs;
// each record brings its own overload beside its type, written with an ObjectWriter, and is
// found by argument-dependent lookup, so a list or an optional record is written the same way.
#include <charconv>
#include <concepts>
#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillark::json {

// A JSON string in double quotes: \" \\ \b \t \n \f \r, other controls as \u00xx, every other
// byte as it is. Invalid UTF-8 is replaced by U+FFFD so the output is always valid JSON.
void append_string(std::string& out, std::string_view text);

// The same text, when `text` is valid UTF-8 throughout, and true; otherwise nothing is written
// and false. One pass over the bytes for both the check and the copy.
bool append_utf8_string(std::string& out, std::string_view text);

// Shortest round-trip digits laid out as 8.0, 12.5, 0.001234, 1e16, 1.5e-7; NaN and infinities
// are written as null.
void append_double(std::string& out, double value);

// Decimal digits, with a '-' for a negative value.
template <std::integral Integer>
void append_integer(std::string& out, Integer value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;  // 24 bytes hold every 64-bit integer
    out.append(buffer, end);
}

// A generic value, compact, object keys in the value's own order (sorted for nlohmann::json).
void append_compact(std::string& out, const nlohmann::json& value);
void append_compact(std::string& out, const nlohmann::ordered_json& value);
std::string write_compact(const nlohmann::json& value);
std::string write_compact(const nlohmann::ordered_json& value);

}  // namespace quillark::json

namespace quillark {

inline void write_json(std::string& out, std::string_view text) {
    json::append_string(out, text);
}
inline void write_json(std::string& out, const std::string& text) {
    json::append_string(out, text);
}
inline void write_json(std::string& out, const char* text) {
    json::append_string(out, text);
}
inline void write_json(std::string& out, bool value) {
    out += value ? "true" : "false";
}
inline void write_json(std::string& out, double value) {
    json::append_double(out, value);
}
template <std::integral Integer>
requires(!std::is_same_v<Integer, bool> &&
         !std::is_same_v<Integer, char>) void write_json(std::string& out, Integer value) {
    json::append_integer(out, value);
}
inline void write_json(std::string& out, std::nullptr_t) {
    out += "null";
}
inline void write_json(std::string& out, const nlohmann::json& value) {
    json::append_compact(out, value);
}

// An object of texts, in the map's (sorted) key order.
void write_json(std::string& out, const std::map<std::string, std::string>& map);

template <class T>
void write_json(std::string& out, const std::optional<T>& value) {
    if (value) {
        write_json(out, *value);
    } else {
        out += "null";
    }
}

template <class T>
void write_json(std::string& out, const std::vector<T>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ',';
        write_json(out, list[i]);
    }
    out += ']';
}

// A two-element array.
template <class First, class Second>
void write_json(std::string& out, const std::pair<First, Second>& pair) {
    out += '[';
    write_json(out, pair.first);
    out += ',';
    write_json(out, pair.second);
    out += ']';
}

namespace json {

// Writes one object: '{' now, '}' when it goes, members in the order they are written.
class ObjectWriter {
  public:
    explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
    ~ObjectWriter() { out_ += '}'; }
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;

    // The member `name` (which needs no escaping) with `value` written by its write_json.
    template <class T>
    void field(std::string_view name, const T& value) {
        write_json(key(name), value);
    }

    // Starts the member `name`; its value is then appended to the text handed back.
    std::string& key(std::string_view name) {
        if (!first_) out_ += ',';
        first_ = false;
        out_ += '"';
        out_ += name;
        out_ += "\":";
        return out_;
    }

  private:
    std::string& out_;
    bool first_ = true;
};

}  // namespace json

}  // namespace quillark
