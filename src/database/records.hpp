#pragma once
// The four records of the prompt store. Plain structs, fields in declared order: that order is
// the order of the JSON writers and of the positional array form of the readers.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quillark {

// Variable name to value. The written order of a map is not part of any contract; a sorted map
// keeps it stable from one write to the next.
using StringMap = std::map<std::string, std::string>;

// One stored prompt version.
struct Prompt {
    std::optional<std::int64_t> id{};
    std::string name{};
    std::optional<std::string> description{};
    std::string content{};
    std::optional<std::int64_t> category{};
    std::vector<std::string> tags{};
    StringMap variables{};
    StringMap default_values{};
    std::optional<double> score{};
    std::optional<std::int32_t> timeout{};
    std::optional<std::int32_t> version{};
    std::optional<std::int64_t> origin{};  // id of the first row of the version family
    std::optional<std::string> created_at{};
    std::optional<std::string> updated_at{};
};

struct Category {
    std::optional<std::int64_t> id{};
    nlohmann::json name{};  // any JSON value, as a rule a text or an object of names per language
    std::string color{};
    std::optional<std::int32_t> ord{};
    std::optional<std::string> created_at{};
};

struct ModelBackend {
    std::optional<std::int64_t> id{};
    std::string name{};
    std::string provider{};
    std::optional<std::int64_t> category{};
    std::string base_url{};
    std::string api_key{};  // plain text above the store; protected only inside the file
    std::string model{};
    std::string api_type{};
    std::optional<std::int32_t> max_tokens{};
    std::optional<double> temperature{};
    std::optional<std::int32_t> timeout{};
    bool is_active = true;
    std::optional<std::string> created_at{};
    std::optional<std::string> updated_at{};
};

struct Setting {
    std::optional<std::int64_t> id{};
    std::string key{};
    std::string value{};
    std::optional<std::string> description{};
    std::optional<std::string> created_at{};
    std::optional<std::string> updated_at{};
};

// One (key, value) pair of Database::batch_update_settings.
struct SettingPair {
    std::string key{};
    std::string value{};
};

}  // namespace quillark
