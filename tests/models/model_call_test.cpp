/*
 * Tests how a backend call is prepared and read back. request_style_for maps a provider name to a
 * request style. build_model_request forms the URL, JSON body and timeout for that style.
 * extract_model_reply takes the content and token counts from a reply. format_duration prints an
 * elapsed time. Each check compares exact strings, so key order, number form and units are all
 * checked.
 */
#include "models/model_call.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillark {
namespace {

// Only the whole lower-cased name matches, with no trimming, so " openai" misses. Lower-casing
// turns the final character of the DEEPSEE entry into k, but "anthropic" followed by that
// character is a longer name and misses.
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

// Only the provider and base URL vary; the name, key, model and api_type are fixed.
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
    // The trailing slashes are dropped before "/chat/completions" is appended.
    ModelBackend openai = backend_for("openai", "https://api.test/v1///");
    // With no values set, the defaults apply: max_tokens 4096, temperature 0.7 and a timeout of 30
    // seconds.
    HttpRequest request = build_model_request(openai, "", RequestStyle::openai, std::nullopt);
    EXPECT_EQ(request.url, "https://api.test/v1/chat/completions");
    // Keys appear in alphabetical order at every level.
    EXPECT_EQ(request.body,
              R"({"max_tokens":4096,"messages":[{"content":"","role":"user"}],"model":"m-1",)"
              R"("temperature":0.7})");
    EXPECT_EQ(request.timeout_seconds, 30);

    // The -1 goes into the body unchanged, and temperature 1 is written as 1.0.
    openai.max_tokens = -1;
    openai.temperature = 1;
    openai.timeout = 60;
    // The call's timeout of 5 overrides the backend's 60. The check that follows shows 60 applies
    // when the call gives none.
    request = build_model_request(openai, "hi \"you\"", RequestStyle::openai, 5);
    EXPECT_EQ(request.body,
              R"({"max_tokens":-1,"messages":[{"content":"hi \"you\"","role":"user"}],)"
              R"("model":"m-1","temperature":1.0})");
    EXPECT_EQ(request.timeout_seconds, 5);
    EXPECT_EQ(build_model_request(openai, "", RequestStyle::openai, std::nullopt).timeout_seconds,
              60);

    // The anthropic body leaves out temperature even when it is set.
    ModelBackend anthropic = backend_for("anthropic", " https://a.test ");
    anthropic.temperature = 0.3;
    request = build_model_request(anthropic, "q", RequestStyle::anthropic, std::nullopt);
    EXPECT_EQ(request.url, " https://a.test /v1/messages");  // blanks are kept
    EXPECT_EQ(request.body,
              R"({"max_tokens":4096,"messages":[{"content":"q","role":"user"}],"model":"m-1"})");
}

// Counts read as 32-bit: 4294967301 gives 5 and 4294967295 + 2 gives 1, while 12.0, a negative or
// a string give null. A missing usage gives a null token_usage, but a null usage gives an object
// of nulls. An anthropic total needs input_tokens plus a usage entry; with output "x" the total is
// 10, and with input only it is null. Only the first block's text counts.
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
        // The reply text is parsed first, and the extracted result is then written as JSON for a
        // single string comparison.
        write_json(out, extract_model_reply(c.style, nlohmann::json::parse(c.reply)));
        EXPECT_EQ(out, c.json) << c.what;
    }
}

// The largest unit that keeps the value at least 1 is chosen, with trailing zeros dropped. For
// example, 2'500'000'000 ns gives 2.5s, and 1'000'000'001 ns keeps all nine decimals.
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

}  // namespace
}  // namespace quillark
