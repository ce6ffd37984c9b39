#pragma once
// The JSON forms of the records: readers from a generic JSON value (object form and positional
// array form, with the reader's exact failure texts), compact writers in declared order, and
// the sorted-key builders of the local API.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "database/records.hpp"

namespace quillark {

// An array is read by the array form, an object by the object form (json::read_record); any
// other kind fails with "invalid type: {found}, expected struct Prompt" (and so on).
Result<Prompt> prompt_from_json(const nlohmann::json& value);
Result<Category> category_from_json(const nlohmann::json& value);
Result<ModelBackend> model_backend_from_json(const nlohmann::json& value);

// Compact, every field in declared order, absent values as null. They cannot fail.
void prompt_to_json(std::string& out, const Prompt& prompt);
void category_to_json(std::string& out, const Category& category);
void model_backend_to_json(std::string& out, const ModelBackend& backend);
void setting_to_json(std::string& out, const Setting& setting);

// Command replies: a list as a JSON array in list order, an absent record as null.
void prompt_to_json(std::string& out, const std::optional<Prompt>& prompt);
void model_backend_to_json(std::string& out, const std::optional<ModelBackend>& backend);
void setting_to_json(std::string& out, const std::optional<Setting>& setting);
void prompts_to_json(std::string& out, const std::vector<Prompt>& prompts);
void categories_to_json(std::string& out, const std::vector<Category>& categories);
void model_backends_to_json(std::string& out, const std::vector<ModelBackend>& backends);
void settings_to_json(std::string& out, const std::vector<Setting>& settings);

// The column texts of `tags`, `variables` and `default_values`.
void string_list_to_json(std::string& out, const std::vector<std::string>& list);
void string_map_to_json(std::string& out, const StringMap& map);

// Generic values with sorted keys, for the local HTTP API.
nlohmann::json prompt_to_json_value(const Prompt& prompt);
nlohmann::json category_to_json_value(const Category& category);

}  // namespace quillark
