#include "models/model_call.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http_client/fake_endpoint.hpp"
#include "http_client/proxy_env.hpp"
#include "models/command_runner.hpp"
#include "app/model_commands.hpp"
#include "platform/http/transfer_pool.hpp"
#include "support/deep_json.hpp"

namespace quillark {
namespace {

using namespace std::chrono_literals;
using testing::FakeEndpoint;
using ::testing::HasSubstr;
using testing::hold;
using testing::http_reply;
using testing::send;
using testing::split_request;
using ::testing::StartsWith;

TEST(RequestStyle, ProviderTableIsMatchedOnTheWholeLowerCasedName) {
    struct Case {
        const char* provider;
        std::optional<RequestStyle> style;
    } cases[] = {
        {"OpenAI", RequestStyle::openai},
        {"DeepSeek", RequestStyle::openai},
        {"qwen", RequestStyle::openai},
        {"01ai", RequestStyle::openai},
        {"ZHIPU", RequestStyle::openai},
        {"baidu", RequestStyle::openai},
        {"custom", RequestStyle::openai},
        {"MiniMax", RequestStyle::openai},
        {"moonshot", RequestStyle::openai},
        {"ANTHROPIC", RequestStyle::anthropic},
        {"DEEPSEE\xE2\x84\xAA", RequestStyle::openai},  // Kelvin sign lower-cases to k
        {" openai", std::nullopt},
        {"openai ", std::nullopt},
        {"wenxin", std::nullopt},
        {"glm", std::nullopt},
        {"", std::nullopt},
        {"anthropic\xE2\x84\xAA", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(request_style_for(c.provider), c.style) << c.provider;
}

ModelBackend backend_for(std::string provider, std::string base_url) {
    ModelBackend backend;
    backend.name = "b";
    backend.provider = std::move(provider);
    backend.base_url = std::move(base_url);
    backend.api_key = "sk-test";
    backend.model = "m-1";
    backend.api_type = "chat";
    return backend;
}

TEST(BuildModelRequest, BodiesHaveSortedKeysAndTheDefaults) {
    ModelBackend openai = backend_for("openai", "https://api.test/v1///");
    HttpRequest request = build_model_request(openai, "", RequestStyle::openai, std::nullopt);
    EXPECT_EQ(request.url, "https://api.test/v1/chat/completions");
    EXPECT_EQ(request.body,
              R"({"max_tokens":4096,"messages":[{"content":"","role":"user"}],"model":"m-1",)"
              R"("temperature":0.7})");
    EXPECT_EQ(request.timeout_seconds, 30);

    openai.max_tokens = -1;
    openai.temperature = 1;
    openai.timeout = 60;
    request = build_model_request(openai, "hi \"you\"", RequestStyle::openai, 5);
    EXPECT_EQ(request.body,
              R"({"max_tokens":-1,"messages":[{"content":"hi \"you\"","role":"user"}],)"
              R"("model":"m-1","temperature":1.0})");
    EXPECT_EQ(request.timeout_seconds, 5);
    EXPECT_EQ(build_model_request(openai, "", RequestStyle::openai, std::nullopt).timeout_seconds,
              60);

    ModelBackend anthropic = backend_for("anthropic", " https://a.test ");
    anthropic.temperature = 0.3;
    request = build_model_request(anthropic, "q", RequestStyle::anthropic, std::nullopt);
    EXPECT_EQ(request.url, " https://a.test /v1/messages");  // blanks are kept
    EXPECT_EQ(request.body,
              R"({"max_tokens":4096,"messages":[{"content":"q","role":"user"}],"model":"m-1"})");
}

TEST(ExtractModelReply, ContentAndTokenCountsByStyle) {
    struct Case {
        const char* what;
        RequestStyle style;
        const char* reply;
        const char* json;
    } cases[] = {
        {"openai full", RequestStyle::openai,
         R"({"choices":[{"message":{"content":"hi"}},{"message":{"content":"no"}}],)"
         R"("usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}})",
         R"({"content":"hi","token_usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}})"},
        {"openai empty choices, no usage", RequestStyle::openai, R"({"choices":[]})",
         R"({"content":"","token_usage":null})"},
        {"openai null content, usage null", RequestStyle::openai,
         R"({"choices":[{"message":{"content":null}}],"usage":null})",
         R"({"content":"","token_usage":{"prompt_tokens":null,"completion_tokens":null,"total_tokens":null}})"},
        {"openai partial usage, 12.0, wrap, negative", RequestStyle::openai,
         R"({"usage":{"prompt_tokens":12,"completion_tokens":12.0,"total_tokens":4294967301}})",
         R"({"content":"","token_usage":{"prompt_tokens":12,"completion_tokens":null,"total_tokens":5}})"},
        {"openai negative count", RequestStyle::openai, R"({"usage":{"prompt_tokens":-1}})",
         R"({"content":"","token_usage":{"prompt_tokens":null,"completion_tokens":null,"total_tokens":null}})"},
        {"top level not an object", RequestStyle::openai, "[1]",
         R"({"content":"","token_usage":null})"},
        {"anthropic full", RequestStyle::anthropic,
         R"({"content":[{"type":"text","text":"yo"}],"usage":{"input_tokens":10,"output_tokens":5}})",
         R"({"content":"yo","token_usage":{"prompt_tokens":10,"completion_tokens":5,"total_tokens":15}})"},
        {"anthropic input only", RequestStyle::anthropic, R"({"usage":{"input_tokens":10}})",
         R"({"content":"","token_usage":{"prompt_tokens":10,"completion_tokens":null,"total_tokens":null}})"},
        {"anthropic output not a count", RequestStyle::anthropic,
         R"({"usage":{"input_tokens":10,"output_tokens":"x"}})",
         R"({"content":"","token_usage":{"prompt_tokens":10,"completion_tokens":null,"total_tokens":10}})"},
        {"anthropic total wraps", RequestStyle::anthropic,
         R"({"usage":{"input_tokens":4294967295,"output_tokens":2}})",
         R"({"content":"","token_usage":{"prompt_tokens":4294967295,"completion_tokens":2,"total_tokens":1}})"},
        {"anthropic first block without text", RequestStyle::anthropic,
         R"({"content":[{"type":"tool_use","id":"x"},{"type":"text","text":"later"}]})",
         R"({"content":"","token_usage":null})"},
    };
    for (const Case& c : cases) {
        std::string out;
        write_json(out, extract_model_reply(c.style, nlohmann::json::parse(c.reply)));
        EXPECT_EQ(out, c.json) << c.what;
    }
}

TEST(FormatDuration, MatchesTheConsoleForm) {
    using std::chrono::nanoseconds;
    EXPECT_EQ(format_duration(nanoseconds(2'500'000'000)), "2.5s");
    EXPECT_EQ(format_duration(nanoseconds(2'000'000'000)), "2s");
    EXPECT_EQ(format_duration(nanoseconds(1'000'000'001)), "1.000000001s");
    EXPECT_EQ(format_duration(nanoseconds(123'456'789)), "123.456789ms");
    EXPECT_EQ(format_duration(nanoseconds(1'000'000)), "1ms");
    EXPECT_EQ(format_duration(nanoseconds(1'500)), "1.5\xC2\xB5s");
    EXPECT_EQ(format_duration(nanoseconds(999)), "999ns");
    EXPECT_EQ(format_duration(nanoseconds(0)), "0ns");
}

class CallModelCommand : public ::testing::Test {
  protected:
    CommandResult call(const nlohmann::json& args) {
        ::testing::internal::CaptureStdout();
        CommandResult result = testing::run_command(call_model_command, app_, "call_model", args);
        console_ = ::testing::internal::GetCapturedStdout();
        return result;
    }
    static nlohmann::json backend_json(const std::string& provider, const std::string& base) {
        return {{"name", "b"},    {"provider", provider}, {"base_url", base},  {"api_key", "sk-1"},
                {"model", "m-1"}, {"api_type", "openai"}, {"is_active", false}};
    }

    testing::ProxyEnvironment no_proxies_;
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
        std::vector<testing::ScriptStep> script;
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

TEST_F(CallModelCommand, BodiesThatAreNotOneShallowJsonValueFailToParse) {
    const std::string reply = R"({"choices":[{"message":{"content":"答案"}}]})";
    struct Case {
        std::string what;
        std::string body;
        std::string expected;  // empty: the answer is read
    };
    std::vector<Case> cases = {
        {"nested to the limit",
         R"({"choices":[{"message":{"content":"答案"}}],"x":)" + testing::nested_arrays(127) + "}",
         ""},
        {"byte order mark", "\xEF\xBB\xBF" + reply,
         "解析响应失败: syntax error at line 1, column 1: a byte order mark is not part of JSON "
         "text"},
    };
    cases.push_back({"a NUL byte and more after the reply", reply + std::string(1, '\0') + "x",
                     "解析响应失败: syntax error at line 1, column " +
                         std::to_string(reply.size() + 1) +
                         ": a NUL byte is not part of JSON text"});
    for (std::size_t depth : testing::kDeepNestings) {
        cases.push_back({"arrays " + std::to_string(depth), testing::nested_arrays(depth),
                         "解析响应失败: recursion limit exceeded at line 1, column 129"});
        cases.push_back({"objects " + std::to_string(depth), testing::nested_objects(depth),
                         "解析响应失败: recursion limit exceeded at line 1, column 641"});
    }
    for (const Case& c : cases) {
        FakeEndpoint endpoint({send(http_reply(200, "OK", "application/json", c.body))});
        std::optional<CommandResult> result;
        testing::run_with_stack([&] {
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

}  // namespace
}  // namespace quillark
