/*
 * Checks read_json: exactly one value with only JSON white space around it, errors that name a
 * line and column, and a nesting limit that counts only brackets outside strings, tested also
 * under run_with_stack for each depth in kDeepNestings. The last test checks that write_compact
 * writes out a value built in memory to the same depths.
 */
#include "json/json_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "json/json_writer.hpp"
#include "support/deep_json.hpp"

namespace quillark::json {
namespace {

using quillark::test::kDeepNestings;
using quillark::test::nested_arrays;
using quillark::test::nested_objects;
using quillark::test::run_with_stack;
using ::testing::HasSubstr;

TEST(JsonReaderTest, ReadsOneValueWithJsonWhiteSpaceOnly) {
    struct Case {
        std::string text;
        bool reads;
    };
    // A byte order mark, a vertical tab, a number beyond double range, a byte that is never UTF-8
    // and any NUL byte each make the whole text fail, even when a complete value comes before
    // them.
    const Case cases[] = {
        {" \t\r\n{\"a\":[1,2.5,\"x\",null,true]} \n", true},
        {"\"\"", true},
        {"1 2", false},
        {"", false},
        {"{\"a\":1}x", false},
        {"\xEF\xBB\xBF{\"a\":1}", false},  // nlohmann alone would skip the byte order mark
        {" \xEF\xBB\xBF{}", false},
        {"\v{}", false},
        {"[1e400]", false},
        {"[\"\xFF\"]", false},
        // nlohmann alone would stop at a NUL byte as if the text ended there.
        {std::string("{}\0junk", 7), false},
        {std::string("{} \0", 4), false},
        {std::string("[\"a\0\"]", 6), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_json(c.text).ok(), c.reads) << c.text;
    }
    auto value = read_json("{\"b\":[1,-2,3.5],\"a\":\"\\u00e9\"}");
    ASSERT_TRUE(value.ok()) << value.error();
    EXPECT_EQ(write_compact(*value), "{\"a\":\"é\",\"b\":[1,-2,3.5]}");
    EXPECT_THAT(read_json("\xEF\xBB\xBF[]").error(), HasSubstr("byte order mark"));
    // Columns count from 1, and the ']' after the comma is the fourth byte.
    EXPECT_THAT(read_json("[1,]").error(), HasSubstr("line 1, column 4"));
    // The second line starts with a blank, so the NUL after "2]" lies at column 4.
    EXPECT_EQ(read_json(std::string("[1,\n 2]\0", 9)).error(),
              "syntax error at line 2, column 4: a NUL byte is not part of JSON text");
}

TEST(JsonReaderTest, NestingStopsAtTheLimitAndNamesTheBracketTooDeep) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t limit;
        const char* error;  // empty: reads
    };
    const Case cases[] = {
        {"arrays at the limit", nested_arrays(128), kMaxNestingDepth, ""},
        {"objects at the limit", nested_objects(128), kMaxNestingDepth, ""},
        {"arrays one beyond", nested_arrays(129), kMaxNestingDepth,
         "recursion limit exceeded at line 1, column 129"},
        {"objects one beyond", nested_objects(129), kMaxNestingDepth,
         "recursion limit exceeded at line 1, column 641"},
        {"brackets in strings, after a line break", "[\"[[[{\",\n {\"a\":\"\\\"[\",\"b\":[[1]]}]",
         3, "recursion limit exceeded at line 2, column 18"},
        {"siblings never add up", "[[[]],[[]],[[]]]", 3, ""},
        {"a smaller limit", "[[[1]]]", 2, "recursion limit exceeded at line 1, column 3"},
        {"a syntax error first", "[1,,[[[[[[", 3, "syntax error"},
    };
    for (const Case& c : cases) {
        auto read = read_json(c.text, c.limit);
        if (*c.error == '\0') {
            EXPECT_TRUE(read.ok()) << c.what << ": " << read.error();
            continue;
        }
        ASSERT_FALSE(read.ok()) << c.what;
        EXPECT_THAT(read.error(), HasSubstr(c.error)) << c.what;
        // A syntax error met before the depth is exceeded, as in "[1,,[[[[[[" at its fourth byte,
        // must not be classed as a recursion-limit error.
        EXPECT_EQ(is_recursion_limit_text(read.error()),
                  std::string_view(c.error).starts_with("recursion"))
            << c.what;
    }
}

// Each depth, closed or left open, must end in the recursion-limit error and not in some other
// failure.
TEST(JsonReaderTest, TextNestedWithoutBoundIsRefusedOnARealStack) {
    for (std::size_t depth : kDeepNestings) {
        for (const std::string& text : {nested_arrays(depth), nested_objects(depth)}) {
            run_with_stack([&] {
                auto read = read_json(text);
                ASSERT_FALSE(read.ok()) << depth;
                EXPECT_TRUE(is_recursion_limit_text(read.error())) << read.error();
            });
        }
        // Unclosed: the limit is met before the end of the text is.
        run_with_stack([&] {
            EXPECT_TRUE(is_recursion_limit_text(read_json(std::string(depth, '[')).error()));
        });
    }
}

// expected assumes every depth in kDeepNestings is even. The loop wraps "x" first in an array (i =
// 0) and last in an object (odd i), which gives depth / 2 pairs of {"k":[ … ]}.
TEST(JsonWriterDepthTest, AValueBuiltDeepInMemoryIsWrittenWithoutRecursion) {
    for (std::size_t depth : kDeepNestings) {
        run_with_stack([&] {
            nlohmann::json value = "x";
            for (std::size_t i = 0; i < depth; ++i) {
                nlohmann::json outer =
                    i % 2 == 0 ? nlohmann::json::array() : nlohmann::json::object();
                if (outer.is_array()) {
                    outer.push_back(std::move(value));
                } else {
                    outer["k"] = std::move(value);
                }
                value = std::move(outer);
            }
            std::string expected;
            for (std::size_t i = 0; i < depth / 2; ++i) expected += "{\"k\":[";
            expected += "\"x\"";
            for (std::size_t i = 0; i < depth / 2; ++i) expected += "]}";
            EXPECT_EQ(write_compact(value), expected);
        });
    }
}

}  // namespace
}  // namespace quillark::json
