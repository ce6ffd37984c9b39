// The reply envelope's check that a command's text is one JSON value. nlohmann::json::accept,
// which it replaced, is the reference: a table of texts at every boundary of the grammar, then
// many small mutations of valid texts.
#include "json/json_check.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace quillark::json {
namespace {

const std::vector<std::string> kTexts = {
    "", " ", "null", " null ", "\t\r\n[]\n", "nul", "nulll", "True", "true false", "[", "]",
    "[]", "[[]]", "[1,]", "[,1]", "[1 2]", "[1,2]", "{}", "{\"a\":1}", "{\"a\" : [ 1 , {} ] }",
    "{\"a\"}", "{\"a\":}", "{a:1}", "{\"a\":1,}", "{,}", "{\"a\":1 \"b\":2}", "{1:2}",
    "[{\"a\":[{\"b\":[]}]}]", "[}", "{]", "{\"a\":1]", "[1}", "\"\"", "\"abc", "\"a\"b\"",
    "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\a\"", "\"\\u00e9\"", "\"\\u00E9\"", "\"\\u00g9\"",
    "\"\\u12\"", "\"\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\\ud83dx\"", "\"\\ud83d\\u0041\"",
    "\"\\ude00\"", "\"\\ud83d\\\"", "\"tab\there\"", std::string("\"nul\0\"", 6), "\"\x7f\"",
    "\"é中😀\"", "\"\xC3\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"",
    "\"\xE4\xB8\"", "\xEF\xBB\xBF" "1", "0", "-0", "00", "01", "-", "-a", "1.", ".5", "1.5",
    "1e5", "1E+5", "1e-5", "1e", "1e+", "-1.5e-300", "1e400", "-1e400", "1e-400",
    "123456789012345678", "1234567890123456789012", std::string(400, '9'),
    "18446744073709551616", "-9223372036854775809", "0x10", "+1", "1 1", "[1e999]",
    "\"abcdefghijklmnopqrstuvwxyz0123456789\"", "\"abcdefgh\\nijklmnop\"",
    "[\"aaaaaaaaaaaaaaa\xC3\xA9" "aaaaaaaa\"]", "[\"aaaaaaa\x01" "aaaaaaaa\"]",
};

TEST(JsonCheckTest, JudgesEachTextAsTheGeneralParserDoes) {
    for (const auto& text : kTexts) {
        SCOPED_TRACE(testing::PrintToString(text));
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
            EXPECT_FALSE(is_json_text(text));  // the one refusal the general parser lacks
            continue;
        }
        EXPECT_EQ(is_json_text(text), nlohmann::json::accept(text));
    }
}

TEST(JsonCheckTest, DeepNestingIsNoLimit) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_TRUE(is_json_text(deep));
    EXPECT_FALSE(is_json_text(deep + "]"));
    EXPECT_FALSE(is_json_text(std::string(100000, '[') + std::string(99999, ']')));
}

// Every valid text of the table, with bytes changed, dropped or repeated at random: any place
// where the two disagree is a fault of the check.
TEST(JsonCheckTest, MutatedTextsAreJudgedAsTheGeneralParserDoes) {
    std::mt19937 rng(11);
    const std::string alphabet = "[]{}:,\"\\/ 0123456789.eE+-abfnrtux\x01\x7f\xC3\xA9\xED\xF0";
    for (const auto& seed : kTexts) {
        if (!nlohmann::json::accept(seed) || seed.empty()) continue;
        for (int round = 0; round < 300; ++round) {
            std::string text = seed;
            for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0 && !text.empty();
                 --edits) {
                std::size_t at = rng() % text.size();
                switch (rng() % 3) {
                    case 0:
                        text[at] = alphabet[rng() % alphabet.size()];
                        break;
                    case 1:
                        text.erase(at, 1);
                        break;
                    default:
                        text.insert(at, 1, text[at]);
                }
            }
            if (text.rfind("\xEF\xBB\xBF", 0) == 0) continue;
            ASSERT_EQ(is_json_text(text), nlohmann::json::accept(text))
                << testing::PrintToString(text);
        }
    }
}

}  // namespace
}  // namespace quillark::json
