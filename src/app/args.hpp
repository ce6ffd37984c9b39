#pragma once
// Reading one JSON argument of a command from its payload, with the shell's rejection texts.
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/command_call.hpp"
#include "common/result.hpp"
#include "database/records.hpp"
#include "json/json_fields.hpp"

namespace quillark {

namespace args_detail {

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

// The `settings` list of batch_update_settings: an array of [key, value] text pairs.
inline Result<std::vector<SettingPair>> setting_pairs_from_json(const nlohmann::json& value) {
    if (!value.is_array()) return json::invalid_type(value, "a sequence");
    std::vector<SettingPair> pairs;
    pairs.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_array()) return json::invalid_type(element, "a tuple of size 2");
        // Elements are read in order, so a wrong first element is reported before a short pair.
        for (std::size_t i = 0; i < 2; ++i) {
            if (i >= element.size()) return json::invalid_length(i, "a tuple of size 2");
            if (!element[i].is_string()) return json::invalid_type(element[i], "a string");
        }
        if (element.size() > 2) {
            return json::invalid_length(element.size(), "fewer elements in array");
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
    return read_arg_with(cmd, payload, key, json::read_value<T>);
}

template <class T>
Result<std::optional<T>> read_optional_arg(std::string_view cmd, const Payload& payload,
                                           std::string_view key) {
    return read_optional_arg_with(cmd, payload, key, json::read_value<T>);
}

}  // namespace quillark
