#pragma once
// Reading one JSON argument of a command from its payload, with the shell's rejection texts.
// Header-only: the command bodies of the model and local-API libraries use it, and the app
// library links those libraries.
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/command.hpp"
#include "common/result.hpp"
#include "database/records.hpp"
#include "json/json_writer.hpp"

namespace quillark {

namespace args_detail {

template <class>
inline constexpr bool unsupported_type = false;

inline std::string prefix(std::string_view cmd, std::string_view key) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(cmd).append("`: ");
    return text;
}

inline Error missing_key(std::string_view cmd, std::string_view key) {
    std::string text = prefix(cmd, key);
    text.append("command ").append(cmd).append(" missing required key ").append(key);
    return make_error(std::move(text));
}

inline Error bytes_payload(std::string_view cmd, std::string_view key) {
    std::string text = prefix(cmd, key);
    text.append("command ")
        .append(cmd)
        .append(" expected a value for key ")
        .append(key)
        .append(" but the IPC call used a bytes payload");
    return make_error(std::move(text));
}

// The value under `key`, or null when the payload is no object or has no such key.
inline const nlohmann::json* find(const nlohmann::json& payload, std::string_view key) {
    if (!payload.is_object()) return nullptr;
    auto it = payload.find(key);
    return it == payload.end() ? nullptr : &*it;
}

}  // namespace args_detail

// What the JSON reader calls a value it met, for "invalid type: {found}, expected ...".
inline std::string describe_json_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case nlohmann::json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case nlohmann::json::value_t::number_float: {
            std::string text = "floating point `";
            json::append_double(text, value.get<double>());
            return text + "`";
        }
        case nlohmann::json::value_t::string: {
            std::string text = "string ";
            json::append_string(text, value.get_ref<const std::string&>());
            return text;
        }
        case nlohmann::json::value_t::array:
        case nlohmann::json::value_t::binary:
            return "sequence";
        case nlohmann::json::value_t::object:
        case nlohmann::json::value_t::discarded:
            break;
    }
    return "map";
}

inline Error invalid_type(const nlohmann::json& found, std::string_view expected) {
    return make_error("invalid type: " + describe_json_value(found) + ", expected " +
                      std::string(expected));
}

// A whole number within [low, high]: a float never qualifies, even 3.0; an integer outside
// the range is an invalid value rather than a wrong type.
template <class Int>
Result<Int> integer_from_json(const nlohmann::json& value, std::string_view expected) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
            return static_cast<Int>(n);
        }
    } else if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n >= std::numeric_limits<Int>::min() && n <= std::numeric_limits<Int>::max()) {
            return static_cast<Int>(n);
        }
    } else {
        return invalid_type(value, expected);
    }
    return make_error("invalid value: " + describe_json_value(value) + ", expected " +
                      std::string(expected));
}

// The scalar types a command argument can have: i32, i64, bool, text.
template <class T>
Result<T> value_from_json(const nlohmann::json& value) {
    if constexpr (std::is_same_v<T, std::int64_t>) {
        return integer_from_json<std::int64_t>(value, "i64");
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return integer_from_json<std::int32_t>(value, "i32");
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) return invalid_type(value, "a boolean");
        return value.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) return invalid_type(value, "a string");
        return value.get<std::string>();
    } else {
        static_assert(args_detail::unsupported_type<T>, "no JSON reader for this argument type");
    }
}

// The `settings` list of batch_update_settings: an array of [key, value] text pairs.
inline Result<std::vector<SettingPair>> setting_pairs_from_json(const nlohmann::json& value) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<SettingPair> pairs;
    pairs.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_array()) return invalid_type(element, "a tuple of size 2");
        // Elements are read in order, so a wrong first element is reported before a short pair.
        for (std::size_t i = 0; i < 2; ++i) {
            if (i >= element.size()) {
                return make_error("invalid length " + std::to_string(i) +
                                  ", expected a tuple of size 2");
            }
            if (!element[i].is_string()) return invalid_type(element[i], "a string");
        }
        if (element.size() > 2) {
            return make_error("invalid length " + std::to_string(element.size()) +
                              ", expected fewer elements in array");
        }
        SettingPair pair;
        pair.key = element[0].get<std::string>();
        pair.value = element[1].get<std::string>();
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

// Reads the required argument `key` of command `cmd` with `reader` (a function from a JSON
// value to Result<T>, such as prompt_from_json), prefixing a failure with the shell's text.
template <class Reader>
auto read_arg_with(std::string_view cmd, const Payload& payload, std::string_view key,
                   Reader&& reader) -> decltype(reader(std::declval<const nlohmann::json&>())) {
    if (!payload.json) return args_detail::bytes_payload(cmd, key);
    const nlohmann::json* value = args_detail::find(*payload.json, key);
    if (!value) return args_detail::missing_key(cmd, key);
    auto read = reader(*value);
    if (!read) return make_error(args_detail::prefix(cmd, key) + read.error());
    return read;
}

// The same for an optional argument: absent when the key is missing or its value is null.
template <class Reader>
auto read_optional_arg_with(std::string_view cmd, const Payload& payload, std::string_view key,
                            Reader&& reader)
    -> Result<
        std::optional<std::decay_t<decltype(*reader(std::declval<const nlohmann::json&>()))>>> {
    using T = std::decay_t<decltype(*reader(std::declval<const nlohmann::json&>()))>;
    if (!payload.json) return args_detail::bytes_payload(cmd, key);
    const nlohmann::json* value = args_detail::find(*payload.json, key);
    if (!value || value->is_null()) return std::optional<T>();
    auto read = reader(*value);
    if (!read) return make_error(args_detail::prefix(cmd, key) + read.error());
    return std::optional<T>(std::move(*read));
}

template <class T>
Result<T> read_arg(std::string_view cmd, const Payload& payload, std::string_view key) {
    return read_arg_with(cmd, payload, key, value_from_json<T>);
}

template <class T>
Result<std::optional<T>> read_optional_arg(std::string_view cmd, const Payload& payload,
                                           std::string_view key) {
    return read_optional_arg_with(cmd, payload, key, value_from_json<T>);
}

}  // namespace quillark
