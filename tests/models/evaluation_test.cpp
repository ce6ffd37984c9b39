#include "models/evaluation.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "database/database.hpp"
#include "http_client/fake_endpoint.hpp"
#include "http_client/proxy_env.hpp"
#include "models/command_runner.hpp"
#include "app/model_commands.hpp"
#include "platform/http/transfer_pool.hpp"
#include "platform/secrets/secret_box.hpp"
#include "support/deep_json.hpp"

namespace quillark {
namespace {

using testing::FakeEndpoint;
using testing::http_reply;
using testing::send;
using testing::split_request;
using ::testing::StartsWith;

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

TEST(EvaluationText, GoldenTexts) {
    const std::string head = "请评估以下提示词的质量：\n\n# 提示词内容：\n写一首诗\n\n";
    EXPECT_EQ(build_evaluation_text("写一首诗", {}), head + "\n");
    EXPECT_EQ(build_evaluation_text("写一首诗", {answer(1, "A", false, "x", "down")}),
              head + "# 模型调用结果：\n\n");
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

TEST(RoundScore, NearestTenthHalvesAwayFromZero) {
    struct Case {
        double in, out;
    } cases[] = {{7.25, 7.3},   {8.25, 8.3}, {8.0 + 1.0 / 3, 8.3}, {9.95, 10.0},
                 {-0.05, -0.1}, {0, 0},      {7.24, 7.2},          {10, 10}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(round_score(c.in), c.out) << c.in;
}

TEST(AssembleEvaluation, ScoresPerBackendElseTheAverage) {
    ParsedEvaluation parsed;
    parsed.scores = {{1, 9.0}, {2, 3.0}, {99, 1.0}};
    parsed.average_score = 8.25;
    parsed.suggestion = "更好";
    parsed.score_found = true;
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

TEST(EvaluationRecords, ReaderTextsAndShapes) {
    const nlohmann::json config = {{"model", "m"},  {"baseUrl", "http://x"},
                                   {"apiKey", "k"}, {"systemPrompt", "s"},
                                   {"timeout", -1}, {"extra", {1, 2}}};
    ASSERT_TRUE(evaluator_config_from_json(config).ok());
    EXPECT_EQ(evaluator_config_from_json(config)->timeout, -1);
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
    for (const Case& c : config_cases) {
        auto read = evaluator_config_from_json(c.value);
        ASSERT_FALSE(read.ok()) << c.value.dump();
        EXPECT_EQ(read.error(), c.error);
    }

    const nlohmann::json good = nlohmann::json::parse(
        R"({"backendId":3,"backendName":"A","provider":"p","model":"m","content":"c","success":true,"duration":12,"tokenUsage":{"x":1}})");
    auto read = model_call_result_from_json(good);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_FALSE(read->error.has_value());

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
    EXPECT_EQ(model_call_results_from_json(nlohmann::json::object()).error(),
              "invalid type: map, expected a sequence");
}

// A real database file in a temporary folder, with one prompt whose score is 5.
class EvaluatePromptCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("quillark-eval-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        auto secrets = std::make_shared<SecretBox>(folder_ / "secret.key");
        auto db = Database::open(folder_ / "prompts.db", secrets);
        ASSERT_TRUE(db.ok()) << db.error();
        Prompt prompt;
        prompt.name = "p";
        prompt.content = "c";
        prompt.score = 5.0;
        auto id = db->create_prompt(prompt);
        ASSERT_TRUE(id.ok()) << id.error();
        prompt_id_ = *id;
        app_.db = std::make_shared<runtime::AsyncMutex<Database>>(std::move(*db));
    }
    void TearDown() override {
        app_.db.reset();
        std::filesystem::remove_all(folder_);
    }

    CommandResult evaluate(const nlohmann::json& args) {
        ::testing::internal::CaptureStdout();
        CommandResult result =
            testing::run_command(evaluate_prompt_command, app_, "evaluate_prompt", args);
        console_ = ::testing::internal::GetCapturedStdout();
        return result;
    }

    std::optional<double> stored_score() {
        boost::asio::io_context io;
        std::optional<double> score;
        boost::asio::co_spawn(
            io,
            [&]() -> boost::asio::awaitable<void> {
                auto guard = co_await app_.db->lock();
                auto prompt = guard->get_prompt(prompt_id_);
                if (prompt.ok() && *prompt) score = (*prompt)->score;
            },
            boost::asio::detached);
        io.run();
        return score;
    }

    static std::string evaluator_reply(const std::string& content) {
        nlohmann::json reply = {{"choices", {{{"message", {{"content", content}}}}}}};
        return http_reply(200, "OK", "application/json", reply.dump());
    }

    nlohmann::json args_for(const std::string& base, nlohmann::json prompt_id) {
        return {
            {"promptContent", "写一首诗"},
            {"modelResults",
             nlohmann::json::parse(
                 R"([{"backendId":7,"backendName":"A","provider":"openai","model":"m","content":"诗","success":true,"duration":5},)"
                 R"([8,"B","qwen","q","",false,"超时",9]])")},
            {"evaluatorConfig",
             {{"model", "judge"},
              {"baseUrl", base + "//"},
              {"apiKey", ""},
              {"systemPrompt", "你是评委"},
              {"timeout", 5}}},
            {"promptId", std::move(prompt_id)}};
    }

    testing::ProxyEnvironment no_proxies_;
    std::filesystem::path folder_;
    std::int64_t prompt_id_ = 0;
    AppState app_;
    std::string console_;
};

TEST_F(EvaluatePromptCommand, AsksTheEvaluatorAndStoresTheRoundedAverage) {
    FakeEndpoint endpoint({send(evaluator_reply(
        R"({"scores":[{"backend_id":"7","backend_name":"A","score":9}],"average_score":7.25,"suggestion":"ok"})"))});
    CommandResult result = evaluate(args_for(endpoint.base_url(), prompt_id_));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(
        *result,
        R"({"results":[{"backend_id":7,"backend_name":"A","provider":"openai","model":"m","success":true,"evaluation":{"overall":9.0,"feedback":"ok"},"error":null},)"
        R"({"backend_id":8,"backend_name":"B","provider":"qwen","model":"q","success":false,"evaluation":null,"error":"超时"}],)"
        R"("averageScore":7.25,"overallFeedback":"ok"})");
    EXPECT_EQ(stored_score(), 7.3);
    EXPECT_EQ(console_, "");

    auto request = split_request(endpoint.requests().at(0));
    const std::string text =
        "请评估以下提示词的质量：\n\n# 提示词内容：\n写一首诗\n\n# 模型调用结果：\n"
        "## 1. A\nbackend model id: 7\nprovider_id: openai\nresult:\n<response>诗</response>\n\n";
    const std::string body =
        R"({"max_tokens":2000,"messages":[{"content":"你是评委","role":"system"},{"content":)" +
        nlohmann::json(text).dump() + R"(,"role":"user"}],"model":"judge","temperature":0.1})";
    EXPECT_EQ(request.head, "POST /chat/completions HTTP/1.1\r\nHost: " + endpoint.host() +
                                "\r\nAccept: */*\r\nContent-Type: application/json\r\n"
                                "Authorization: Bearer \r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n");
    EXPECT_EQ(request.body, body);
}

TEST_F(EvaluatePromptCommand, WithoutAPromptIdTheDatabaseIsNeverLocked) {
    FakeEndpoint endpoint({send(evaluator_reply("总体评分: 8"))});
    // Holding the mutex for the whole call proves the command never asks for it.
    std::optional<runtime::AsyncMutex<Database>::Guard> held;
    {
        boost::asio::io_context io;
        boost::asio::co_spawn(
            io, [&]() -> boost::asio::awaitable<void> { held.emplace(co_await app_.db->lock()); },
            boost::asio::detached);
        io.run();
    }
    CommandResult result = evaluate(args_for(endpoint.base_url(), nullptr));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_THAT(*result,
                ::testing::HasSubstr(R"("averageScore":8.0,"overallFeedback":"总体评分: 8")"));
    held.reset();
    EXPECT_EQ(stored_score(), 5.0);
}

TEST_F(EvaluatePromptCommand, AFailedStoreIsPrintedAndTheReplyStands) {
    char* message = nullptr;
    {
        boost::asio::io_context io;
        boost::asio::co_spawn(
            io,
            [&]() -> boost::asio::awaitable<void> {
                auto guard = co_await app_.db->lock();
                sqlite3_exec(guard->native_handle(),
                             "CREATE TRIGGER refuse BEFORE UPDATE ON prompts "
                             "BEGIN SELECT RAISE(ABORT, 'score refused'); END;",
                             nullptr, nullptr, &message);
            },
            boost::asio::detached);
        io.run();
    }
    ASSERT_EQ(message, nullptr);
    FakeEndpoint endpoint({send(evaluator_reply(R"({"overall":6,"feedback":"f"})"))});
    CommandResult result = evaluate(args_for(endpoint.base_url(), prompt_id_));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(console_, "更新提示词分数失败: score refused\n");
    EXPECT_EQ(stored_score(), 5.0);
}

TEST_F(EvaluatePromptCommand, FailuresAreRejectedAndStoreNothing) {
    struct Case {
        const char* what;
        std::vector<testing::ScriptStep> script;
        std::string expected;
        bool prefix_only;
    } cases[] = {
        {"401",
         {send(http_reply(401, "Unauthorized", "text/plain", "B"))},
         "评估API调用失败 (401 Unauthorized): B",
         false},
        {"not JSON",
         {send(http_reply(200, "OK", "application/json", "<html>"))},
         "解析评估响应失败: ",
         true},
        // No choices at all: an empty answer holds no score, and a 0 must not overwrite the
        // stored one.
        {"no score anywhere",
         {send(http_reply(200, "OK", "application/json", R"({"error":"x"})"))},
         "解析评估响应失败: no score found in the evaluator's reply",
         false},
        {"prose without a number",
         {send(evaluator_reply("写得不错"))},
         "解析评估响应失败: no score found in the evaluator's reply",
         false},
    };
    for (Case& c : cases) {
        FakeEndpoint endpoint(c.script);
        CommandResult result = evaluate(args_for(endpoint.base_url(), prompt_id_));
        ASSERT_FALSE(result.ok()) << c.what;
        if (c.prefix_only) {
            EXPECT_THAT(result.error(), StartsWith(c.expected)) << c.what;
        } else {
            EXPECT_EQ(result.error(), c.expected) << c.what;
        }
        EXPECT_EQ(console_, "") << c.what;
        EXPECT_EQ(stored_score(), 5.0) << c.what;
    }
}

TEST_F(EvaluatePromptCommand, DeepOrMarkedRepliesFailAsUnreadableOrFallBackToTheScans) {
    struct Case {
        std::string what;
        std::string reply;     // the whole HTTP reply
        std::string expected;  // the rejection; empty: the answer's score is `score`
        double score;
    };
    const std::string marked = "\xEF\xBB\xBF{\"overall\":8,\"feedback\":\"fine\"}";
    std::vector<Case> cases = {
        {"a byte order mark before the body",
         http_reply(200, "OK", "application/json",
                    "\xEF\xBB\xBF"
                    R"({"choices":[{"message":{"content":"overall: 3"}}]})"),
         "解析评估响应失败: syntax error at line 1, column 1: a byte order mark is not part of "
         "JSON text",
         0},
        {"a byte order mark before the answer", evaluator_reply(marked), "", 8},
    };
    for (std::size_t depth : testing::kDeepNestings) {
        cases.push_back({"the body nested " + std::to_string(depth),
                         http_reply(200, "OK", "application/json", testing::nested_arrays(depth)),
                         "解析评估响应失败: recursion limit exceeded at line 1, column 129", 0});
        cases.push_back({"the answer nested " + std::to_string(depth),
                         evaluator_reply("{\"average_score\": 6, \"deep\": " +
                                         testing::nested_objects(depth) + "}"),
                         "", 6});
    }
    for (const Case& c : cases) {
        FakeEndpoint endpoint({send(c.reply)});
        const std::optional<double> before = stored_score();
        std::optional<CommandResult> result;
        testing::run_with_stack(
            [&] { result.emplace(evaluate(args_for(endpoint.base_url(), prompt_id_))); });
        if (!c.expected.empty()) {
            ASSERT_FALSE(result->ok()) << c.what;
            EXPECT_EQ(result->error(), c.expected) << c.what;
            EXPECT_EQ(stored_score(), before) << c.what;
            continue;
        }
        ASSERT_TRUE(result->ok()) << c.what << ": " << result->error();
        nlohmann::json reply = nlohmann::json::parse(**result);
        EXPECT_EQ(reply["averageScore"], c.score) << c.what;
        // The JSON steps failed, so no advice field was read: the advice is the whole answer.
        const std::string answer = nlohmann::json::parse(
            c.reply.substr(c.reply.find("\r\n\r\n") + 4))["choices"][0]["message"]["content"];
        EXPECT_EQ(reply["overallFeedback"], answer) << c.what;
        EXPECT_EQ(stored_score(), c.score) << c.what;
    }
}

TEST_F(EvaluatePromptCommand, AFoundZeroIsStoredAsZero) {
    FakeEndpoint endpoint({send(evaluator_reply("overall: 0"))});
    CommandResult result = evaluate(args_for(endpoint.base_url(), prompt_id_));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(stored_score(), 0.0);
}

TEST_F(EvaluatePromptCommand, APromptIdThatNamesNoPromptIsStillASuccess) {
    FakeEndpoint endpoint({send(evaluator_reply("overall: 4"))});
    CommandResult result = evaluate(args_for(endpoint.base_url(), prompt_id_ + 1000));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(console_, "");
    EXPECT_EQ(stored_score(), 5.0);
}

TEST_F(EvaluatePromptCommand, RequestFailuresBeforeTheHead) {
    FakeEndpoint endpoint({send(evaluator_reply("overall: 9"))});
    nlohmann::json zero = args_for(endpoint.base_url(), prompt_id_);
    zero["evaluatorConfig"]["timeout"] = 0;
    nlohmann::json injected = args_for(endpoint.base_url(), prompt_id_);
    injected["evaluatorConfig"]["apiKey"] = "k\nX: y";
    nlohmann::json no_base = args_for("", prompt_id_);
    for (const auto& args : {zero, injected, no_base}) {
        CommandResult result = evaluate(args);
        ASSERT_FALSE(result.ok());
        EXPECT_THAT(result.error(), StartsWith("评估API请求失败: "));
    }
    EXPECT_TRUE(endpoint.requests().empty());
    EXPECT_EQ(stored_score(), 5.0);
}

TEST_F(EvaluatePromptCommand, ArgumentErrorsNameTheKey) {
    nlohmann::json args = args_for("http://127.0.0.1:9", prompt_id_);
    args["modelResults"][0].erase("duration");
    CommandResult result = evaluate(args);
    EXPECT_EQ(result.error(),
              "invalid args `modelResults` for command `evaluate_prompt`: missing field "
              "`duration`");
    args = args_for("http://127.0.0.1:9", "7");
    EXPECT_EQ(evaluate(args).error(),
              "invalid args `promptId` for command `evaluate_prompt`: invalid type: string "
              "\"7\", expected i64");
    EXPECT_EQ(evaluate(nlohmann::json::object()).error(),
              "invalid args `promptContent` for command `evaluate_prompt`: command "
              "evaluate_prompt missing required key promptContent");
}

}  // namespace
}  // namespace quillark
