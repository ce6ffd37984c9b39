#include "database/records_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/json_writer.hpp"

namespace quillark {
namespace {

using Json = nlohmann::json;

// The minimal prompt object; cases add or replace members.
Json minimal_prompt() {
    return Json::parse(
        R"({"name":"n","content":"c","tags":[],"variables":{},"default_values":{}})");
}

Json with(Json object, const std::string& key, Json value) {
    object[key] = std::move(value);
    return object;
}

Json without(Json object, const std::string& key) {
    object.erase(key);
    return object;
}

struct ReadCase {
    const char* what;
    Json input;
    const char* error;  // "" when the read succeeds
};

TEST(RecordsJsonTest, PromptReaderFailuresCarryTheReadersTexts) {
    const Json base = minimal_prompt();
    const ReadCase cases[] = {
        {"minimal object", base, ""},
        {"missing default_values", without(base, "default_values"),
         "missing field `default_values`"},
        {"missing name and content names name first", without(without(base, "name"), "content"),
         "missing field `name`"},
        {"wrong members: content sorts before name", with(with(base, "content", 1), "name", 2),
         "invalid type: integer `1`, expected a string"},
        {"a wrong member beats a missing one", with(without(base, "name"), "timeout", "x"),
         "invalid type: string \"x\", expected i32"},
        {"description null is absent", with(base, "description", nullptr), ""},
        {"name null", with(base, "name", nullptr), "invalid type: null, expected a string"},
        {"tags null", with(base, "tags", nullptr), "invalid type: null, expected a sequence"},
        {"variables as array", with(base, "variables", Json::array()),
         "invalid type: sequence, expected a map"},
        {"tags holding a number", with(base, "tags", Json::array({"a", 5})),
         "invalid type: integer `5`, expected a string"},
        {"variables holding a number", with(base, "variables", Json{{"v", 1.5}}),
         "invalid type: floating point `1.5`, expected a string"},
        {"capital Name ignored, name missing", with(without(base, "name"), "Name", "x"),
         "missing field `name`"},
        {"unknown member ignored whatever its value", with(base, "zzz", Json::array({1, {}})), ""},
        {"timeout 2^31-1", with(base, "timeout", 2147483647), ""},
        {"timeout 2^31", with(base, "timeout", 2147483648LL),
         "invalid value: integer `2147483648`, expected i32"},
        {"timeout -2^31", with(base, "timeout", -2147483648LL), ""},
        {"timeout -2^31-1", with(base, "timeout", -2147483649LL),
         "invalid value: integer `-2147483649`, expected i32"},
        {"category 3.0", with(base, "category", 3.0),
         "invalid type: floating point `3.0`, expected i64"},
        {"id 2^63", with(base, "id", 9223372036854775808ULL),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"id -2^63", with(base, "id", std::numeric_limits<std::int64_t>::min()), ""},
        {"score as text", with(base, "score", "8"), "invalid type: string \"8\", expected f64"},
        {"score as boolean", with(base, "score", true),
         "invalid type: boolean `true`, expected f64"},
        {"version as object", with(base, "version", Json::object()),
         "invalid type: map, expected i32"},
        {"a string", Json("p"), "invalid type: string \"p\", expected struct Prompt"},
        {"null", Json(nullptr), "invalid type: null, expected struct Prompt"},
    };
    for (const auto& c : cases) {
        auto read = prompt_from_json(c.input);
        if (*c.error == '\0') {
            EXPECT_TRUE(read.ok()) << c.what << ": " << read.error();
        } else {
            ASSERT_FALSE(read.ok()) << c.what;
            EXPECT_EQ(read.error(), c.error) << c.what;
        }
    }
}

TEST(RecordsJsonTest, ArrayFormCountsElements) {
    Json fourteen =
        Json::array({nullptr, "n", nullptr, "c", nullptr, Json::array(), Json::object(),
                     Json::object(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
    auto read = prompt_from_json(fourteen);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->name, "n");
    EXPECT_FALSE(read->id.has_value());

    Json thirteen = fourteen;
    thirteen.erase(13);
    EXPECT_EQ(prompt_from_json(thirteen).error(),
              "invalid length 13, expected struct Prompt with 14 elements");
    Json fifteen = fourteen;
    fifteen.push_back(1);
    EXPECT_EQ(prompt_from_json(fifteen).error(),
              "invalid length 15, expected fewer elements in array");
    // Elements are read before the length is known to be short.
    EXPECT_EQ(prompt_from_json(Json::array({nullptr, 1})).error(),
              "invalid type: integer `1`, expected a string");

    EXPECT_EQ(category_from_json(Json::array({nullptr, "x", "#fff"})).error(),
              "invalid length 3, expected struct Category with 5 elements");
    EXPECT_EQ(model_backend_from_json(Json::array()).error(),
              "invalid length 0, expected struct ModelBackend with 14 elements");
}

TEST(RecordsJsonTest, CategoryAndBackendReadersTakeTheirFieldsAndTexts) {
    auto null_name = category_from_json(Json::parse(R"({"name":null,"color":"#fff"})"));
    ASSERT_TRUE(null_name.ok());
    std::string out;
    write_json(out, *null_name);
    EXPECT_EQ(out, R"({"id":null,"name":null,"color":"#fff","ord":null,"created_at":null})");

    EXPECT_EQ(category_from_json(Json::parse(R"({"color":"#fff"})")).error(),
              "missing field `name`");
    EXPECT_EQ(category_from_json(Json(5)).error(),
              "invalid type: integer `5`, expected struct Category");

    Json backend = Json::parse(
        R"({"name":"b","provider":"p","base_url":"u","api_key":"k","model":"m",
            "api_type":"openai","is_active":true,"temperature":1})");
    auto read = model_backend_from_json(backend);
    ASSERT_TRUE(read.ok()) << read.error();
    out.clear();
    write_json(out, *read);
    EXPECT_EQ(
        out,
        R"({"id":null,"name":"b","provider":"p","category":null,"base_url":"u","api_key":"k",)"
        R"("model":"m","api_type":"openai","max_tokens":null,"temperature":1.0,"timeout":null,)"
        R"("is_active":true,"created_at":null,"updated_at":null})");
    EXPECT_EQ(model_backend_from_json(with(backend, "is_active", 1)).error(),
              "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(model_backend_from_json(without(backend, "api_type")).error(),
              "missing field `api_type`");
    EXPECT_EQ(model_backend_from_json(Json::array({1})).error(),
              "invalid length 1, expected struct ModelBackend with 14 elements");
}

TEST(RecordsJsonTest, MinimalPromptRoundTripsWithEveryKey) {
    auto read = prompt_from_json(minimal_prompt());
    ASSERT_TRUE(read.ok());
    std::string out;
    write_json(out, *read);
    EXPECT_EQ(out,
              R"({"id":null,"name":"n","description":null,"content":"c","category":null,"tags":[],)"
              R"("variables":{},"default_values":{},"score":null,"timeout":null,"version":null,)"
              R"("origin":null,"created_at":null,"updated_at":null})");
    auto again = prompt_from_json(Json::parse(out));
    ASSERT_TRUE(again.ok()) << again.error();
    std::string twice;
    write_json(twice, *again);
    EXPECT_EQ(twice, out);
}

TEST(RecordsJsonTest, WritersUseDeclaredOrderAndTheSharedLayout) {
    Prompt p;
    p.id = 3;
    p.name = "q\"\n\x1f/é";
    p.content = "c";
    p.tags = {"a", "b"};
    p.variables = {{"x", "1"}};
    p.score = 8.0;
    p.version = 2;
    p.origin = 3;
    std::string out;
    write_json(out, p);
    EXPECT_EQ(out,
              R"({"id":3,"name":"q\"\n\u001f/é","description":null,"content":"c","category":null,)"
              R"("tags":["a","b"],"variables":{"x":"1"},"default_values":{},"score":8.0,)"
              R"("timeout":null,"version":2,"origin":3,"created_at":null,"updated_at":null})");

    p.score = std::nan("");
    out.clear();
    write_json(out, p);
    EXPECT_NE(out.find(R"("score":null)"), std::string::npos);
    p.score = 7.5;
    out.clear();
    write_json(out, p);
    EXPECT_NE(out.find(R"("score":7.5)"), std::string::npos);

    Setting s{4, "k", "v", std::nullopt, "2024-01-01 00:00:00", std::nullopt};
    out.clear();
    write_json(out, s);
    EXPECT_EQ(out, R"({"id":4,"key":"k","value":"v","description":null,)"
                   R"("created_at":"2024-01-01 00:00:00","updated_at":null})");

    out.clear();
    write_json(out, std::vector<Prompt>{});
    EXPECT_EQ(out, "[]");
    out.clear();
    write_json(out, std::optional<Setting>{});
    EXPECT_EQ(out, "null");
    out.clear();
    write_json(out, std::vector<Setting>{s, s});
    EXPECT_EQ(out.front(), '[');
    EXPECT_NE(out.find("},{"), std::string::npos);
}

TEST(RecordsJsonTest, CategoryNameKeysComeSortedInBothForms) {
    auto read = category_from_json(Json::parse(
        R"({"name":{"zh":"文本生成","en":"Text","ja":"テ","de":"T","es":"G"},"color":"#3B82F6","ord":1})"));
    ASSERT_TRUE(read.ok());
    std::string out;
    write_json(out, *read);
    EXPECT_EQ(out, R"({"id":null,"name":{"de":"T","en":"Text","es":"G","ja":"テ","zh":"文本生成"},)"
                   R"("color":"#3B82F6","ord":1,"created_at":null})");
    EXPECT_EQ(json::write_compact(category_to_json_value(*read)),
              R"({"color":"#3B82F6","created_at":null,"id":null,)"
              R"("name":{"de":"T","en":"Text","es":"G","ja":"テ","zh":"文本生成"},"ord":1})");
}

TEST(RecordsJsonTest, PromptBuilderSortsKeys) {
    Prompt p{.id = 1,
             .name = "n",
             .content = "c",
             .variables = {{"b", "2"}, {"a", "1"}},
             .score = std::numeric_limits<double>::infinity(),
             .version = 1};
    std::string text = json::write_compact(prompt_to_json_value(p));
    EXPECT_EQ(text,
              R"({"category":null,"content":"c","created_at":null,"default_values":{},)"
              R"("description":null,"id":1,"name":"n","origin":null,"score":null,"tags":[],)"
              R"("timeout":null,"updated_at":null,"variables":{"a":"1","b":"2"},"version":1})");
}

}  // namespace
}  // namespace quillark
