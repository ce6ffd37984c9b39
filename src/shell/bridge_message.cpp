#include "shell/bridge_message.hpp"

#include <nlohmann/json.hpp>

#include "json/json_check.hpp"
#include "json/json_reader.hpp"
#include "json/json_writer.hpp"
#include "json/lone_surrogates.hpp"

namespace quillark {

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
    // The page's JSON.stringify writes half of a surrogate pair as a lone escape, for instance
    // in a text cut inside an emoji; refusing the message would lose the whole call.
    const std::optional<std::string> repaired = json::replace_lone_surrogate_escapes(text);
    if (repaired) text = *repaired;
    // The arguments may nest as deep as any other JSON we read; the envelope adds one level.
    auto read = json::read_json(text, json::kMaxNestingDepth + 1);
    if (!read) {
        if (json::is_recursion_limit_text(read.error())) return make_error(read.error());
        return make_error("malformed bridge message");
    }
    nlohmann::json& envelope = *read;
    if (!envelope.is_object()) return make_error("malformed bridge message");
    auto cmd = envelope.find("cmd");
    if (cmd == envelope.end() || !cmd->is_string()) return make_error("malformed bridge message");

    BridgeMessage message{cmd->get<std::string>(), {}};
    auto bytes = envelope.find("bytes");
    if (bytes != envelope.end() && bytes->is_boolean() && bytes->get<bool>()) return message;
    auto args = envelope.find("args");
    message.payload.json = args == envelope.end() ? nlohmann::json::object() : std::move(*args);
    return message;
}

namespace {

std::string error_envelope(const std::string& text) {
    std::string out;
    {
        json::ObjectWriter envelope(out);
        envelope.field("ok", false);
        // Bytes that are not UTF-8 are replaced rather than refused: the rejection must arrive.
        envelope.field("error", text);
    }
    return out;
}

}  // namespace

std::string reply_envelope(const CommandResult& result) {
    if (!result.ok()) return error_envelope(result.error());
    const std::string& value = result.value();
    // The value is spliced in as it is; a text that is not one JSON value would make the page's
    // parse fail with an unrelated message, so it becomes a plain rejection instead.
    if (!json::is_json_text(value)) return error_envelope("the reply is not valid JSON");
    std::string out;
    out.reserve(value.size() + 24);
    {
        json::ObjectWriter envelope(out);
        envelope.field("ok", true);
        envelope.key("value") += value;
    }
    return out;
}

}  // namespace quillark
