// The readers of command arguments: the window's bridge message, the record readers of prompts,
// categories and model backends, the scalar and settings readers, and the evaluation's input
// records. A record that reads is written and read again: the writer's text must be JSON and
// must read back to the very same text.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/args.hpp"
#include "database/records_json.hpp"
#include "fuzz_support.hpp"
#include "json/json_reader.hpp"
#include "json/json_writer.hpp"
#include "models/evaluation.hpp"
#include "shell/bridge_message.hpp"

namespace {

using namespace quillark;

template <class Record, class Read, class Write>
void round_trip(const nlohmann::json& value, Read read, Write write, const char* what) {
    Result<Record> record = read(value);
    if (!record) return;
    std::string written;
    write(written, *record);
    fuzz::check(fuzz::is_json(written), what, written);
    auto again = json::read_json(written);
    fuzz::check(again.ok(), "a written record the reader refuses", written);
    Result<Record> reread = read(*again);
    fuzz::check(reread.ok(), "a written record that does not read back", written);
    std::string rewritten;
    write(rewritten, *reread);
    fuzz::check(rewritten == written, "a record that changes when read back", written);
}

void read_arguments(const nlohmann::json& value) {
    round_trip<Prompt>(
        value, prompt_from_json, [](std::string& out, const Prompt& p) { write_json(out, p); },
        "prompt");
    round_trip<Category>(
        value, category_from_json, [](std::string& out, const Category& c) { write_json(out, c); },
        "category");
    round_trip<ModelBackend>(
        value, model_backend_from_json,
        [](std::string& out, const ModelBackend& b) { write_json(out, b); }, "model backend");

    (void)json::read_value<std::int64_t>(value);
    (void)json::read_value<std::int32_t>(value);
    (void)json::read_value<bool>(value);
    (void)json::read_value<std::string>(value);
    (void)setting_pairs_from_json(value);
    (void)evaluator_config_from_json(value);
    if (auto results = model_call_results_from_json(value)) {
        const std::string text = build_evaluation_text("p", *results);
        (void)text;
    }

    // The generic writer: JSON out, and a fixed point after one round.
    const std::string written = json::write_compact(value);
    fuzz::check(fuzz::is_json(written), "write_compact wrote no JSON", written);
    auto again = json::read_json(written);
    fuzz::check(again.ok(), "write_compact wrote what the reader refuses", written);
    fuzz::check(json::write_compact(*again) == written, "write_compact is no fixed point", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The window's path: the message envelope, then the arguments it carries.
    if (auto message = parse_bridge_message(text); message && message->payload.json) {
        read_arguments(*message->payload.json);
    }
    // Any value as it would arrive under an argument key.
    if (auto value = json::read_json(text)) read_arguments(*value);
    return 0;
}
