/*
 * Builds the reader's failure texts. describe_json_value names a value's kind and, for scalars,
 * its content; invalid_type, invalid_value and invalid_length wrap that in the fixed "…, expected
 * …" form.
 */
#include "json/json_fields.hpp"

#include "json/json_writer.hpp"

namespace quillark::json {

std::string describe_json_value(const nlohmann::json& value) {
    std::string text;
    switch (value.type()) {
        case nlohmann::json::value_t::null:
        // A discarded value is described as null, the same as a real null.
        case nlohmann::json::value_t::discarded:
            return "null";
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case nlohmann::json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case nlohmann::json::value_t::number_float:
            text = "floating point `";
            // append_double writes the number as the JSON writer does, so 1.5 gives floating point
            // `1.5`.
            append_double(text, value.get<double>());
            return text + "`";
        case nlohmann::json::value_t::string:
            text = "string ";
            // append_string adds the quotes and escapes, so x gives string "x".
            append_string(text, value.get_ref<const std::string&>());
            return text;
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        case nlohmann::json::value_t::binary:
            return "byte array";
    }
    // Reached only for a type value the switch does not list; it also keeps the function from
    // ending without a return.
    return "null";
}

Error invalid_type(const nlohmann::json& found, std::string_view expected) {
    return make_error("invalid type: " + describe_json_value(found) + ", expected " +
                      std::string(expected));
}

Error invalid_value(const nlohmann::json& found, std::string_view expected) {
    return make_error("invalid value: " + describe_json_value(found) + ", expected " +
                      std::string(expected));
}

Error invalid_length(std::size_t length, std::string_view expected) {
    return make_error("invalid length " + std::to_string(length) + ", expected " +
                      std::string(expected));
}

}  // namespace quillark::json
