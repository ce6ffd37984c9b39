// The parsers of the prompt columns `tags`, `variables` and `default_values` against the
// program's strict JSON reader: both accept exactly the same texts of their shape and read the
// same values, and what the column writers produce parses back unchanged.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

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

// An object whose every member, duplicates included, is a string; the last of a key wins. The
// generic value cannot be the reference here: it keeps only the last of a duplicate key, so
// {"a":1,"a":"x"} would look like an object of strings.
class StringMapReference {
  public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = std::string;
    using binary_t = nlohmann::json::binary_t;

    bool null() { return false; }
    bool boolean(bool) { return false; }
    bool number_integer(number_integer_t) { return false; }
    bool number_unsigned(number_unsigned_t) { return false; }
    bool number_float(number_float_t, const string_t&) { return false; }
    bool binary(binary_t&) { return false; }
    bool start_array(std::size_t) { return false; }
    bool end_array() { return false; }
    bool start_object(std::size_t) { return !std::exchange(opened_, true); }
    bool end_object() { return true; }
    bool key(string_t& name) {
        key_ = std::move(name);
        return true;
    }
    bool string(string_t& value) {
        if (!opened_) return false;
        map_.insert_or_assign(key_, std::move(value));
        return true;
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) {
        return false;
    }

    static std::optional<StringMap> read(std::string_view text) {
        if (json::starts_with_byte_order_mark(text) || json::find_nul_byte(text)) {
            return std::nullopt;
        }
        StringMapReference reference;
        if (!nlohmann::json::sax_parse(text, &reference)) return std::nullopt;
        return std::move(reference.map_);
    }

  private:
    bool opened_ = false;
    std::string key_;
    StringMap map_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Result<nlohmann::json> value = json::read_json(text);

    const auto list = parse_string_list(text);
    fuzz::check(list == reference_list(value), "the list parser and the reader disagree", text);
    if (list) {
        std::string written;
        write_json(written, *list);
        fuzz::check(parse_string_list(written) == list, "a written list reads back changed",
                    written);
    }

    const auto map = parse_string_map(text);
    fuzz::check(map == StringMapReference::read(text), "the map parser and the reader disagree",
                text);
    if (map) {
        std::string written;
        write_json(written, *map);
        fuzz::check(parse_string_map(written) == map, "a written map reads back changed", written);
    }
    return 0;
}
