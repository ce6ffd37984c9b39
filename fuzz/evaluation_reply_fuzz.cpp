// What model and evaluator endpoints send back: the reply body read as JSON, the answer and
// token counts taken from it, and the evaluator's answer text parsed into scores. Nothing may
// crash, every score is a finite number, and every reply the page receives is JSON.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "json/utf8.hpp"
#include "models/evaluation.hpp"
#include "models/evaluation_parser.hpp"
#include "models/model_call.hpp"

namespace {

using namespace quillark;

std::vector<ModelCallResult> answers() {
    std::vector<ModelCallResult> results(3);
    results[0].backend_id = 0;
    results[0].success = true;
    results[1].backend_id = 7;
    results[1].success = true;
    results[2].backend_id = -1;
    results[2].error = "超时";
    return results;
}

void check_parsed(std::string_view text, const ParsedEvaluation& parsed) {
    fuzz::check(std::isfinite(parsed.average_score), "an average that is not finite", text);
    for (const auto& [id, score] : parsed.scores) {
        fuzz::check(std::isfinite(score), "a score that is not finite", text);
    }
    if (!parsed.score_found) {
        fuzz::check(parsed.scores.empty() && parsed.average_score == 0,
                    "scores without a found score", text);
    }
    std::string out;
    write_json(out, assemble_evaluation(answers(), parsed));
    fuzz::check(fuzz::is_json(out), "an evaluation reply that is not JSON", out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The text as the evaluator's answer.
    check_parsed(text, parse_evaluation_response(text));
    if (auto number = extract_number_after_colon(text)) {
        fuzz::check(std::isfinite(*number) && *number >= 0, "a number after a colon out of range",
                    text);
    }

    // The text as a 2xx reply body of a model or of the evaluator.
    static constexpr ReplyErrorTexts kTexts{"HTTP请求失败: ", "API调用失败", "解析响应失败: "};
    // A key with the characters JSON writers escape; no error text may carry it.
    static constexpr std::string_view kKey = "sk-\"fuzz/key\\";
    HttpResponse response;
    response.status = 200;
    response.content_type = "application/json";
    response.body = std::string(text);
    Result<nlohmann::json> reply = read_json_reply(response, kTexts, kKey);
    if (!reply) {
        fuzz::check(reply.error().find(kKey) == std::string::npos, "an error text with the key",
                    reply.error());
    }
    if (reply) {
        for (RequestStyle style : {RequestStyle::openai, RequestStyle::anthropic}) {
            std::string out;
            write_json(out, extract_model_reply(style, *reply));
            fuzz::check(fuzz::is_json(out), "a model reply that is not JSON", out);
        }
        const std::string content = openai_content(*reply);
        check_parsed(content, parse_evaluation_response(content));
    }

    // The text as an error body: its text reaches the page inside the rejection.
    response.status = 500;
    response.content_type = "text/plain; charset=gbk";
    Result<nlohmann::json> failed = read_json_reply(response, kTexts, kKey);
    fuzz::check(!failed.ok(), "a 500 reply that reads as a success");
    fuzz::check(json::is_valid_utf8(failed.error()), "an error text that is not UTF-8",
                failed.error());
    fuzz::check(failed.error().find(kKey) == std::string::npos, "an error text with the key",
                failed.error());
    return 0;
}
