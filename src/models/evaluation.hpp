#pragma once
// Grading a prompt with an evaluator model from several backends' answers.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "models/evaluation_parser.hpp"
#include "platform/http/http_client.hpp"

namespace quillark {

class TransferPool;

struct EvaluatorConfig {
    std::string model;
    std::string base_url;       // JSON key baseUrl
    std::string api_key;        // JSON key apiKey
    std::string system_prompt;  // JSON key systemPrompt
    std::int32_t timeout = 0;   // seconds
};

// One backend's answer as the front-end sends it back.
struct ModelCallResult {
    std::int64_t backend_id = 0;
    std::string backend_name;
    std::string provider;
    std::string model;
    std::string content;
    bool success = false;
    std::optional<std::string> error;
    std::int64_t duration = 0;  // milliseconds; read but never used
};

struct BackendEvaluation {
    std::int64_t backend_id = 0;
    std::string backend_name;
    std::string provider;
    std::string model;
    bool success = false;
    std::optional<EvaluationScore> evaluation;
    std::optional<std::string> error;
};

struct EvaluationResponse {
    std::vector<BackendEvaluation> results;
    double average_score = 0;  // unrounded
    std::string overall_feedback;
};

// Readers with the JSON reader's failure texts (object form or positional array form).
Result<EvaluatorConfig> evaluator_config_from_json(const nlohmann::json& value);
Result<ModelCallResult> model_call_result_from_json(const nlohmann::json& value);
Result<std::vector<ModelCallResult>> model_call_results_from_json(const nlohmann::json& value);

// The user message that carries the prompt and every successful answer to the evaluator.
std::string build_evaluation_text(std::string_view prompt_content,
                                  const std::vector<ModelCallResult>& results);

// The OpenAI-style evaluator request: system and user message, max_tokens 2000, temperature 0.1.
HttpRequest build_evaluator_request(const EvaluatorConfig& config, std::string_view text);

EvaluationResponse assemble_evaluation(const std::vector<ModelCallResult>& results,
                                       const ParsedEvaluation& parsed);

// Keys in the reply's own order (camelCase at the top, snake_case in the entries); an absent
// evaluation or error as null.
void write_json(std::string& out, const EvaluationScore& score);
void write_json(std::string& out, const BackendEvaluation& entry);
void write_json(std::string& out, const EvaluationResponse& response);

// Nearest tenth, halves away from zero: 7.25 -> 7.3, -0.05 -> -0.1; finite for every finite
// score (1e308 stays 1e308).
double round_score(double score);

// Steps up to the assembled reply (no database). Errors are the texts the front-end receives.
boost::asio::awaitable<Result<EvaluationResponse>> ask_evaluator(
    std::string prompt_content, std::vector<ModelCallResult> results, EvaluatorConfig config,
    TransferPool& pool);

}  // namespace quillark
