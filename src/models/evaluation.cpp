/*
 * Builds the evaluator request from a prompt and the backends' answers, sends it, and turns the
 * reply into one graded entry per backend. ask_evaluator runs the steps in order:
 * build_evaluation_text writes the user message, build_evaluator_request wraps it in a
 * chat-completions POST, the reply is read as JSON, its message text goes through
 * parse_evaluation_response, and assemble_evaluation pairs each input result with a score. The
 * write_json overloads write the assembled reply as JSON, and round_score rounds a score to a
 * tenth.
 */
#include "models/evaluation.hpp"

#include <cmath>

#include "json/json_writer.hpp"
#include "models/model_call.hpp"
#include "platform/http/transfer_pool.hpp"

namespace quillark {
namespace {

// EvaluatorConfig has no field for these two, so every evaluation uses the same token cap and
// temperature.
constexpr int kEvaluatorMaxTokens = 2000;
constexpr double kEvaluatorTemperature = 0.1;

}  // namespace

std::string build_evaluation_text(std::string_view prompt_content,
                                  const std::vector<ModelCallResult>& results) {
    std::string text = "请评估以下提示词的质量：\n\n# 提示词内容：\n";
    text.append(prompt_content);
    text += "\n\n";
    // The heading comes whenever the list is non-empty, so with every answer failed it stands
    // alone with no block after it.
    if (!results.empty()) text += "# 模型调用结果：\n";
    // Failed answers add no block but keep their number, so the numbers can have gaps.
    for (std::size_t i = 0; i < results.size(); ++i) {
        const ModelCallResult& result = results[i];
        if (!result.success) continue;
        text += "## " + std::to_string(i + 1) + ". " + result.backend_name;
        text += "\nbackend model id: " + std::to_string(result.backend_id);
        text += "\nprovider_id: " + result.provider;
        // The answer is put between the response tags exactly as the backend returned it.
        text += "\nresult:\n<response>" + result.content + "</response>\n";
    }
    text += "\n";
    return text;
}

HttpRequest build_evaluator_request(const EvaluatorConfig& config, std::string_view text) {
    nlohmann::json body = nlohmann::json::object();
    body["max_tokens"] = kEvaluatorMaxTokens;
    body["messages"] = nlohmann::json::array(
        {nlohmann::json{{"content", config.system_prompt}, {"role", "system"}},
         nlohmann::json{{"content", std::string(text)}, {"role", "user"}}});
    body["model"] = config.model;
    body["temperature"] = kEvaluatorTemperature;

    HttpRequest request;
    request.url = trim_trailing_slashes(config.base_url) + "/chat/completions";
    request.headers = {{"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + config.api_key}};
    request.body = json::write_compact(body);
    request.timeout_seconds = config.timeout;
    return request;
}

// Gives one entry per input result, in input order, failed ones included. A successful entry takes
// the score the evaluator gave its backend_id, or else the average; for example, with scores {3:
// 8.0} and average 7.5, backend 3 gets 8.0 and backend 5 gets 7.5. When the reply held only one
// overall grade, that grade sits under key 0, so only a backend with id 0 finds it by id and every
// other one falls back to the same average. All successful entries share the one suggestion as
// feedback.
EvaluationResponse assemble_evaluation(const std::vector<ModelCallResult>& results,
                                       const ParsedEvaluation& parsed) {
    EvaluationResponse response;
    response.results.reserve(results.size());
    for (const ModelCallResult& result : results) {
        BackendEvaluation entry;
        entry.backend_id = result.backend_id;
        entry.backend_name = result.backend_name;
        entry.provider = result.provider;
        entry.model = result.model;
        entry.success = result.success;
        if (result.success) {
            auto score = parsed.scores.find(result.backend_id);
            entry.evaluation =
                EvaluationScore{score != parsed.scores.end() ? score->second : parsed.average_score,
                                parsed.suggestion};
        } else {
            // A failed entry carries its error and no evaluation.
            entry.error = result.error;
        }
        response.results.push_back(std::move(entry));
    }
    response.average_score = parsed.average_score;
    response.overall_feedback = parsed.suggestion;
    return response;
}

void write_json(std::string& out, const EvaluationScore& score) {
    json::ObjectWriter w(out);
    w.field("overall", score.overall);
    w.field("feedback", score.feedback);
}

void write_json(std::string& out, const BackendEvaluation& entry) {
    json::ObjectWriter w(out);
    w.field("backend_id", entry.backend_id);
    w.field("backend_name", entry.backend_name);
    w.field("provider", entry.provider);
    w.field("model", entry.model);
    w.field("success", entry.success);
    w.field("evaluation", entry.evaluation);
    w.field("error", entry.error);
}

void write_json(std::string& out, const EvaluationResponse& response) {
    json::ObjectWriter w(out);
    w.field("results", response.results);
    w.field("averageScore", response.average_score);
    w.field("overallFeedback", response.overall_feedback);
}

double round_score(double score) {
    // From 2^52 up a double holds no fraction, so it is its own nearest tenth; scaling it by 10
    // could overflow (1e308 would become infinity and be stored as no score).
    if (!(std::fabs(score) < 0x1p52)) return score;
    // NaN and the infinities also fail the test above and come back unchanged. Below 2^52, 6.04
    // becomes 60.4, rounds to 60 and gives 6.0.
    return std::round(score * 10.0) / 10.0;
}

// The arguments are taken by value so they live in the coroutine frame across the co_await, rather
// than referring to the caller's objects.
boost::asio::awaitable<Result<EvaluationResponse>> ask_evaluator(
    std::string prompt_content, std::vector<ModelCallResult> results, EvaluatorConfig config,
    TransferPool& pool) {
    const std::string text = build_evaluation_text(prompt_content, results);
    Result<HttpResponse> outcome = co_await async_post(build_evaluator_request(config, text), pool);
    // The three error-text prefixes that read_json_reply chooses from.
    static constexpr ReplyErrorTexts kTexts{"评估API请求失败: ", "评估API调用失败",
                                            "解析评估响应失败: "};
    Result<nlohmann::json> reply = read_json_reply(outcome, kTexts, config.api_key);
    if (!reply) co_return make_error(reply.error());
    const ParsedEvaluation parsed = parse_evaluation_response(openai_content(*reply));
    // Such a number is no grade, and must not pass for one (1e309 read as 1) or wipe a real one.
    if (parsed.number_out_of_range) {
        co_return make_error(
            "解析评估响应失败: a number in the evaluator's reply is out of range (not finite)");
    }
    // Without any score the reply must not pass for a grade of 0 (and overwrite a real one).
    if (!parsed.score_found) {
        co_return make_error("解析评估响应失败: no score found in the evaluator's reply");
    }
    // Only reached with a finite score found somewhere in the reply.
    co_return assemble_evaluation(results, parsed);
}

}  // namespace quillark
