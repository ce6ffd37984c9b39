#pragma once
// One prompt sent to one model backend as a single-turn chat request.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "database/records.hpp"
#include "models/provider.hpp"
#include "platform/http/http_client.hpp"

namespace quillark {

class TransferPool;

struct TokenUsage {
    std::optional<std::uint32_t> prompt_tokens;
    std::optional<std::uint32_t> completion_tokens;
    std::optional<std::uint32_t> total_tokens;
};

struct ModelReply {
    std::string content;
    std::optional<TokenUsage> token_usage;
};

// The base URL without any trailing '/'.
std::string trim_trailing_slashes(std::string_view base_url);

// The request of the given style: URL, headers in order, body with sorted keys, time-out
// (`prompt_timeout`, else the backend's, else 30 seconds).
HttpRequest build_model_request(const ModelBackend& backend, std::string_view prompt,
                                RequestStyle style, std::optional<std::int32_t> prompt_timeout);

// The answer text and token counts of a 2xx reply; missing members give an empty text.
ModelReply extract_model_reply(RequestStyle style, const nlohmann::json& reply);

// An OpenAI-style reply's answer (the evaluator speaks this style too): the first choice's
// message content, or "" when the reply has none.
std::string openai_content(const nlohmann::json& reply);

// The error prefixes of one kind of model request.
struct ReplyErrorTexts {
    std::string_view request_failed;  // "HTTP请求失败: "
    std::string_view call_failed;     // "API调用失败", followed by " ({status}): {body}"
    std::string_view parse_failed;    // "解析响应失败: "
};

// The parsed JSON body of a 2xx reply, or the error text under the given prefixes. The body
// must be one JSON value with only JSON white space around it (no byte order mark, no NUL
// byte), nested at most json::kMaxNestingDepth deep. `key` is the key the request carried:
// what the error text quotes has it masked, and is cut to its first few KB.
Result<nlohmann::json> read_json_reply(const Result<HttpResponse>& outcome,
                                       const ReplyErrorTexts& texts, std::string_view key);

// {"prompt_tokens":…,"completion_tokens":…,"total_tokens":…}, a missing count as null.
void write_json(std::string& out, const TokenUsage& usage);
// {"content":…,"token_usage":{…}|null}
void write_json(std::string& out, const ModelReply& reply);

// "2.5s", "2s", "1.5ms", "12µs", "7ns".
std::string format_duration(std::chrono::nanoseconds elapsed);

// The whole call, with its console line. Errors are the texts the front-end receives.
boost::asio::awaitable<Result<ModelReply>> call_model(const ModelBackend& backend,
                                                      std::string prompt,
                                                      std::optional<std::int32_t> prompt_timeout,
                                                      TransferPool& pool);

}  // namespace quillark
