// Reading the evaluation's input records from the command's JSON arguments.
#include "json/json_fields.hpp"
#include "models/evaluation.hpp"

namespace quillark {
namespace {

// Each entry binds a member to its camelCase JSON key. The order of the entries is the order that
// the positional array form has to follow.
constexpr json::Field<EvaluatorConfig> kEvaluatorConfigFields[] = {
    json::field<&EvaluatorConfig::model>("model"),
    json::field<&EvaluatorConfig::base_url>("baseUrl"),
    json::field<&EvaluatorConfig::api_key>("apiKey"),
    json::field<&EvaluatorConfig::system_prompt>("systemPrompt"),
    json::field<&EvaluatorConfig::timeout>("timeout"),
};

constexpr json::Field<ModelCallResult> kModelCallResultFields[] = {
    json::field<&ModelCallResult::backend_id>("backendId"),
    json::field<&ModelCallResult::backend_name>("backendName"),
    json::field<&ModelCallResult::provider>("provider"),
    json::field<&ModelCallResult::model>("model"),
    json::field<&ModelCallResult::content>("content"),
    json::field<&ModelCallResult::success>("success"),
    json::field<&ModelCallResult::error>("error"),
    json::field<&ModelCallResult::duration>("duration"),
};

// Named once, so that the single reader and the list reader accept the same fields and name the
// record "ModelCallResult" in their failure texts.
constexpr json::RecordFields<ModelCallResult> kModelCallResult{"ModelCallResult",
                                                               kModelCallResultFields};

}  // namespace

Result<EvaluatorConfig> evaluator_config_from_json(const nlohmann::json& value) {
    return json::read_record(
        value, json::RecordFields<EvaluatorConfig>{"EvaluatorConfig", kEvaluatorConfigFields});
}

Result<ModelCallResult> model_call_result_from_json(const nlohmann::json& value) {
    return json::read_record(value, kModelCallResult);
}

// The list form uses the same record description for each of its items.
Result<std::vector<ModelCallResult>> model_call_results_from_json(const nlohmann::json& value) {
    return json::read_records(value, kModelCallResult);
}

}  // namespace quillark
