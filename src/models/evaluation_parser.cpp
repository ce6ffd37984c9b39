#include "models/evaluation_parser.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "common/decimal.hpp"
#include "json/json_fields.hpp"
#include "models/json_tree.hpp"

namespace quillark {
namespace {

// The evaluator's records as its answer carries them. A record is an object holding each field
// exactly once (other keys skipped) or an array of exactly its fields in order.
struct BackendScore {
    std::optional<std::int64_t> backend_id;  // none: the entry names no backend and is left out
    std::string backend_name;
    double score = 0;
};

struct EvaluationResult {
    std::vector<BackendScore> scores;
    double average_score = 0;
    std::string suggestion;
};

Result<void> read_text(const JsonNode& node, std::string& out) {
    if (node.kind != JsonNode::Kind::string) return make_error("expected a string");
    out = node.string;
    return {};
}

// The instruction's example shows the id without quotes, so evaluators write it either as a text
// or as a JSON number. Both read as the same decimal integer; one that is not a whole number
// within 64 bits (a fraction, an exponent, too many digits) names no backend, as a text that
// does not read. Any other kind of value refuses the record.
Result<void> read_backend_id(const JsonNode& node, std::optional<std::int64_t>& out) {
    switch (node.kind) {
        case JsonNode::Kind::string:
            out = parse_i64(node.string);
            return {};
        case JsonNode::Kind::integer:
            out = node.integer;
            return {};
        case JsonNode::Kind::unsigned_integer:
            out = std::nullopt;
            if (node.unsigned_integer <=
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                out = static_cast<std::int64_t>(node.unsigned_integer);
            }
            return {};
        case JsonNode::Kind::floating:
            out = std::nullopt;
            return {};
        default:
            return make_error("expected a string or an integer");
    }
}

Result<void> read_number(const JsonNode& node, double& out) {
    auto number = json_number(node);
    if (!number) return make_error("expected a number");
    out = *number;
    return {};
}

constexpr json::Field<BackendScore, JsonNode> kBackendScoreFields[] = {
    {"backend_id", true,
     [](const JsonNode& v, BackendScore& r) { return read_backend_id(v, r.backend_id); }},
    {"backend_name", true,
     [](const JsonNode& v, BackendScore& r) { return read_text(v, r.backend_name); }},
    {"score", true, [](const JsonNode& v, BackendScore& r) { return read_number(v, r.score); }},
};

Result<void> read_backend_scores(const JsonNode& node, std::vector<BackendScore>& out) {
    if (node.kind != JsonNode::Kind::array) return make_error("expected a list");
    out.clear();
    for (const JsonNode& item : node.items) {
        auto score = json::read_record(
            item, json::RecordFields<BackendScore, JsonNode>{"BackendScore", kBackendScoreFields});
        if (!score) return make_error(score.error());
        out.push_back(std::move(*score));
    }
    return {};
}

constexpr json::Field<EvaluationResult, JsonNode> kEvaluationResultFields[] = {
    {"scores", true,
     [](const JsonNode& v, EvaluationResult& r) { return read_backend_scores(v, r.scores); }},
    {"average_score", true,
     [](const JsonNode& v, EvaluationResult& r) { return read_number(v, r.average_score); }},
    {"suggestion", true,
     [](const JsonNode& v, EvaluationResult& r) { return read_text(v, r.suggestion); }},
};

constexpr json::Field<EvaluationScore, JsonNode> kEvaluationScoreFields[] = {
    {"overall", true,
     [](const JsonNode& v, EvaluationScore& r) { return read_number(v, r.overall); }},
    {"feedback", true,
     [](const JsonNode& v, EvaluationScore& r) { return read_text(v, r.feedback); }},
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool holds_score_keyword(std::string_view line) {
    return line.find("overall") != std::string_view::npos ||
           line.find("总体") != std::string_view::npos ||
           line.find("average_score") != std::string_view::npos;
}

void set_overall(ParsedEvaluation& parsed, double score) {
    parsed.scores[0] = score;
    parsed.average_score = score;
    parsed.score_found = true;
}

}  // namespace

std::optional<double> extract_number_after_colon(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // Digits and '.' are single bytes in UTF-8 and never occur inside a multi-byte character,
    // so walking bytes visits the same runs as walking characters.
    std::size_t i = colon + 1;
    while (i < text.size()) {
        if (!is_digit(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        std::size_t points = 0;
        while (end < text.size() && (is_digit(text[end]) || text[end] == '.')) {
            if (text[end] == '.') ++points;
            ++end;
        }
        if (points <= 1) {
            std::string_view run = text.substr(i, end - i);
            if (run.back() == '.') run.remove_suffix(1);  // "8." reads as 8
            double value = 0;
            auto [stop, error] = std::from_chars(run.data(), run.data() + run.size(), value);
            if (error == std::errc() && stop == run.data() + run.size() && std::isfinite(value)) {
                return value;
            }
            i = end;  // too large for a double: no number here
            continue;
        }
        ++i;  // two points: try again from the next character, inside the same run
    }
    return std::nullopt;
}

ParsedEvaluation parse_evaluation_response(std::string_view text) {
    ParsedEvaluation parsed;
    const JsonTreeReading reading = parse_json_tree(text);
    if (reading.number_out_of_range) {
        parsed.suggestion = std::string(text);
        parsed.number_out_of_range = true;
        return parsed;
    }
    const std::optional<JsonNode>& tree = reading.tree;

    if (tree) {
        if (auto result =
                json::read_record(*tree, json::RecordFields<EvaluationResult, JsonNode>{
                                             "EvaluationResult", kEvaluationResultFields})) {
            for (const BackendScore& entry : result->scores) {
                if (entry.backend_id) parsed.scores[*entry.backend_id] = entry.score;
            }
            parsed.average_score = result->average_score;
            parsed.suggestion = std::move(result->suggestion);
            parsed.score_found = true;
            return parsed;
        }
        if (auto score = json::read_record(*tree, json::RecordFields<EvaluationScore, JsonNode>{
                                                      "EvaluationScore", kEvaluationScoreFields})) {
            parsed.scores[0] = score->overall;
            parsed.average_score = score->overall;
            parsed.suggestion = std::move(score->feedback);
            parsed.score_found = true;
            return parsed;
        }
    }

    parsed.suggestion = std::string(text);
    if (tree && tree->kind == JsonNode::Kind::object) {
        if (const JsonNode* average = last_member(*tree, "average_score")) {
            if (auto number = json_number(*average)) set_overall(parsed, *number);
        }
        if (const JsonNode* suggestion = last_member(*tree, "suggestion")) {
            if (suggestion->kind == JsonNode::Kind::string) parsed.suggestion = suggestion->string;
        }
        if (parsed.average_score != 0) return parsed;
    }

    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (holds_score_keyword(line)) {
            if (auto number = extract_number_after_colon(line)) {
                set_overall(parsed, *number);
                break;
            }
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    if (parsed.average_score == 0) {
        if (auto number = extract_number_after_colon(text)) set_overall(parsed, *number);
    }
    return parsed;
}

}  // namespace quillark
