#pragma once
// Reading typed values and records out of a JSON document, with the reader's own failure texts:
// "invalid type: {found}, expected {what}", "invalid value: …", "invalid length …" and
// "missing field `{name}`". Command arguments, stored records and the evaluator's records are all
// read with this one vocabulary.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "json/json_writer.hpp"

namespace quillark::json {

// What the reader calls a value it met: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

Error invalid_type(const nlohmann::json& found, std::string_view expected);
Error invalid_value(const nlohmann::json& found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);

namespace detail {

template <class>
inline constexpr bool unsupported_type = false;
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <class T>
inline constexpr bool is_vector = false;
template <class T>
inline constexpr bool is_vector<std::vector<T>> = true;

template <class Int>
constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<Int, std::int64_t>) return "i64";
    if constexpr (std::is_same_v<Int, std::int32_t>) return "i32";
}

// A whole number within the type's range: a float never qualifies, even 3.0; an integer outside
// the range is an invalid value rather than a wrong type.
template <class Int>
Result<Int> read_integer(const nlohmann::json& value) {
    constexpr std::string_view expected = integer_name<Int>();
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
            return static_cast<Int>(n);
        }
    } else if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (std::cmp_greater_equal(n, std::numeric_limits<Int>::min()) &&
            std::cmp_less_equal(n, std::numeric_limits<Int>::max())) {
            return static_cast<Int>(n);
        }
    } else {
        return invalid_type(value, expected);
    }
    return invalid_value(value, expected);
}

}  // namespace detail

// A value of type T: i32, i64, bool, text, f64, a list or map of texts, any JSON value, a
// list of such values, or an optional one (null reads as absent).
template <class T>
Result<T> read_value(const nlohmann::json& value) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) return invalid_type(value, "a boolean");
        return value.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        return detail::read_integer<T>(value);
    } else if constexpr (std::is_same_v<T, double>) {
        if (!value.is_number()) return invalid_type(value, "f64");
        return value.get<double>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) return invalid_type(value, "a string");
        return value.get<std::string>();
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        return value;
    } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
        if (!value.is_object()) return invalid_type(value, "a map");
        T map;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!it.value().is_string()) return invalid_type(it.value(), "a string");
            map.emplace(it.key(), it.value().template get<std::string>());
        }
        return map;
    } else if constexpr (detail::is_vector<T>) {
        if (!value.is_array()) return invalid_type(value, "a sequence");
        T list;
        list.reserve(value.size());
        for (const auto& element : value) {
            auto read = read_value<typename T::value_type>(element);
            if (!read) return make_error(read.error());
            list.push_back(std::move(*read));
        }
        return list;
    } else if constexpr (detail::is_optional<T>) {
        if (value.is_null()) return T{};
        auto read = read_value<typename T::value_type>(value);
        if (!read) return make_error(read.error());
        return T{std::move(*read)};
    } else {
        static_assert(detail::unsupported_type<T>, "no JSON reader for this type");
    }
}

// ---- Records ------------------------------------------------------------------------------

// One field of a record as a document holds it: its key, whether it must be there, how its
// value is read into the record and, for records the program also writes, how it is written
// (compact text) and what it is as a generic value. `Node` is the document's value type.
template <class Record, class Node = nlohmann::json>
struct Field {
    std::string_view name;
    bool required;
    Result<void> (*read)(const Node& value, Record& record);
    void (*write)(std::string& out, const Record& record) = nullptr;
    nlohmann::json (*value)(const Record& record) = nullptr;
};

namespace detail {

template <class>
struct member_of;
template <class Record, class T>
struct member_of<T Record::*> {
    using record = Record;
    using type = T;
};

template <auto Member>
Result<void> read_member(const nlohmann::json& value,
                         typename member_of<decltype(Member)>::record& record) {
    auto read = read_value<typename member_of<decltype(Member)>::type>(value);
    if (!read) return make_error(read.error());
    record.*Member = std::move(*read);
    return {};
}

template <auto Member>
void write_member(std::string& out, const typename member_of<decltype(Member)>::record& record) {
    write_json(out, record.*Member);
}

template <class T>
nlohmann::json generic_value(const T& value) {
    return nlohmann::json(value);
}
template <class T>
nlohmann::json generic_value(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

template <auto Member>
nlohmann::json member_value(const typename member_of<decltype(Member)>::record& record) {
    return generic_value(record.*Member);
}

}  // namespace detail

// The field `name` held in `Member`: read with read_value, written with write_json, and as a
// generic value the member's own (null when absent); required unless the member is optional.
template <auto Member>
constexpr Field<typename detail::member_of<decltype(Member)>::record> field(std::string_view name) {
    using T = typename detail::member_of<decltype(Member)>::type;
    return {name, !detail::is_optional<T>, &detail::read_member<Member>,
            &detail::write_member<Member>, &detail::member_value<Member>};
}

// A record's name ("Prompt") and its fields in declared order.
template <class Record, class Node = nlohmann::json>
struct RecordFields {
    std::string_view name;
    std::span<const Field<Record, Node>> fields;
};

// How the record reader walks a document. These serve nlohmann::json; another document type
// brings its own overloads, found beside its type.
inline bool is_json_object(const nlohmann::json& value) {
    return value.is_object();
}
inline bool is_json_array(const nlohmann::json& value) {
    return value.is_array();
}
inline std::size_t json_array_size(const nlohmann::json& value) {
    return value.size();
}
inline const nlohmann::json& json_array_at(const nlohmann::json& value, std::size_t index) {
    return value[index];
}
template <class Visit>
Result<void> for_each_json_member(const nlohmann::json& object, Visit visit) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (auto visited = visit(std::string_view(it.key()), it.value()); !visited) return visited;
    }
    return {};
}

// An object is read member by member in its own order: a key that names no field is skipped
// unexamined, a bad value is reported before any missing field, and a field given twice is
// refused. An array holds exactly one element per field, in declared order. Anything else is
// "invalid type: {found}, expected struct {Record}".
template <class Record, class Node>
Result<Record> read_record(const Node& value, const RecordFields<Record, Node>& shape) {
    const auto& fields = shape.fields;
    Record record{};
    if (is_json_object(value)) {
        std::vector<bool> seen(fields.size(), false);
        auto visited = for_each_json_member(value, [&](std::string_view key, const Node& member) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].name != key) continue;
                if (seen[i]) {
                    return Result<void>(make_error("duplicate field `" + std::string(key) + "`"));
                }
                seen[i] = true;
                return fields[i].read(member, record);
            }
            return Result<void>();
        });
        if (!visited) return make_error(visited.error());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].required && !seen[i]) {
                return make_error("missing field `" + std::string(fields[i].name) + "`");
            }
        }
        return record;
    }
    if (is_json_array(value)) {
        const std::size_t size = json_array_size(value);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i >= size) {
                return invalid_length(i, "struct " + std::string(shape.name) + " with " +
                                             std::to_string(fields.size()) + " elements");
            }
            if (auto read = fields[i].read(json_array_at(value, i), record); !read) {
                return make_error(read.error());
            }
        }
        if (size > fields.size()) return invalid_length(size, "fewer elements in array");
        return record;
    }
    return make_error("invalid type: " + describe_json_value(value) + ", expected struct " +
                      std::string(shape.name));
}

// The record as an object of its fields, in declared order.
template <class Record>
void write_record(std::string& out, const Record& record, const RecordFields<Record>& shape) {
    ObjectWriter object(out);
    for (const auto& field : shape.fields) field.write(object.key(field.name), record);
}

// The record as a generic value: an object of its fields, keys sorted as nlohmann::json keeps
// them (the local API's form).
template <class Record>
nlohmann::json record_value(const Record& record, const RecordFields<Record>& shape) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& field : shape.fields) object[field.name] = field.value(record);
    return object;
}

// A JSON array of records, in order; the first bad element fails the whole list.
template <class Record>
Result<std::vector<Record>> read_records(const nlohmann::json& value,
                                         const RecordFields<Record>& shape) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<Record> records;
    records.reserve(value.size());
    for (const auto& element : value) {
        auto record = read_record(element, shape);
        if (!record) return make_error(record.error());
        records.push_back(std::move(*record));
    }
    return records;
}

}  // namespace quillark::json
