/*
 * Checks how parse_evaluation_response turns a model's evaluation answer into per-backend scores,
 * an average, advice text and flags, and how extract_number_after_colon takes a number out of
 * prose. Each table feeds text in and compares the sorted score map, the average, the suggestion
 * and score_found. One table covers the strict JSON records, the array forms, the short form and
 * prose that only the colon scan reads. Separate tables cover numbers beyond a double's range, how
 * deep JSON may nest, fields of the wrong type, and the colon scan on its own.
 */
#include "models/evaluation_parser.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>

#include "support/deep_json.hpp"

namespace quillark {
namespace {

using Scores = std::map<std::int64_t, double>;

// Copies the scores into an ordered map, so the comparison with the expected Scores does not
// depend on the order in which parsed.scores yields its entries.
Scores sorted(const ParsedEvaluation& parsed) {
    return Scores(parsed.scores.begin(), parsed.scores.end());
}

// One row of a table: the input text and the expected scores by backend id, average, advice and
// found flag.
struct ParseCase {
    const char* what;
    std::string text;
    Scores scores;
    double average;
    std::string suggestion;  // "<text>" stands for the whole input
    // Expected value of score_found. It is false only where no reading finds any number.
    bool found;
};

// A result with no per-backend scores lists its average under id 0. For example, the short form
// with overall 9 yields {0: 9}, and a null id refuses the whole record, leaving {0: 6}.
TEST(ParseEvaluationResponse, ReadsEachShapeOfAnswer) {
    // The code fence and the newlines mean the text is not JSON from its start. The expected
    // result is therefore the average alone, with the whole text as advice.
    const std::string fenced =
        "```json\n{\"scores\":[{\"backend_id\":\"7\",\"backend_name\":\"A\",\"score\":8.5}],\n"
        "\"average_score\": 8.5, \"suggestion\": \"ok\"}\n```";
    // In the numeric-id row, 9223372036854775808 is one past the int64 maximum and
    // 99999999999999999999 is further out, so both are dropped, as are 5.0, 5.5 and 5e0. Id 3
    // comes first as text with score 5 and then as a number with 6, so {3: 6} remains, and id 4
    // ends at 8. In the text-id row, " 7" and "+-7" are skipped, "+7" reads as 7 with score 4, and
    // the second "3" replaces the first.
    const ParseCase cases[] = {
        {"strict result",
         R"({"scores":[{"backend_id":"7","backend_name":"A","score":8.5}],)"
         R"("average_score":8.5,"suggestion":"ok"})",
         {{7, 8.5}},
         8.5,
         "ok",
         true},
        {"numeric backend id reads as the text form does",
         R"({"scores":[{"backend_id":7,"backend_name":"A","score":8.5}],"average_score":8.5,)"
         R"("suggestion":"ok"})",
         {{7, 8.5}},
         8.5,
         "ok",
         true},
        {"numeric ids: negative and the 64-bit bounds read; a fraction, an exponent or more "
         "than 64 bits names no backend; a number and a text of one id are one id, the later "
         "wins",
         R"({"scores":[{"backend_id":-2,"backend_name":"","score":1},)"
         R"({"backend_id":9223372036854775807,"backend_name":"","score":2},)"
         R"({"backend_id":-9223372036854775808,"backend_name":"","score":3},)"
         R"({"backend_id":9223372036854775808,"backend_name":"","score":4},)"
         R"({"backend_id":99999999999999999999,"backend_name":"","score":4},)"
         R"({"backend_id":5.0,"backend_name":"","score":4},)"
         R"({"backend_id":5.5,"backend_name":"","score":4},)"
         R"({"backend_id":5e0,"backend_name":"","score":4},)"
         R"({"backend_id":"3","backend_name":"","score":5},)"
         R"({"backend_id":3,"backend_name":"","score":6},)"
         R"({"backend_id":4,"backend_name":"","score":7},)"
         R"({"backend_id":"4","backend_name":"","score":8}],)"
         R"("average_score":5,"suggestion":"n"})",
         {{-2, 1},
          {9223372036854775807, 2},
          {std::numeric_limits<std::int64_t>::min(), 3},
          {3, 6},
          {4, 8}},
         5,
         "n",
         true},
        {"numeric id in the array form",
         R"([[[1,"A",6],["2","B",8]],7,"arr"])",
         {{1, 6}, {2, 8}},
         7,
         "arr",
         true},
        {"an id that is neither text nor number refuses the whole result: the average alone",
         R"({"scores":[{"backend_id":null,"backend_name":"A","score":2},)"
         R"({"backend_id":"7","backend_name":"B","score":9}],"average_score":6,"suggestion":"s"})",
         {{0, 6}},
         6,
         "s",
         true},
        {"ids that do not read are skipped (a sign after a sign too), +7 reads, the later "
         "duplicate id wins",
         R"({"scores":[{"backend_id":"abc","backend_name":"","score":1},)"
         R"({"backend_id":" 7","backend_name":"","score":2},)"
         R"({"backend_id":"+-7","backend_name":"","score":9},)"
         R"({"backend_id":"99999999999999999999","backend_name":"","score":3},)"
         R"({"backend_id":"+7","backend_name":"","score":4},)"
         R"({"backend_id":"3","backend_name":"","score":5},)"
         R"({"backend_id":"3","backend_name":"","score":6},)"
         R"({"backend_id":"-2","backend_name":"","score":7}],)"
         R"("average_score":5,"suggestion":"s"})",
         {{7, 4}, {3, 6}, {-2, 7}},
         5,
         "s",
         true},
        {"strict zero average ends the parse",
         R"({"scores":[],"average_score":0,"suggestion":"x: 9"})",
         {},
         0,
         "x: 9",
         true},
        {"array forms", R"([[["1","A",6],["2","B",8]],7,"arr"])", {{1, 6}, {2, 8}}, 7, "arr", true},
        {"short form", R"({"overall":9,"feedback":"good"})", {{0, 9}}, 9, "good", true},
        {"short form as array", R"([6.5,"fine"])", {{0, 6.5}}, 6.5, "fine", true},
        {"duplicate field refuses the strict record",
         R"({"overall":9,"overall":3,"feedback":"f"})",
         {{0, 9}},
         9,
         "<text>",
         true},
        {"duplicate average falls to the generic value, last one kept",
         R"({"scores":[],"average_score":2,"average_score":4,"suggestion":"d"})",
         {{0, 4}},
         4,
         "d",
         true},
        {"extra keys are skipped",
         R"({"scores":[],"average_score":6,"suggestion":"e","extra":[1,{"x":null}]})",
         {},
         6,
         "e",
         true},
        {"fenced block: line scan finds the average_score line",
         fenced,
         {{0, 8.5}},
         8.5,
         "<text>",
         true},
        {"average as a string: object step gives 0, line scan gives 8",
         R"({"average_score":"8","suggestion":"s"})",
         {{0, 8}},
         8,
         "s",
         true},
        {"object with a zero average keeps looking",
         "{\"note\":\"b: 4\",\n\"average_score\":0}",
         {{0, 4}},
         4,
         "<text>",
         true},
        {"prose score line",
         "评价如下\n总体评分: 8.5分\n建议: 更具体",
         {{0, 8.5}},
         8.5,
         "<text>",
         true},
        {"full-width colon: the whole text's first ASCII colon",
         "总体评分：8.5分\n细节: 7",
         {{0, 7}},
         7,
         "<text>",
         true},
        {"capital Overall takes no part in the scan",
         "Overall: 6\nnothing else",
         {{0, 6}},
         6,
         "<text>",
         true},
        {"Chinese between the colon and the number",
         "the overall score: 大约是3个",
         {{0, 3}},
         3,
         "<text>",
         true},
        {"a found zero is a real zero", "overall: 0", {{0, 0}}, 0, "<text>", true},
        {"no colon, not JSON", "looks good to me", {}, 0, "<text>", false},
        {"empty text", "", {}, 0, "", false},
        {"colon but no number", "note: none", {}, 0, "<text>", false},
        {"no choices: empty content", "", {}, 0, "", false},
        {"a run too large for a double is no number",
         "overall: " + std::string(400, '9'),
         {},
         0,
         "<text>",
         false},
        {"JSON that is not an object", "[1,2,3]", {}, 0, "<text>", false},
    };
    for (const ParseCase& c : cases) {
        // Every case runs in this one test, so the label names the failing row.
        SCOPED_TRACE(c.what);
        ParsedEvaluation parsed = parse_evaluation_response(c.text);
        EXPECT_EQ(sorted(parsed), c.scores);
        EXPECT_DOUBLE_EQ(parsed.average_score, c.average);
        // The "<text>" marker becomes the input itself: where no suggestion field is read, the
        // whole answer is the advice.
        EXPECT_EQ(parsed.suggestion, c.suggestion == "<text>" ? c.text : c.suggestion);
        EXPECT_EQ(parsed.score_found, c.found);
    }
}

// A JSON answer holding a number no double can hold is read for no score at all, where the
// scan would take the digits before its exponent (1e309 read as 1). Large finite numbers read
// as they are.
TEST(ParseEvaluationResponse, JsonWithANumberOutOfRangeYieldsNoScore) {
    // Largest finite double. Its full decimal form must read back unchanged rather than as out of
    // range.
    constexpr double kMax = std::numeric_limits<double>::max();
    struct Case {
        const char* what;
        std::string text;
        // Expected number_out_of_range. In these rows it also means no score and an average of 0.
        bool out_of_range;
        Scores scores;
        double average;
    } cases[] = {
        {"overall 1e309", R"({"overall":1e309,"feedback":"f"})", true, {}, 0},
        {"overall -1e309", R"({"overall":-1e309,"feedback":"f"})", true, {}, 0},
        {"1e400 in the array form", R"([1e400,"f"])", true, {}, 0},
        {"one backend's score beside a finite average",
         R"({"scores":[{"backend_id":"7","backend_name":"A","score":1e309}],)"
         R"("average_score":8,"suggestion":"s"})",
         true,
         {},
         0},
        {"in a field the records skip",
         R"({"overall":8,"feedback":"f","extra":[1e309]})",
         true,
         {},
         0},
        {"1e308 several times is finite",
         R"({"scores":[{"backend_id":"7","backend_name":"A","score":1e308},)"
         R"({"backend_id":"8","backend_name":"B","score":1e308}],)"
         R"("average_score":1e308,"suggestion":"s"})",
         false,
         {{7, 1e308}, {8, 1e308}},
         1e308},
        {"the largest double",
         R"({"overall":1.7976931348623157e308,"feedback":"f"})",
         false,
         {{0, kMax}},
         kMax},
        {"ordinary", R"({"overall":8.5,"feedback":"f"})", false, {{0, 8.5}}, 8.5},
        {"the JSON reading stops at the number, whatever follows",
         R"({"overall":1e309, and more)",
         true,
         {},
         0},
        // Not JSON from its start: prose, which the scan reads by its own rule (no exponent).
        {"prose", "overall: 1e309", false, {{0, 1}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ParsedEvaluation parsed = parse_evaluation_response(c.text);
        // Set when any JSON number overflows a double, even one inside a field the records skip,
        // such as "extra".
        EXPECT_EQ(parsed.number_out_of_range, c.out_of_range);
        EXPECT_EQ(parsed.score_found, !c.out_of_range);
        EXPECT_EQ(sorted(parsed), c.scores);
        // Exact equality, because 1e308 and the largest double must come back bit for bit.
        EXPECT_EQ(parsed.average_score, c.average);
        // On overflow, the whole input is returned as the advice.
        if (c.out_of_range) {
            EXPECT_EQ(parsed.suggestion, c.text);
        }
    }
}

TEST(ParseEvaluationResponse, StrictReadingToleratesOnlyJsonWhiteSpace) {
    const std::string record = R"({"overall":5,"feedback":"f"})";
    // Blanks, tabs, carriage returns and newlines on both sides still allow the strict short form,
    // so the feedback "f" is read.
    EXPECT_EQ(parse_evaluation_response(" \t\r\n" + record + "\n ").suggestion, "f");
    // Anything else around the value fails every strict reading; step 4 then finds nothing
    // ("overall" is there but the first colon is followed by 5).
    ParsedEvaluation prose = parse_evaluation_response("Here: " + record);
    // The prefix keeps the strict readings from matching, so the whole text becomes the advice
    // while 5 is still read as the average.
    EXPECT_EQ(prose.suggestion, "Here: " + record);
    EXPECT_DOUBLE_EQ(prose.average_score, 5);
}

TEST(ParseEvaluationResponse, JsonTooDeepOrAfterAByteOrderMarkFailsTheJsonSteps) {
    // An unclosed record whose "extra" value is filled with nested arrays before the closing
    // brace.
    const std::string record = R"({"overall":7,"feedback":"f","extra":)";
    std::vector<ParseCase> cases = {
        // The record is the first level: 127 more inside it still read.
        {"nested to the limit", record + test::nested_arrays(127) + "}", {{0, 7}}, 7, "f", true},
        {"one level beyond: the line scan reads the score",
         record + test::nested_arrays(128) + "}",
         {{0, 7}},
         7,
         "<text>",
         true},
        {"byte order mark: the scan still finds the score, the whole text is the advice",
         "\xEF\xBB\xBF{\"overall\":8,\"feedback\":\"fine\"}",
         {{0, 8}},
         8,
         "<text>",
         true},
        {"a NUL byte and more after the record",
         R"({"overall":8,"feedback":"fine"})" + std::string(1, '\0') + "junk",
         {{0, 8}},
         8,
         "<text>",
         true},
        {"byte order mark before a full result",
         "\xEF\xBB\xBF{\"scores\":[],\n\"average_score\":6,\"suggestion\":\"s\"}",
         {{0, 6}},
         6,
         "<text>",
         true},
    };
    // For each depth in kDeepNestings, adds three cases: deep arrays after a readable average,
    // deep objects holding 4 innermost, and brackets that are never closed.
    for (std::size_t depth : test::kDeepNestings) {
        cases.push_back({"deep arrays after the score",
                         "{\"average_score\": 9, \"deep\": " + test::nested_arrays(depth) + "}",
                         {{0, 9}},
                         9,
                         "<text>",
                         true});
        cases.push_back({"deep objects, no score keyword: the first number after a colon",
                         test::nested_objects(depth, "4"),
                         {{0, 4}},
                         4,
                         "<text>",
                         true});
        // Only opening brackets, with no colon and no number, so nothing is found and the text is
        // the advice.
        cases.push_back({"never closed", std::string(depth, '['), {}, 0, "<text>", false});
    }
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The parse and its checks both run inside the lambda given to test::run_with_stack.
        test::run_with_stack([&] {
            ParsedEvaluation parsed = parse_evaluation_response(c.text);
            EXPECT_EQ(sorted(parsed), c.scores);
            EXPECT_DOUBLE_EQ(parsed.average_score, c.average);
            EXPECT_EQ(parsed.suggestion, c.suggestion == "<text>" ? c.text : c.suggestion);
            EXPECT_EQ(parsed.score_found, c.found);
        });
    }
}

// Each text breaks one type rule: a null average, a numeric suggestion, a two-element array,
// overall as a string, and a score record without backend_name.
TEST(ParseEvaluationResponse, WrongFieldTypesRefuseTheStrictRecords) {
    // A null score, a number as suggestion, a short array: none of them reads strictly.
    for (const char* text :
         {R"({"scores":[],"average_score":null,"suggestion":"s"})",
          R"({"scores":[],"average_score":3,"suggestion":5})", R"([[],3])",
          R"({"overall":"9","feedback":"f"})",
          R"({"scores":[{"backend_id":"1","score":2}],"average_score":3,"suggestion":"s"})"}) {
        ParsedEvaluation parsed = parse_evaluation_response(text);
        // Had the string "9" been taken as the overall, the feedback "f" would come through.
        EXPECT_NE(parsed.suggestion, "f") << text;
        EXPECT_FALSE(parsed.scores.count(1)) << text;
    }
}

// The table shows the rules: only an ASCII colon counts; a sign is not part of the run (-3 gives
// 3); neither is an exponent (1e5 gives 1); a comma ends the run (8,5 gives 8); and runs with two
// dots give the part after the first dot (8.5.1 gives 5.1, 1..2 gives 2).
TEST(ExtractNumberAfterColon, TakesTheFirstReadableRunAfterTheFirstColon) {
    struct Case {
        const char* text;
        std::optional<double> number;
    } cases[] = {
        {"score: 8.5", 8.5},
        {"score: 8.5.1", 5.1},
        {"x: 12.3.4", 3.4},
        {"x: -3", 3},
        {"x: 1e5", 1},
        {"x: 8,5", 8},
        {"x: 8.", 8},
        {"x: 9.0分", 9},
        {"a: b: 4", 4},
        {"7: 3", 3},
        {"score：8", std::nullopt},
        {"no colon 8", std::nullopt},
        {"x:", std::nullopt},
        {"x: ...", std::nullopt},
        {"x: 1..2", 2},
        {"分数: 七分, 或者 6.5 分", 6.5},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extract_number_after_colon(c.text), c.number) << c.text;
    }
    // Four hundred nines overflow a double, so that run is passed over and the later 7 is read.
    const std::string huge = "x: " + std::string(400, '9') + " then 7";
    EXPECT_EQ(extract_number_after_colon(huge), 7.0);
}

}  // namespace
}  // namespace quillark
