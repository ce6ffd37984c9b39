// The parsers of the prompt columns `tags`, `variables` and `default_values` against the
// program's strict JSON reader: both accept exactly the same texts of their shape and read the
// same values, and what the column writers produce parses back unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "database/json_columns.hpp"
#include "database/records_json.hpp"
#include "fuzz_support.hpp"
#include "json/json_reader.hpp"

namespace {

using namespace quillark;

std::optional<std::vector<std::string>> reference_list(const Result<nlohmann::json>& value) {
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> list;
    for (const auto& element : *value) {
        if (!element.is_string()) return std::nullopt;
        list.push_back(element.get<std::string>());
    }
    return list;
}

std::optional<StringMap> reference_map(const Result<nlohmann::json>& value) {
    if (!value || !value->is_object()) return std::nullopt;
    StringMap map;
    for (auto it = value->begin(); it != value->end(); ++it) {
        if (!it.value().is_string()) return std::nullopt;
        map[it.key()] = it.value().get<std::string>();
    }
    return map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Result<nlohmann::json> value = json::read_json(text);

    const auto list = parse_string_list(text);
    fuzz::check(list == reference_list(value), "the list parser and the reader disagree", text);
    if (list) {
        std::string written;
        string_list_to_json(written, *list);
        fuzz::check(parse_string_list(written) == list, "a written list reads back changed",
                    written);
    }

    const auto map = parse_string_map(text);
    fuzz::check(map == reference_map(value), "the map parser and the reader disagree", text);
    if (map) {
        std::string written;
        string_map_to_json(written, *map);
        fuzz::check(parse_string_map(written) == map, "a written map reads back changed", written);
    }
    return 0;
}
