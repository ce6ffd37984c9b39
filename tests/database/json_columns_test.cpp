#include "database/json_columns.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quillark {
namespace {

// What a full JSON parser says the text holds, restricted to the shape: the reference the
// column parsers must agree with. nlohmann also skips a leading byte-order mark, which is not
// one of the blanks a column text may have around its value.
bool starts_with_bom(std::string_view text) {
    return text.substr(0, 3) == "\xEF\xBB\xBF";
}

std::optional<std::vector<std::string>> reference_list(std::string_view text) {
    if (starts_with_bom(text)) return std::nullopt;
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded() || !value.is_array()) return std::nullopt;
    std::vector<std::string> list;
    for (const auto& e : value) {
        if (!e.is_string()) return std::nullopt;
        list.push_back(e.get<std::string>());
    }
    return list;
}

std::optional<StringMap> reference_map(std::string_view text) {
    if (starts_with_bom(text)) return std::nullopt;
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    StringMap map;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!it.value().is_string()) return std::nullopt;
        map[it.key()] = it.value().get<std::string>();
    }
    return map;
}

TEST(JsonColumnsTest, ListParserAgreesWithAFullJsonParser) {
    const std::string texts[] = {
        "[]",
        " [ ] ",
        "\t[\"a\" ,\r\n \"b\"]\n",
        R"(["a","a"])",
        R"([""])",
        R"(["\"q\"","\\","\/","\b\f\n\r\t"])",
        R"(["\u0041\u00e9\u4e2d"])",
        R"(["\ud83d\ude00"])",
        R"(["\ud83d"])",
        R"(["\ude00"])",
        R"(["\ud83dx"])",
        R"(["\u12"])",
        R"(["\x"])",
        "[\"tab\there\"]",
        "[\"\xC3\xA9\"]",
        "[\"\xC3\"]",
        "[\"\xED\xA0\x80\"]",
        R"(["a",])",
        R"([,"a"])",
        R"(["a" "b"])",
        R"(["a"] ["b"])",
        R"(["a"] x)",
        R"([1])",
        R"(["a",null])",
        R"([["a"]])",
        R"({"a":"b"})",
        R"("a")",
        "",
        " ",
        "[",
        "[\"a",
        "null",
        "\xEF\xBB\xBF[]",
        "[\"a\"]\v",
    };
    for (const auto& text : texts) {
        EXPECT_EQ(parse_string_list(text), reference_list(text)) << "text " << text;
    }
}

TEST(JsonColumnsTest, MapParserAgreesWithAFullJsonParser) {
    const std::string texts[] = {
        "{}",
        " { } ",
        R"({"a":"1","b":"2"})",
        R"({ "a" : "1" , "b" : "" })",
        R"({"a":"1","a":"2"})",
        R"({"k\"":"v\n"})",
        R"({"a":1})",
        R"({"a":null})",
        R"({"a":"1",})",
        R"({"a"})",
        R"({"a":})",
        R"({a:"1"})",
        R"(["a"])",
        R"({"a":"1"}})",
        R"({"\u00e9":"\ud83d\ude00"})",
        "{\"\xFF\":\"v\"}",
        R"({"a":"1"} {})",
        "{",
        "\xEF\xBB\xBF{}",
    };
    for (const auto& text : texts) {
        EXPECT_EQ(parse_string_map(text), reference_map(text)) << "text " << text;
    }
    // The generic value keeps only the last of a duplicate key, so it cannot see that an earlier
    // value was no text; the column is still not an object of texts.
    EXPECT_EQ(parse_string_map(R"({"a":1,"a":"x"})"), std::nullopt);
    EXPECT_EQ(parse_string_map(R"({"a":{},"a":"x"})"), std::nullopt);
}

}  // namespace
}  // namespace quillark
