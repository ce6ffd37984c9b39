/*
 * Sends one prompt to a model backend and turns the reply into answer text and token counts.
 * call_model picks the request style from the provider name, builds the request with
 * build_model_request, awaits async_post on the shared pool, and hands the outcome to read_reply.
 * read_reply checks transport, status and body through read_json_reply before extract_model_reply
 * reads content and usage for that style. Error texts get fixed prefixes, and what they quote is
 * passed through quote_description or quote_body with the request's key. The elapsed time or the
 * error is printed as one console line before the result is returned.
 */
#include "models/model_call.hpp"

#include "common/console.hpp"
#include "json/json_reader.hpp"
#include "json/json_writer.hpp"
#include "models/error_text.hpp"
#include "platform/http/transfer_pool.hpp"

namespace quillark {
namespace {

// These apply only when the backend gives no value of its own; the temperature is sent only in the
// OpenAI style.
constexpr std::int32_t kDefaultTimeoutSeconds = 30;
constexpr std::int32_t kDefaultMaxTokens = 4096;
constexpr double kDefaultTemperature = 0.7;

// A non-negative JSON integer, kept modulo 2^32; anything else counts as not given.
std::optional<std::uint32_t> token_count(const nlohmann::json& usage, const char* key) {
    if (!usage.is_object()) return std::nullopt;
    auto it = usage.find(key);
    if (it == usage.end() || !it->is_number_unsigned()) return std::nullopt;
    // A count of 4294967301 (2^32 + 5) comes out as 5. A negative or fractional count fails
    // is_number_unsigned and counts as not given.
    return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

// Null both when `value` is no object and when `key` is absent, so callers can chain lookups
// through a reply of any shape by testing each result.
const nlohmann::json* member(const nlohmann::json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

// Only the first content block is read: a first block without a string "text" gives "" even when
// later blocks carry text.
std::string anthropic_content(const nlohmann::json& reply) {
    const nlohmann::json* blocks = member(reply, "content");
    if (!blocks || !blocks->is_array() || blocks->empty()) return "";
    const nlohmann::json* text = member((*blocks)[0], "text");
    return text && text->is_string() ? text->get<std::string>() : "";
}

// `divisor` is the place value of the first fraction digit, and digits stop once the fraction is
// used up, so no trailing zeros appear. For whole 2, fraction 500'000'000, divisor 100'000'000 the
// loop writes 5 and gives "2.5". With fraction 50'000'000 it writes 0, then 5: "2.05".
std::string append_fraction(std::uint64_t whole, std::uint64_t fraction, std::uint64_t divisor) {
    std::string text = std::to_string(whole);
    if (fraction == 0) return text;
    text.push_back('.');
    while (fraction > 0 && divisor > 0) {
        text.push_back(static_cast<char>('0' + fraction / divisor));
        fraction %= divisor;
        divisor /= 10;
    }
    return text;
}

// A transport, status or parse failure returns before any extraction, so extract_model_reply only
// ever sees a parsed 2xx body.
Result<ModelReply> read_reply(RequestStyle style, const Result<HttpResponse>& outcome,
                              std::string_view key) {
    static constexpr ReplyErrorTexts kTexts{"HTTP请求失败: ", "API调用失败", "解析响应失败: "};
    Result<nlohmann::json> body = read_json_reply(outcome, kTexts, key);
    if (!body) return make_error(body.error());
    return extract_model_reply(style, *body);
}

}  // namespace

std::string openai_content(const nlohmann::json& reply) {
    const nlohmann::json* choices = member(reply, "choices");
    if (!choices || !choices->is_array() || choices->empty()) return "";
    const nlohmann::json* message = member((*choices)[0], "message");
    if (!message) return "";
    const nlohmann::json* content = member(*message, "content");
    return content && content->is_string() ? content->get<std::string>() : "";
}

// The checks run in this order, so a non-2xx reply reports its status and body even when that body
// would not parse as JSON.
Result<nlohmann::json> read_json_reply(const Result<HttpResponse>& outcome,
                                       const ReplyErrorTexts& texts, std::string_view key) {
    // What the texts quote comes from outside: endpoints echo the request back, key included,
    // and a body or a reader's description of it can run to any length.
    if (!outcome) {
        return make_error(std::string(texts.request_failed) +
                          quote_description(outcome.error(), key));
    }
    const HttpResponse& response = *outcome;
    // Only 200 through 299 go on; 199 and 300 both end here as call failures.
    if (response.status < 200 || response.status > 299) {
        return make_error(std::string(texts.call_failed) + " (" + status_text(response.status) +
                          "): " + quote_body(response, key));
    }
    if (response.body_error) {
        return make_error(std::string(texts.parse_failed) +
                          quote_description(*response.body_error, key));
    }
    Result<nlohmann::json> body = json::read_json(response.body);
    if (!body) {
        return make_error(std::string(texts.parse_failed) + quote_description(body.error(), key));
    }
    return body;
}

// Every trailing slash goes, so "api/v1//" becomes "api/v1" and the path appended in
// build_model_request is not preceded by a doubled '/'. An all-slash URL becomes "".
std::string trim_trailing_slashes(std::string_view base_url) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    return std::string(base_url);
}

HttpRequest build_model_request(const ModelBackend& backend, std::string_view prompt,
                                RequestStyle style, std::optional<std::int32_t> prompt_timeout) {
    HttpRequest request;
    const std::string base = trim_trailing_slashes(backend.base_url);

    // nlohmann::json's default object keeps its keys sorted, so the written body lists max_tokens,
    // messages, model and temperature alphabetically whatever the insertion order.
    nlohmann::json body = nlohmann::json::object();
    body["max_tokens"] = backend.max_tokens.value_or(kDefaultMaxTokens);
    body["messages"] =
        nlohmann::json::array({nlohmann::json{{"content", std::string(prompt)}, {"role", "user"}}});
    body["model"] = backend.model;

    // The two styles differ in path and in how the key is sent: a Bearer Authorization header
    // here, x-api-key with a fixed version header otherwise. Only this style sends a temperature.
    if (style == RequestStyle::openai) {
        request.url = base + "/chat/completions";
        request.headers = {{"Content-Type", "application/json"},
                           {"Authorization", "Bearer " + backend.api_key}};
        body["temperature"] = backend.temperature.value_or(kDefaultTemperature);
    } else {
        request.url = base + "/v1/messages";
        request.headers = {{"Content-Type", "application/json"},
                           {"x-api-key", backend.api_key},
                           {"anthropic-version", "2023-06-01"}};
    }
    request.body = json::write_compact(body);
    // value_or only skips an absent value, so a given prompt_timeout of 0 still wins over the
    // backend's time-out.
    request.timeout_seconds =
        prompt_timeout.value_or(backend.timeout.value_or(kDefaultTimeoutSeconds));
    return request;
}

ModelReply extract_model_reply(RequestStyle style, const nlohmann::json& reply) {
    ModelReply result;
    // Token usage stays absent without a "usage" member. When usage is no object, every count is
    // absent, because token_count and member both test is_object.
    const nlohmann::json* usage = member(reply, "usage");
    if (style == RequestStyle::openai) {
        result.content = openai_content(reply);
        if (usage) {
            result.token_usage = TokenUsage{token_count(*usage, "prompt_tokens"),
                                            token_count(*usage, "completion_tokens"),
                                            token_count(*usage, "total_tokens")};
        }
        return result;
    }
    result.content = anthropic_content(reply);
    if (usage) {
        TokenUsage counts;
        counts.prompt_tokens = token_count(*usage, "input_tokens");
        counts.completion_tokens = token_count(*usage, "output_tokens");
        // The total needs both members to be present, not valid. input_tokens 10 with
        // output_tokens -1 gives prompt 10, completion absent and total 10.
        if (member(*usage, "input_tokens") && member(*usage, "output_tokens")) {
            counts.total_tokens = counts.prompt_tokens.value_or(0) +
                                  counts.completion_tokens.value_or(0);  // wraps modulo 2^32
        }
        result.token_usage = counts;
    }
    return result;
}

void write_json(std::string& out, const TokenUsage& usage) {
    json::ObjectWriter w(out);
    w.field("prompt_tokens", usage.prompt_tokens);
    w.field("completion_tokens", usage.completion_tokens);
    w.field("total_tokens", usage.total_tokens);
}

void write_json(std::string& out, const ModelReply& reply) {
    json::ObjectWriter w(out);
    w.field("content", reply.content);
    w.field("token_usage", reply.token_usage);
}

std::string format_duration(std::chrono::nanoseconds elapsed) {
    // A negative duration counts as 0 ns. 2'500'000'000 ns gives seconds 2 and sub_second
    // 500'000'000, written "2.5s"; 1'500'000 ns falls to the millisecond branch and gives "1.5ms".
    const auto nanos = static_cast<std::uint64_t>(elapsed.count() < 0 ? 0 : elapsed.count());
    const std::uint64_t seconds = nanos / 1'000'000'000;
    const std::uint64_t sub_second = nanos % 1'000'000'000;
    if (seconds > 0) return append_fraction(seconds, sub_second, 100'000'000) + "s";
    if (nanos >= 1'000'000) {
        return append_fraction(nanos / 1'000'000, nanos % 1'000'000, 100'000) + "ms";
    }
    if (nanos >= 1'000) return append_fraction(nanos / 1'000, nanos % 1'000, 100) + "\xC2\xB5s";
    return std::to_string(nanos) + "ns";
}

// The prompt is a by-value parameter, so it lives in the coroutine frame across the co_await. The
// backend and the pool are references and must outlive the whole call.
boost::asio::awaitable<Result<ModelReply>> call_model(const ModelBackend& backend,
                                                      std::string prompt,
                                                      std::optional<std::int32_t> prompt_timeout,
                                                      TransferPool& pool) {
    const auto start = std::chrono::steady_clock::now();
    // The start time is taken before the style lookup, so both branches fill this in place.
    std::optional<Result<ModelReply>> result;
    if (auto style = request_style_for(backend.provider)) {
        HttpRequest request = build_model_request(backend, prompt, *style, prompt_timeout);
        Result<HttpResponse> outcome = co_await async_post(std::move(request), pool);
        // The API key goes along so the error texts quoting the body or a description have it
        // masked.
        result.emplace(read_reply(*style, outcome, backend.api_key));
    } else {
        result.emplace(make_error("不支持的模型提供商: " + backend.provider));
    }
    // Each call prints exactly one line. The error printed is the same text returned to the
    // caller.
    if (result->ok()) {
        print_line("模型调用成功，耗时: " +
                   format_duration(std::chrono::steady_clock::now() - start));
    } else {
        print_line("模型调用失败: " + result->error());
    }
    co_return std::move(*result);
}

}  // namespace quillark
