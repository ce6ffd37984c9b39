#pragma once
// The JSON forms of the records, beside them: readers from a generic JSON value (object form and
// positional array form, with the reader's exact failure texts), compact writers in declared
// order, and the sorted-key builders of the local API.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "database/records.hpp"
#include "json/json_writer.hpp"

namespace quillark {

// An array is read by the array form, an object by the object form (json::read_record); any
// other kind fails with "invalid type: {found}, expected struct Prompt" (and so on).
Result<Prompt> prompt_from_json(const nlohmann::json& value);
Result<Category> category_from_json(const nlohmann::json& value);
Result<ModelBackend> model_backend_from_json(const nlohmann::json& value);

// Compact, every field in declared order, absent values as null. They cannot fail. Lists and
// absent records are written by json/json_writer.hpp's write_json for vectors and optionals.
void write_json(std::string& out, const Prompt& prompt);
void write_json(std::string& out, const Category& category);
void write_json(std::string& out, const ModelBackend& backend);
void write_json(std::string& out, const Setting& setting);
// A list of prompts, its text reserved in one go (a library's list runs to tens of MB).
void write_json(std::string& out, const std::vector<Prompt>& prompts);

// Generic values with sorted keys, for the local HTTP API.
nlohmann::json prompt_to_json_value(const Prompt& prompt);
nlohmann::json category_to_json_value(const Category& category);

}  // namespace quillark
