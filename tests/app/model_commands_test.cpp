// The two model commands as the dispatcher runs them: arguments, the exact request each sends
// to a fake endpoint on 127.0.0.1, the reply or rejection, the console lines, and the score an
// evaluation stores on a real prompts.db.
#include "app/model_commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <filesystem>

#include "app/app_state.hpp"
#include "command_runner.hpp"
#include "database/database.hpp"
#include "models/evaluation.hpp"
#include "models/model_call.hpp"
#include "support/deep_json.hpp"
#include "support/fake_endpoint.hpp"
#include "support/proxy_env.hpp"
#include "support/temp_folder.hpp"
#include "support/test_secrets.hpp"

namespace quillark {
namespace {

using namespace std::chrono_literals;
using test::FakeEndpoint;
using test::hold;
using test::http_reply;
using test::send;
using test::split_request;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class CallModelCommand : public ::testing::Test {
  protected:
    CommandResult call(const nlohmann::json& args) {
        ::testing::internal::CaptureStdout();
        CommandResult result = test::run_command(call_model_command, app_, "call_model", args);
        console_ = ::testing::internal::GetCapturedStdout();
        return result;
    }
    static nlohmann::json backend_json(const std::string& provider, const std::string& base) {
        return {{"name", "b"},    {"provider", provider}, {"base_url", base},  {"api_key", "sk-1"},
                {"model", "m-1"}, {"api_type", "openai"}, {"is_active", false}};
    }

    test::ProxyEnvironment no_proxies_;
    AppState app_;
    std::string console_;
};

TEST_F(CallModelCommand, OpenAiStyleSendsTheExactRequestAndRepliesWithTheAnswer) {
    FakeEndpoint endpoint({send(http_reply(
        200, "OK", "application/json",
        R"({"choices":[{"message":{"content":"答案"}}],"usage":{"prompt_tokens":3}})"))});
    CommandResult result = call({{"backend", backend_json("OpenAI", endpoint.base_url() + "/v1/")},
                                 {"prompt", "你好"},
                                 {"promptTimeout", nullptr}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(
        *result,
        R"({"content":"答案","token_usage":{"prompt_tokens":3,"completion_tokens":null,"total_tokens":null}})");
    EXPECT_THAT(console_, StartsWith("模型调用成功，耗时: "));
    EXPECT_EQ(console_.back(), '\n');

    ASSERT_EQ(endpoint.requests().size(), 1u);
    const std::string body =
        R"({"max_tokens":4096,"messages":[{"content":"你好","role":"user"}],"model":"m-1","temperature":0.7})";
    EXPECT_EQ(endpoint.requests()[0],
              "POST /v1/chat/completions HTTP/1.1\r\nHost: " + endpoint.host() +
                  "\r\nAccept: */*\r\nContent-Type: application/json\r\n"
                  "Authorization: Bearer sk-1\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
}

TEST_F(CallModelCommand, AnthropicStyleSendsItsHeadersAndNoTemperature) {
    FakeEndpoint endpoint({send(http_reply(
        200, "OK", "application/json",
        R"({"content":[{"type":"text","text":"ok"}],"usage":{"input_tokens":10,"output_tokens":5}})"))});
    nlohmann::json backend = backend_json("ANTHROPIC", endpoint.base_url());
    backend["temperature"] = 0.2;
    backend["api_key"] = "";
    CommandResult result = call({{"backend", backend}, {"prompt", "p"}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(
        *result,
        R"({"content":"ok","token_usage":{"prompt_tokens":10,"completion_tokens":5,"total_tokens":15}})");
    auto request = split_request(endpoint.requests().at(0));
    EXPECT_EQ(request.head, "POST /v1/messages HTTP/1.1\r\nHost: " + endpoint.host() +
                                "\r\nAccept: */*\r\nContent-Type: application/json\r\n"
                                "x-api-key:\r\nanthropic-version: 2023-06-01\r\n"
                                "Content-Length: 76\r\n\r\n");
    EXPECT_EQ(request.body,
              R"({"max_tokens":4096,"messages":[{"content":"p","role":"user"}],"model":"m-1"})");
}

TEST_F(CallModelCommand, FailuresCarryTheirPrefixesAndArePrinted) {
    struct Case {
        const char* what;
        std::vector<test::ScriptStep> script;
        const char* expected;  // whole text, or a prefix when `prefix_only`
        bool prefix_only;
    } cases[] = {
        {"500",
         {send(http_reply(500, "Internal Server Error", "", "oops"))},
         "API调用失败 (500 Internal Server Error): oops",
         false},
        {"599",
         {send(http_reply(599, "X", "text/plain", "odd"))},
         "API调用失败 (599 <unknown status code>): odd",
         false},
        {"GBK error body",
         {send(http_reply(503, "Service Unavailable", "text/plain; charset=gbk",
                          "\xB7\xFE\xCE\xF1\xC3\xA6"))},
         "API调用失败 (503 Service Unavailable): 服务忙",
         false},
        {"301 is not followed",
         {send("HTTP/1.1 301 Moved Permanently\r\nLocation: http://127.0.0.1:9/\r\n"
               "Content-Length: 0\r\n\r\n")},
         "API调用失败 (301 Moved Permanently): ",
         false},
        {"non-JSON 200",
         {send(http_reply(200, "OK", "text/plain", "hello"))},
         "解析响应失败: ",
         true},
        {"stall before the head", {hold()}, "HTTP请求失败: ", true},
        {"stalled 2xx body",
         {send("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"cho"), hold()},
         "解析响应失败: ",
         true},
        {"stalled error body",
         {send("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 50\r\n\r\noo"), hold()},
         "API调用失败 (500 Internal Server Error): ",
         false},
    };
    for (Case& c : cases) {
        FakeEndpoint endpoint(c.script);
        // The stalled cases end by this time-out; it is long enough that the head sent before a
        // stall always arrives first, however busy the machine.
        CommandResult result = call({{"backend", backend_json("deepseek", endpoint.base_url())},
                                     {"prompt", "p"},
                                     {"promptTimeout", 5}});
        ASSERT_FALSE(result.ok()) << c.what;
        if (c.prefix_only) {
            EXPECT_THAT(result.error(), StartsWith(c.expected)) << c.what;
            EXPECT_GT(result.error().size(), std::string(c.expected).size()) << c.what;
        } else {
            EXPECT_EQ(result.error(), c.expected) << c.what;
        }
        EXPECT_EQ(console_, "模型调用失败: " + result.error() + "\n") << c.what;
    }
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// An endpoint that echoes the request puts the key into its answer; the error text and the
// console line carry "***" in its place, and nothing else of the answer changes.
TEST_F(CallModelCommand, AKeyEchoedBackIsMaskedInTheErrorAndTheConsoleLine) {
    struct Case {
        const char* what;
        std::string provider;
        std::string key;
        std::vector<test::ScriptStep> script;
        std::string expected;  // "{echo}" stands for the masked request
    } cases[] = {
        {"OpenAI-style 401 echoing the request",
         "openai",
         "sk-live-Zq81xV",
         {test::echo("HTTP/1.1 401 Unauthorized")},
         "API调用失败 (401 Unauthorized): {echo}"},
        {"Anthropic-style 401 echoing the request",
         "anthropic",
         "sk-ant-api03-Pp7",
         {test::echo("HTTP/1.1 401 Unauthorized")},
         "API调用失败 (401 Unauthorized): {echo}"},
        {"a key JSON-escaped in the body",
         "openai",
         "sk-proj/Ab+c",
         {send(http_reply(403, "Forbidden", "application/json",
                          R"({"error":{"message":"Incorrect API key provided: sk-proj\/Ab+c"}})"))},
         R"(API调用失败 (403 Forbidden): {"error":{"message":"Incorrect API key provided: ***"}})"},
        {"a key in a 2xx body that is not JSON",
         "openai",
         "sk-live-Zq81xV",
         {send(http_reply(200, "OK", "application/json", "{\"echo\":\"sk-live-Zq81xV\x01\"}"))},
         "解析响应失败: [json.exception.parse_error.101] parse error at line 1, column 24: syntax "
         "error while parsing value - invalid string: control character U+0001 (SOH) must be "
         "escaped to \\u0001; last read: '\"***<U+0001>'"},
        {"an empty key masks nothing",
         "openai",
         "",
         {test::echo("HTTP/1.1 401 Unauthorized")},
         "API调用失败 (401 Unauthorized): {echo}"},
    };
    for (Case& c : cases) {
        FakeEndpoint endpoint(c.script);
        nlohmann::json backend = backend_json(c.provider, endpoint.base_url());
        backend["api_key"] = c.key;
        CommandResult result = call({{"backend", backend}, {"prompt", "p"}});
        ASSERT_FALSE(result.ok()) << c.what;
        ASSERT_EQ(endpoint.requests().size(), 1u) << c.what;
        const std::string echoed = c.key.empty()
                                       ? endpoint.requests()[0]
                                       : replace_all(endpoint.requests()[0], c.key, "***");
        EXPECT_EQ(result.error(), replace_all(c.expected, "{echo}", echoed)) << c.what;
        EXPECT_EQ(console_, "模型调用失败: " + result.error() + "\n") << c.what;
        if (!c.key.empty()) {
            EXPECT_THAT(endpoint.requests()[0], HasSubstr(c.key)) << c.what;
            EXPECT_THAT(console_, ::testing::Not(HasSubstr(c.key))) << c.what;
        }
    }
}

// A key stored with blanks around it, as a pasted key often is. Header parsers drop them, so an
// endpoint that refuses the key quotes it without them.
constexpr std::string_view kBareKey = "sk-Pad7Qw3Lm";
const std::string kPaddedKeys[] = {"sk-Pad7Qw3Lm ", "sk-Pad7Qw3Lm\t", " sk-Pad7Qw3Lm",
                                   " \tsk-Pad7Qw3Lm\t "};

// The three ways an endpoint quotes a refused key: trimmed, as it stood on the wire (both
// JSON-escaped in a JSON body), or inside the whole request it echoes.
std::vector<test::ScriptStep> refusals_quoting_the_key() {
    return {test::quote_key("HTTP/1.1 401 Unauthorized"),
            test::quote_key_as_sent("HTTP/1.1 401 Unauthorized"),
            test::echo("HTTP/1.1 401 Unauthorized")};
}

// A refusal's body as the error text quotes it: "***" wherever the key stood. The key as stored
// is masked whole, so one with a blank in front may take the blank before it in the text along.
void expect_masked_refusal(const std::string& error, std::string_view prefix,
                           const test::ScriptStep& step, const std::string& request,
                           const std::string& key) {
    if (step.kind == test::ScriptStep::Kind::echo) {
        EXPECT_EQ(error, std::string(prefix) + replace_all(request, key, "***"));
        return;
    }
    const std::string head =
        std::string(prefix) + R"({"error":{"message":"Incorrect API key provided:)";
    const std::string tail = R"(***","type":"invalid_request_error"}})";
    EXPECT_THAT(error, ::testing::AnyOf(head + " " + tail, head + tail));
}

TEST_F(CallModelCommand, AKeyWithBlanksAroundItIsMaskedHoweverTheEndpointQuotesIt) {
    for (const char* provider : {"openai", "anthropic"}) {
        for (const std::string& key : kPaddedKeys) {
            for (const test::ScriptStep& step : refusals_quoting_the_key()) {
                SCOPED_TRACE(std::string(provider) + " key [" + key + "] step " +
                             std::to_string(static_cast<int>(step.kind)));
                FakeEndpoint endpoint({step});
                nlohmann::json backend = backend_json(provider, endpoint.base_url());
                backend["api_key"] = key;
                ::testing::internal::CaptureStderr();
                CommandResult result = call({{"backend", backend}, {"prompt", "p"}});
                const std::string errors = ::testing::internal::GetCapturedStderr();
                ASSERT_FALSE(result.ok());
                ASSERT_EQ(endpoint.requests().size(), 1u);
                // The key went out with its blanks: the endpoint had them to drop.
                EXPECT_THAT(endpoint.requests()[0], HasSubstr(key));
                expect_masked_refusal(result.error(), "API调用失败 (401 Unauthorized): ", step,
                                      endpoint.requests()[0], key);
                EXPECT_EQ(console_, "模型调用失败: " + result.error() + "\n");
                EXPECT_THAT(result.error(), ::testing::Not(HasSubstr(kBareKey)));
                EXPECT_THAT(console_, ::testing::Not(HasSubstr(kBareKey)));
                EXPECT_THAT(errors, ::testing::Not(HasSubstr(kBareKey)));
            }
        }
    }
}

// Whatever an endpoint sends, the error text quotes at most the first few KB of it, and a body
// past the size cap is not read further.
TEST_F(CallModelCommand, LongAnswersAreQuotedFromTheirStartAndStoppedAtTheCap) {
    const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n";
    const std::string chunk = "4000\r\n" + std::string(0x4000, 'z') + "\r\n";
    const std::string cut_cap = "…（已截断，响应体超过 33554432 字节，其余未读取）";
    struct Case {
        const char* what;
        std::vector<test::ScriptStep> script;
        std::string expected;
    } cases[] = {
        {"an error body of 10000 bytes",
         {send(http_reply(500, "Internal Server Error", "", std::string(10000, 'e')))},
         "API调用失败 (500 Internal Server Error): " + std::string(4096, 'e') +
             "…（已截断，共 10000 字节）"},
        {"an error body of a gigabyte",
         {send("HTTP/1.1 500 Internal Server Error\r\n" + chunked),
          test::stream(chunk, std::uint64_t{1} << 16)},
         "API调用失败 (500 Internal Server Error): " + std::string(4096, 'z') + cut_cap},
        {"a 2xx body of a gigabyte",
         {send("HTTP/1.1 200 OK\r\n" + chunked), test::stream(chunk, std::uint64_t{1} << 16)},
         "解析响应失败: the reply body is longer than 33554432 bytes; reading stopped there"},
    };
    for (Case& c : cases) {
        FakeEndpoint endpoint(c.script);
        CommandResult result =
            call({{"backend", backend_json("openai", endpoint.base_url())}, {"prompt", "p"}});
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error(), c.expected) << c.what;
        EXPECT_EQ(console_, "模型调用失败: " + c.expected + "\n") << c.what;
    }

    // The JSON reader's description quotes the token it stopped in, here a megabyte long.
    FakeEndpoint endpoint({send(http_reply(200, "OK", "application/json",
                                           "{\"a\":\"" + std::string(1 << 20, 's') + "\x01"))});
    CommandResult result =
        call({{"backend", backend_json("openai", endpoint.base_url())}, {"prompt", "p"}});
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), StartsWith("解析响应失败: [json.exception.parse_error.101]"));
    EXPECT_THAT(result.error(), ::testing::EndsWith(" 字节）"));
    EXPECT_LT(result.error().size(), 4096u + 100u);
}

TEST_F(CallModelCommand, BodiesThatAreNotOneShallowJsonValueFailToParse) {
    const std::string reply = R"({"choices":[{"message":{"content":"答案"}}]})";
    struct Case {
        std::string what;
        std::string body;
        std::string expected;  // empty: the answer is read
    };
    std::vector<Case> cases = {
        {"nested to the limit",
         R"({"choices":[{"message":{"content":"答案"}}],"x":)" + test::nested_arrays(127) + "}",
         ""},
        {"byte order mark", "\xEF\xBB\xBF" + reply,
         "解析响应失败: syntax error at line 1, column 1: a byte order mark is not part of JSON "
         "text"},
    };
    cases.push_back({"a NUL byte and more after the reply", reply + std::string(1, '\0') + "x",
                     "解析响应失败: syntax error at line 1, column " +
                         std::to_string(reply.size() + 1) +
                         ": a NUL byte is not part of JSON text"});
    for (std::size_t depth : test::kDeepNestings) {
        cases.push_back({"arrays " + std::to_string(depth), test::nested_arrays(depth),
                         "解析响应失败: recursion limit exceeded at line 1, column 129"});
        cases.push_back({"objects " + std::to_string(depth), test::nested_objects(depth),
                         "解析响应失败: recursion limit exceeded at line 1, column 641"});
    }
    for (const Case& c : cases) {
        FakeEndpoint endpoint({send(http_reply(200, "OK", "application/json", c.body))});
        std::optional<CommandResult> result;
        test::run_with_stack([&] {
            result.emplace(
                call({{"backend", backend_json("openai", endpoint.base_url())}, {"prompt", "p"}}));
        });
        if (c.expected.empty()) {
            ASSERT_TRUE(result->ok()) << c.what << ": " << result->error();
            EXPECT_THAT(**result, StartsWith(R"({"content":"答案")")) << c.what;
            continue;
        }
        ASSERT_FALSE(result->ok()) << c.what;
        EXPECT_EQ(result->error(), c.expected) << c.what;
        EXPECT_EQ(console_, "模型调用失败: " + c.expected + "\n") << c.what;
    }
}

TEST_F(CallModelCommand, RefusalsBeforeSendingReachNoEndpoint) {
    FakeEndpoint endpoint({send(http_reply(200, "OK", "", "{}"))});
    struct Case {
        const char* what;
        nlohmann::json backend;
        nlohmann::json timeout;
        std::string expected;
    } cases[] = {
        {"unknown provider", backend_json("wenxin", endpoint.base_url()), nullptr,
         "不支持的模型提供商: wenxin"},
        {"provider with a blank", backend_json(" openai", endpoint.base_url()), nullptr,
         "不支持的模型提供商:  openai"},
        {"zero time-out", backend_json("openai", endpoint.base_url()), 0, "HTTP请求失败: "},
        {"no scheme", backend_json("openai", endpoint.host()), nullptr, "HTTP请求失败: "},
        {"empty base", backend_json("openai", ""), nullptr, "HTTP请求失败: "},
        {"key with a line break", backend_json("openai", endpoint.base_url()), nullptr,
         "HTTP请求失败: "},
    };
    cases[5].backend["api_key"] = "sk\r\nX-Evil: 1";
    for (Case& c : cases) {
        CommandResult result =
            call({{"backend", c.backend}, {"prompt", "p"}, {"promptTimeout", c.timeout}});
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_THAT(result.error(), StartsWith(c.expected)) << c.what;
        EXPECT_THAT(result.error(), ::testing::Not(HasSubstr("sk\r\n"))) << c.what;
        EXPECT_EQ(console_, "模型调用失败: " + result.error() + "\n") << c.what;
    }
    EXPECT_TRUE(endpoint.requests().empty());
}

TEST_F(CallModelCommand, ArgumentErrorsNameTheKeyAndPrintNothing) {
    struct Case {
        nlohmann::json args;
        const char* error;
    } cases[] = {
        {nlohmann::json::object(),
         "invalid args `backend` for command `call_model`: command call_model missing required "
         "key backend"},
        {{{"backend", backend_json("openai", "http://x")}},
         "invalid args `prompt` for command `call_model`: command call_model missing required "
         "key prompt"},
        {{{"backend", backend_json("openai", "http://x")}, {"prompt", "p"}, {"promptTimeout", 5.0}},
         "invalid args `promptTimeout` for command `call_model`: invalid type: floating point "
         "`5.0`, expected i32"},
        {{{"backend", "x"}, {"prompt", "p"}},
         "invalid args `backend` for command `call_model`: invalid type: string \"x\", expected "
         "struct ModelBackend"},
    };
    for (const Case& c : cases) {
        CommandResult result = call(c.args);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(console_, "");
    }
}

// A real database file in a temporary folder, with one prompt whose score is 5.
class EvaluatePromptCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        auto db = Database::open(folder_ / "prompts.db", test::test_secrets(folder_.path()));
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
    void TearDown() override { app_.db.reset(); }

    CommandResult evaluate(const nlohmann::json& args) {
        ::testing::internal::CaptureStdout();
        CommandResult result =
            test::run_command(evaluate_prompt_command, app_, "evaluate_prompt", args);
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

    test::ProxyEnvironment no_proxies_;
    test::TempFolder folder_;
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
        std::vector<test::ScriptStep> script;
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

// A number no double can hold is no grade: the evaluation fails and the stored score stays.
// Large finite ones are a grade like any other, stored without overflowing on the way.
TEST_F(EvaluatePromptCommand, NumbersOutOfRangeFailAndLargeFiniteOnesAreStored) {
    const std::string out_of_range =
        "解析评估响应失败: a number in the evaluator's reply is out of range (not finite)";
    struct Case {
        const char* what;
        std::string answer;
        std::string expected;  // the rejection; empty: the reply carries `average`
        double average, stored;
    } cases[] = {
        {"overall 1e309", R"({"overall":1e309,"feedback":"f"})", out_of_range, 0, 0},
        {"overall -1e309", R"({"overall":-1e309,"feedback":"f"})", out_of_range, 0, 0},
        {"a backend's score 1e309",
         R"({"scores":[{"backend_id":"7","backend_name":"A","score":1e309}],)"
         R"("average_score":8,"suggestion":"s"})",
         out_of_range, 0, 0},
        {"overall 1e308", R"({"overall":1e308,"feedback":"f"})", "", 1e308, 1e308},
        {"1e308 several times",
         R"({"scores":[{"backend_id":"7","backend_name":"A","score":1e308}],)"
         R"("average_score":1e308,"suggestion":"s"})",
         "", 1e308, 1e308},
        {"-1e308", R"({"overall":-1e308,"feedback":"f"})", "", -1e308, -1e308},
        {"ordinary", R"({"overall":6.25,"feedback":"f"})", "", 6.25, 6.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeEndpoint endpoint({send(evaluator_reply(c.answer))});
        const std::optional<double> before = stored_score();
        CommandResult result = evaluate(args_for(endpoint.base_url(), prompt_id_));
        EXPECT_EQ(console_, "");
        if (!c.expected.empty()) {
            EXPECT_EQ(result.ok() ? "resolved with " + *result : result.error(), c.expected);
            EXPECT_EQ(stored_score(), before);
            continue;
        }
        if (!result.ok()) {
            ADD_FAILURE() << result.error();
            continue;
        }
        EXPECT_EQ(nlohmann::json::parse(*result)["averageScore"], c.average);
        EXPECT_EQ(stored_score(), c.stored);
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
    for (std::size_t depth : test::kDeepNestings) {
        cases.push_back({"the body nested " + std::to_string(depth),
                         http_reply(200, "OK", "application/json", test::nested_arrays(depth)),
                         "解析评估响应失败: recursion limit exceeded at line 1, column 129", 0});
        cases.push_back({"the answer nested " + std::to_string(depth),
                         evaluator_reply("{\"average_score\": 6, \"deep\": " +
                                         test::nested_objects(depth) + "}"),
                         "", 6});
    }
    for (const Case& c : cases) {
        FakeEndpoint endpoint({send(c.reply)});
        const std::optional<double> before = stored_score();
        std::optional<CommandResult> result;
        test::run_with_stack(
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

TEST_F(EvaluatePromptCommand, AKeyEchoedBackIsMaskedInEveryRejection) {
    const std::string key = "sk-judge/7Hq\"x";
    struct Case {
        const char* what;
        std::vector<test::ScriptStep> script;
        std::string expected;  // "{echo}" stands for the masked request
    } cases[] = {
        {"401 echoing the request",
         {test::echo("HTTP/1.1 401 Unauthorized")},
         "评估API调用失败 (401 Unauthorized): {echo}"},
        {"a JSON-escaped key in a 2xx body that is not JSON",
         {send(http_reply(200, "OK", "application/json",
                          R"({"echo":"Bearer sk-judge\/7Hq\"x)" + std::string("\x02")))},
         "解析评估响应失败: [json.exception.parse_error.101] parse error at line 1, column 33: "
         "syntax error while parsing value - invalid string: control character U+0002 (STX) must "
         "be escaped to \\u0002; last read: '\"Bearer ***<U+0002>'"},
    };
    for (Case& c : cases) {
        FakeEndpoint endpoint(c.script);
        nlohmann::json args = args_for(endpoint.base_url(), prompt_id_);
        args["evaluatorConfig"]["apiKey"] = key;
        CommandResult result = evaluate(args);
        ASSERT_FALSE(result.ok()) << c.what;
        const std::string echoed = replace_all(endpoint.requests().at(0), key, "***");
        EXPECT_EQ(result.error(), replace_all(c.expected, "{echo}", echoed)) << c.what;
        EXPECT_EQ(console_, "") << c.what;
        EXPECT_EQ(stored_score(), 5.0) << c.what;
    }
}

TEST_F(EvaluatePromptCommand, AnEvaluatorKeyWithBlanksAroundItIsMaskedHoweverItIsQuoted) {
    for (const std::string& key : kPaddedKeys) {
        for (const test::ScriptStep& step : refusals_quoting_the_key()) {
            SCOPED_TRACE("key [" + key + "] step " + std::to_string(static_cast<int>(step.kind)));
            FakeEndpoint endpoint({step});
            nlohmann::json args = args_for(endpoint.base_url(), prompt_id_);
            args["evaluatorConfig"]["apiKey"] = key;
            ::testing::internal::CaptureStderr();
            CommandResult result = evaluate(args);
            const std::string errors = ::testing::internal::GetCapturedStderr();
            ASSERT_FALSE(result.ok());
            ASSERT_EQ(endpoint.requests().size(), 1u);
            EXPECT_THAT(endpoint.requests()[0], HasSubstr(key));
            expect_masked_refusal(result.error(), "评估API调用失败 (401 Unauthorized): ", step,
                                  endpoint.requests()[0], key);
            EXPECT_THAT(result.error(), ::testing::Not(HasSubstr(kBareKey)));
            EXPECT_EQ(console_, "");
            EXPECT_THAT(errors, ::testing::Not(HasSubstr(kBareKey)));
            EXPECT_EQ(stored_score(), 5.0);
        }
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

TEST_F(EvaluatePromptCommand, RequestFailuresBeforeTheHeadAreRejected) {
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
