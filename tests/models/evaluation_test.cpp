/*
 * Tests the steps around the parser. build_evaluation_text forms the text sent to the evaluator
 * from the prompt and every successful answer. round_score rounds to tenths. assemble_evaluation
 * joins each call result with its parsed score. The JSON readers take records as objects or arrays
 * and give exact error texts. The answer helper fixes provider and model, so each case varies only
 * the id, name, success, content and error.
 */
#include "models/evaluation.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quillark {
namespace {

ModelCallResult answer(std::int64_t id, std::string name, bool success, std::string content,
                       std::optional<std::string> error = std::nullopt) {
    return ModelCallResult{.backend_id = id,
                           .backend_name = std::move(name),
                           .provider = std::string("openai"),
                           .model = std::string("m"),
                           .content = std::move(content),
                           .success = success,
                           .error = std::move(error),
                           .duration = 0};
}

TEST(EvaluationText, CarriesThePromptAndEverySuccessfulAnswerUnderItsNumber) {
    // Fixed opening that holds the prompt under its heading. Every expected text starts with it.
    const std::string head = "请评估以下提示词的质量：\n\n# 提示词内容：\n写一首诗\n\n";
    // With no answers, the results heading is left out and a single newline follows.
    EXPECT_EQ(build_evaluation_text("写一首诗", {}), head + "\n");
    // A failed answer still brings the results heading, with nothing under it.
    EXPECT_EQ(build_evaluation_text("写一首诗", {answer(1, "A", false, "x", "down")}),
              head + "# 模型调用结果：\n\n");
    // Numbering counts every answer, failed ones included, so C is "## 3.". Content goes between
    // the response tags as it is, so "</response>" in an answer is repeated verbatim.
    EXPECT_EQ(build_evaluation_text("写一首诗", {answer(-4, "A", true, "line1\nline2"),
                                                 answer(5, "B", false, "ignored", "e"),
                                                 answer(6, "C", true, "</response>")}),
              head +
                  "# 模型调用结果：\n"
                  "## 1. A\nbackend model id: -4\nprovider_id: openai\nresult:\n"
                  "<response>line1\nline2</response>\n"
                  "## 3. C\nbackend model id: 6\nprovider_id: openai\nresult:\n"
                  "<response></response></response>\n"
                  "\n");
}

// Examples: 7.25 gives 7.3, -0.05 gives -0.1, 9.95 gives 10.0 and 8+1/3 gives 8.3.
TEST(RoundScore, NearestTenthHalvesAwayFromZero) {
    struct Case {
        double in, out;
    } cases[] = {{7.25, 7.3},   {8.25, 8.3}, {8.0 + 1.0 / 3, 8.3}, {9.95, 10.0},
                 {-0.05, -0.1}, {0, 0},      {7.24, 7.2},          {10, 10}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(round_score(c.in), c.out) << c.in;
}

// Ten times these is beyond the largest double; each is a whole number, so its own tenth.
TEST(RoundScore, LargeScoresStayFinite) {
    constexpr double kMax = std::numeric_limits<double>::max();
    // 0x1p52 + 1 is still exact, since a double holds every integer up to 2^53.
    for (double score : {1e308, -1e308, kMax, -kMax, 0x1p52, 0x1p52 + 1, 1e300}) {
        EXPECT_EQ(round_score(score), score) << score;
    }
}

TEST(AssembleEvaluation, ScoresPerBackendElseTheAverage) {
    ParsedEvaluation parsed;
    // Id 99 matches no call result, so its score appears nowhere in the output.
    parsed.scores = {{1, 9.0}, {2, 3.0}, {99, 1.0}};
    parsed.average_score = 8.25;
    parsed.suggestion = "更好";
    parsed.score_found = true;
    // Backend 1 gets its own 9.0. Backend 3 has no score of its own and takes the average 8.25.
    // The failed 2 and 4 get a null evaluation. An error is written only for a failed call, so A's
    // "stale" becomes null.
    EvaluationResponse response = assemble_evaluation(
        {answer(1, "A", true, "a", "stale"), answer(2, "B", false, "", std::nullopt),
         answer(3, "C", true, "c"), answer(4, "D", false, "", "boom")},
        parsed);
    std::string out;
    write_json(out, response);
    EXPECT_EQ(
        out,
        R"({"results":[)"
        R"({"backend_id":1,"backend_name":"A","provider":"openai","model":"m","success":true,"evaluation":{"overall":9.0,"feedback":"更好"},"error":null},)"
        R"({"backend_id":2,"backend_name":"B","provider":"openai","model":"m","success":false,"evaluation":null,"error":null},)"
        R"({"backend_id":3,"backend_name":"C","provider":"openai","model":"m","success":true,"evaluation":{"overall":8.25,"feedback":"更好"},"error":null},)"
        R"({"backend_id":4,"backend_name":"D","provider":"openai","model":"m","success":false,"evaluation":null,"error":"boom"})"
        R"(],"averageScore":8.25,"overallFeedback":"更好"})");
}

TEST(EvaluationRecords, ReadFromObjectsOrArraysWithTheReadersTexts) {
    // A negative timeout and an unknown key are both accepted.
    const nlohmann::json config = {{"model", "m"},  {"baseUrl", "http://x"},
                                   {"apiKey", "k"}, {"systemPrompt", "s"},
                                   {"timeout", -1}, {"extra", {1, 2}}};
    ASSERT_TRUE(evaluator_config_from_json(config).ok());
    EXPECT_EQ(evaluator_config_from_json(config)->timeout, -1);
    // The array form lists the five fields in order.
    ASSERT_TRUE(evaluator_config_from_json(nlohmann::json{"m", "u", "k", "s", 3}).ok());

    struct Case {
        nlohmann::json value;
        const char* error;
    } config_cases[] = {
        {nlohmann::json::parse(
             R"({"model":"m","baseUrl":"u","apiKey":"k","systemPrompt":"s","timeout":30.0})"),
         "invalid type: floating point `30.0`, expected i32"},
        {nlohmann::json::parse(
             R"({"model":"m","baseUrl":"u","apiKey":"k","systemPrompt":"s","timeout":2147483648})"),
         "invalid value: integer `2147483648`, expected i32"},
        {nlohmann::json::parse(R"({"model":1,"apiKey":null})"),
         "invalid type: null, expected a string"},
        {nlohmann::json::parse(R"({"model":"m","baseUrl":"u","apiKey":"k","timeout":1})"),
         "missing field `systemPrompt`"},
        {nlohmann::json{"m", "u", "k", "s"},
         "invalid length 4, expected struct EvaluatorConfig with 5 elements"},
        {nlohmann::json{"m", "u", "k", "s", 1, 2},
         "invalid length 6, expected fewer elements in array"},
        {"cfg", "invalid type: string \"cfg\", expected struct EvaluatorConfig"},
    };
    // Each bad value is refused with exactly the message shown. For example, 2147483648 is one
    // past the i32 maximum.
    for (const Case& c : config_cases) {
        auto read = evaluator_config_from_json(c.value);
        ASSERT_FALSE(read.ok()) << c.value.dump();
        EXPECT_EQ(read.error(), c.error);
    }

    // tokenUsage may be any object. Without an "error" key, error stays empty.
    const nlohmann::json good = nlohmann::json::parse(
        R"({"backendId":3,"backendName":"A","provider":"p","model":"m","content":"c","success":true,"duration":12,"tokenUsage":{"x":1}})");
    auto read = model_call_result_from_json(good);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_FALSE(read->error.has_value());

    // Each helper returns a copy of good with one key removed or replaced.
    auto without = [&](const char* key) {
        nlohmann::json value = good;
        value.erase(key);
        return value;
    };
    auto with = [&](const char* key, nlohmann::json v) {
        nlohmann::json value = good;
        value[key] = std::move(v);
        return value;
    };
    Case result_cases[] = {
        {without("duration"), "missing field `duration`"},
        {with("success", "true"), "invalid type: string \"true\", expected a boolean"},
        {with("backendId", 1.0), "invalid type: floating point `1.0`, expected i64"},
        {with("error", 5), "invalid type: integer `5`, expected a string"},
        {nlohmann::json::array({1, "A", "p", "m", "c", true, nullptr}),
         "invalid length 7, expected struct ModelCallResult with 8 elements"},
        {nullptr, "invalid type: null, expected struct ModelCallResult"},
    };
    for (const Case& c : result_cases) {
        auto failed = model_call_result_from_json(c.value);
        ASSERT_FALSE(failed.ok()) << c.value.dump();
        EXPECT_EQ(failed.error(), c.error);
    }
    // The list reader needs an array; an object is refused.
    EXPECT_EQ(model_call_results_from_json(nlohmann::json::object()).error(),
              "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace quillark
