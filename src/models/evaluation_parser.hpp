#pragma once
// Turns an evaluator model's answer (strict JSON, JSON in a fence, or prose with a score line)
// into per-backend scores, an overall score and an advice text. Pure; never fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillark {

// One grade: the overall score and the advice that goes with it.
struct EvaluationScore {
    double overall = 0;
    std::string feedback;
};

struct ParsedEvaluation {
    // Backend id to score; the key 0 holds the overall score when no per-backend list was given.
    std::unordered_map<std::int64_t, double> scores;
    double average_score = 0;  // 0 when no score was found
    std::string suggestion;    // the advice, or the whole answer when no advice field was read
    // Whether any step found a score at all, so that "nothing found" is never taken for a 0.
    bool score_found = false;
    // The answer reads as JSON up to a number too large for a double (1e309): no score is read
    // from it, neither its own nor the digits before the exponent that the scans would take.
    bool number_out_of_range = false;
};

ParsedEvaluation parse_evaluation_response(std::string_view text);

// The first number after the first ASCII ':' of the text: a run of digits with at most one '.'
// ("8.5.1" yields 5.1, "-3" yields 3, "1e5" yields 1). A run too large for a double counts as
// no number.
std::optional<double> extract_number_after_colon(std::string_view text);

}  // namespace quillark
