/*
 * Tests the command-argument readers: read_arg and read_optional_arg on integer, text and boolean
 * keys, read_arg_with on record readers, and setting_pairs_from_json. Each rejection is compared
 * whole, which pins the exact text the page receives. That text is a prefix naming the key and
 * command, followed by a type or value complaint.
 */
#include "app/args.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "database/records_json.hpp"

namespace quillark {
namespace {

using nlohmann::json;

// What read_arg answers for one payload: the value as text, or the rejection text.
template <class T>
std::string outcome(const Payload& payload, std::string_view key = "id") {
    // Folds success and failure into one string so a case table can compare either with EXPECT_EQ.
    // The "ok " prefix keeps a successfully read empty string distinct from any rejection.
    auto read = read_arg<T>("get_prompt", payload, key);
    if (!read) return read.error();
    if constexpr (std::is_same_v<T, std::string>) {
        return "ok " + *read;
    } else {
        return "ok " + std::to_string(*read);
    }
}

// Builds a one-key object payload such as {"id": 7}.
Payload with(const char* key, json value) {
    return Payload{json{{key, std::move(value)}}};
}

// Matches outcome's defaults: key "id" and command "get_prompt".
const std::string kPrefix = "invalid args `id` for command `get_prompt`: ";

TEST(ReadArg, IntegerArgumentsMustBeWholeAndWithinTheirRange) {
    struct Case {
        const char* label;
        Payload payload;
        std::string i64;
        std::string i32;
    };
    // Each case holds the expected text for both widths. 2^63 is one past i64's maximum, so both
    // widths refuse it. -2^63 is i64's minimum, so i64 reads it and i32 refuses it. 2^31 is one
    // past i32's maximum, while -2^31 is i32's minimum and passes. A whole float like 3.0 is still
    // a type error, digit text is never converted, and keys are case-sensitive.
    const Case cases[] = {
        {"plain", with("id", 7), "ok 7", "ok 7"},
        {"negative", with("id", -3), "ok -3", "ok -3"},
        {"digits as text", with("id", "7"), kPrefix + "invalid type: string \"7\", expected i64",
         kPrefix + "invalid type: string \"7\", expected i32"},
        {"whole float", with("id", 3.0),
         kPrefix + "invalid type: floating point `3.0`, expected i64",
         kPrefix + "invalid type: floating point `3.0`, expected i32"},
        {"fraction", with("id", 2.5), kPrefix + "invalid type: floating point `2.5`, expected i64",
         kPrefix + "invalid type: floating point `2.5`, expected i32"},
        {"2^63", with("id", json::parse("9223372036854775808")),
         kPrefix + "invalid value: integer `9223372036854775808`, expected i64",
         kPrefix + "invalid value: integer `9223372036854775808`, expected i32"},
        {"-2^63", with("id", json::parse("-9223372036854775808")), "ok -9223372036854775808",
         kPrefix + "invalid value: integer `-9223372036854775808`, expected i32"},
        {"2^31", with("id", 2147483648LL), "ok 2147483648",
         kPrefix + "invalid value: integer `2147483648`, expected i32"},
        {"-2^31", with("id", -2147483648LL), "ok -2147483648", "ok -2147483648"},
        {"null", with("id", nullptr), kPrefix + "invalid type: null, expected i64",
         kPrefix + "invalid type: null, expected i32"},
        {"boolean", with("id", true), kPrefix + "invalid type: boolean `true`, expected i64",
         kPrefix + "invalid type: boolean `true`, expected i32"},
        {"array", with("id", json::array({1})), kPrefix + "invalid type: sequence, expected i64",
         kPrefix + "invalid type: sequence, expected i32"},
        {"object", with("id", json::object()), kPrefix + "invalid type: map, expected i64",
         kPrefix + "invalid type: map, expected i32"},
        {"missing", with("other", 1), kPrefix + "command get_prompt missing required key id",
         kPrefix + "command get_prompt missing required key id"},
        {"payload not an object", Payload{json::array({7})},
         kPrefix + "command get_prompt missing required key id",
         kPrefix + "command get_prompt missing required key id"},
        {"bytes payload", Payload{std::nullopt},
         kPrefix + "command get_prompt expected a value for key id but the IPC call used a "
                   "bytes payload",
         kPrefix + "command get_prompt expected a value for key id but the IPC call used a "
                   "bytes payload"},
        {"key in another case", with("ID", 7),
         kPrefix + "command get_prompt missing required key id",
         kPrefix + "command get_prompt missing required key id"},
    };
    for (const auto& c : cases) {
        // The label is streamed so a failing row names its case.
        EXPECT_EQ(outcome<std::int64_t>(c.payload), c.i64) << c.label;
        EXPECT_EQ(outcome<std::int32_t>(c.payload), c.i32) << c.label;
    }
}

TEST(ReadArg, TextAndBooleanArgumentsMustHaveTheirOwnType) {
    const std::string text_prefix = "invalid args `query` for command `get_prompt`: ";
    // Text passes through untouched, including the empty string, surrounding spaces and quotes.
    EXPECT_EQ(outcome<std::string>(with("query", ""), "query"), "ok ");
    EXPECT_EQ(outcome<std::string>(with("query", " a\"b "), "query"), "ok  a\"b ");
    EXPECT_EQ(outcome<std::string>(with("query", nullptr), "query"),
              text_prefix + "invalid type: null, expected a string");
    EXPECT_EQ(outcome<std::string>(with("query", 5), "query"),
              text_prefix + "invalid type: integer `5`, expected a string");

    // An integer is not taken as a boolean, even 1.
    auto flag = read_arg<bool>("update_local_server_settings", with("autoStart", 1), "autoStart");
    ASSERT_FALSE(flag.ok());
    EXPECT_EQ(flag.error(),
              "invalid args `autoStart` for command `update_local_server_settings`: invalid "
              "type: integer `1`, expected a boolean");
    // Reads false and checks it comes back as a value rather than as missing.
    auto yes = read_arg<bool>("x", with("autoStart", false), "autoStart");
    ASSERT_TRUE(yes.ok());
    EXPECT_FALSE(*yes);
}

TEST(ReadArg, OptionalArgumentIsAbsentWhenMissingOrNull) {
    // A missing key, an explicit null and a non-object payload all read as absent. read_arg, by
    // contrast, reports the non-object case as a missing key.
    for (const Payload& payload :
         {with("other", 1), with("promptTimeout", nullptr), Payload{json::array()}}) {
        auto read = read_optional_arg<std::int32_t>("call_model", payload, "promptTimeout");
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_FALSE(read->has_value());
    }
    auto present =
        read_optional_arg<std::int32_t>("call_model", with("promptTimeout", 30), "promptTimeout");
    ASSERT_TRUE(present.ok());
    EXPECT_EQ(present->value(), 30);

    // A present value still has to have the right type; "30" as text is refused.
    auto wrong =
        read_optional_arg<std::int32_t>("call_model", with("promptTimeout", "30"), "promptTimeout");
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(),
              "invalid args `promptTimeout` for command `call_model`: invalid type: string "
              "\"30\", expected i32");

    // A default Payload carries no JSON value and counts as bytes, which is refused even for an
    // optional key.
    auto bytes = read_optional_arg<std::int32_t>("call_model", Payload{}, "promptTimeout");
    ASSERT_FALSE(bytes.ok());
    EXPECT_NE(bytes.error().find("used a bytes payload"), std::string::npos);
}

TEST(ReadArg, RecordArgumentsCarryTheRecordReadersMessage) {
    // The record reader's own message is appended after the usual prefix, here the missing
    // base_url field.
    auto backend = read_arg_with("create_model_backend",
                                 with("backendData", json{{"name", "n"}, {"provider", "p"}}),
                                 "backendData", model_backend_from_json);
    ASSERT_FALSE(backend.ok());
    EXPECT_EQ(backend.error(),
              "invalid args `backendData` for command `create_model_backend`: missing field "
              "`base_url`");

    // A string where an object is expected gives the reader's "expected struct Category" text.
    auto category = read_arg_with("create_category", with("categoryData", "x"), "categoryData",
                                  category_from_json);
    ASSERT_FALSE(category.ok());
    EXPECT_EQ(category.error(),
              "invalid args `categoryData` for command `create_category`: invalid type: string "
              "\"x\", expected struct Category");
}

TEST(SettingPairs, ReadsPairsInOrderAndRefusesAnythingElse) {
    // Pairs come back as key and value in input order, and an empty array gives an empty list.
    auto pairs = setting_pairs_from_json(json::parse(R"([["a","1"],["b","2"]])"));
    ASSERT_TRUE(pairs.ok());
    ASSERT_EQ(pairs->size(), 2u);
    EXPECT_EQ((*pairs)[1].key, "b");
    EXPECT_EQ((*pairs)[1].value, "2");
    EXPECT_TRUE(setting_pairs_from_json(json::array())->empty());

    // Covers a non-array top level, an element that is not an array, pairs of the wrong length and
    // non-string members. A bad pair fails the whole read even after a good one, and these texts
    // carry no command prefix.
    const std::pair<const char*, const char*> refused[] = {
        {R"({"a":"1"})", "invalid type: map, expected a sequence"},
        {R"(["a"])", "invalid type: string \"a\", expected a tuple of size 2"},
        {R"([["a"]])", "invalid length 1, expected a tuple of size 2"},
        {R"([[]])", "invalid length 0, expected a tuple of size 2"},
        {R"([["a","1","x"]])", "invalid length 3, expected fewer elements in array"},
        {R"([["a",1]])", "invalid type: integer `1`, expected a string"},
        {R"([[1]])", "invalid type: integer `1`, expected a string"},
        {R"([["ok","1"],["a","b","c"]])", "invalid length 3, expected fewer elements in array"},
        {R"(null)", "invalid type: null, expected a sequence"},
    };
    for (const auto& [input, message] : refused) {
        auto read = setting_pairs_from_json(json::parse(input));
        // ASSERT stops the test before error() is compared when a refused input was read
        // successfully.
        ASSERT_FALSE(read.ok()) << input;
        EXPECT_EQ(read.error(), message) << input;
    }
}

}  // namespace
}  // namespace quillark
