// Reading the evaluation's input records from the command's JSON arguments.
#include <array>

#include "app/args.hpp"
#include "models/evaluation.hpp"

namespace quillark {
namespace {

// The reader's scheme for a record: an object visited in key order (unknown keys skipped,
// the first bad value reported before any missing key), or an array with one element per
// field. `read_field(i, value)` reads field i and returns an error text or nothing.
template <std::size_t N, class ReadField>
std::optional<std::string> read_record(const nlohmann::json& value,
                                       const std::array<std::string_view, N>& keys,
                                       const std::array<bool, N>& required,
                                       std::string_view record_name, ReadField read_field) {
    if (value.is_object()) {
        std::array<bool, N> seen{};
        for (const auto& [key, member] : value.items()) {
            for (std::size_t i = 0; i < N; ++i) {
                if (key != keys[i]) continue;
                if (auto error = read_field(i, member)) return error;
                seen[i] = true;
            }
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (required[i] && !seen[i]) return "missing field `" + std::string(keys[i]) + "`";
        }
        return std::nullopt;
    }
    if (value.is_array()) {
        for (std::size_t i = 0; i < N; ++i) {
            if (i >= value.size()) {
                return "invalid length " + std::to_string(i) + ", expected struct " +
                       std::string(record_name) + " with " + std::to_string(N) + " elements";
            }
            if (auto error = read_field(i, value[i])) return error;
        }
        if (value.size() > N) {
            return "invalid length " + std::to_string(value.size()) +
                   ", expected fewer elements in array";
        }
        return std::nullopt;
    }
    return invalid_type(value, "struct " + std::string(record_name)).message;
}

template <class T>
std::optional<std::string> assign(T& field, Result<T> read) {
    if (!read) return read.error();
    field = std::move(*read);
    return std::nullopt;
}

std::optional<std::string> assign_optional_text(std::optional<std::string>& field,
                                                const nlohmann::json& value) {
    if (value.is_null()) {
        field.reset();
        return std::nullopt;
    }
    if (!value.is_string()) return invalid_type(value, "a string").message;
    field = value.get<std::string>();
    return std::nullopt;
}

}  // namespace

Result<EvaluatorConfig> evaluator_config_from_json(const nlohmann::json& value) {
    static constexpr std::array<std::string_view, 5> kKeys{"model", "baseUrl", "apiKey",
                                                           "systemPrompt", "timeout"};
    static constexpr std::array<bool, 5> kRequired{true, true, true, true, true};
    EvaluatorConfig config;
    auto error = read_record(
        value, kKeys, kRequired, "EvaluatorConfig",
        [&](std::size_t i, const nlohmann::json& field) {
            switch (i) {
                case 0:
                    return assign(config.model, value_from_json<std::string>(field));
                case 1:
                    return assign(config.base_url, value_from_json<std::string>(field));
                case 2:
                    return assign(config.api_key, value_from_json<std::string>(field));
                case 3:
                    return assign(config.system_prompt, value_from_json<std::string>(field));
                default:
                    return assign(config.timeout, value_from_json<std::int32_t>(field));
            }
        });
    if (error) return make_error(std::move(*error));
    return config;
}

Result<ModelCallResult> model_call_result_from_json(const nlohmann::json& value) {
    static constexpr std::array<std::string_view, 8> kKeys{
        "backendId", "backendName", "provider", "model", "content", "success", "error", "duration"};
    static constexpr std::array<bool, 8> kRequired{true, true, true, true, true, true, false, true};
    ModelCallResult result;
    auto error = read_record(
        value, kKeys, kRequired, "ModelCallResult",
        [&](std::size_t i, const nlohmann::json& field) -> std::optional<std::string> {
            switch (i) {
                case 0:
                    return assign(result.backend_id, value_from_json<std::int64_t>(field));
                case 1:
                    return assign(result.backend_name, value_from_json<std::string>(field));
                case 2:
                    return assign(result.provider, value_from_json<std::string>(field));
                case 3:
                    return assign(result.model, value_from_json<std::string>(field));
                case 4:
                    return assign(result.content, value_from_json<std::string>(field));
                case 5:
                    return assign(result.success, value_from_json<bool>(field));
                case 6:
                    return assign_optional_text(result.error, field);
                default:
                    return assign(result.duration, value_from_json<std::int64_t>(field));
            }
        });
    if (error) return make_error(std::move(*error));
    return result;
}

Result<std::vector<ModelCallResult>> model_call_results_from_json(const nlohmann::json& value) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<ModelCallResult> results;
    results.reserve(value.size());
    for (const nlohmann::json& element : value) {
        auto result = model_call_result_from_json(element);
        if (!result) return make_error(result.error());
        results.push_back(std::move(*result));
    }
    return results;
}

}  // namespace quillark
