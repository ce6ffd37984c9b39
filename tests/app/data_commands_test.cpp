// The data commands end to end: dispatcher, argument reading, the real store in a temp folder.
#include <gtest/gtest.h>

#include "support/app_fixture.hpp"

namespace quillark::test {
namespace {

using nlohmann::json;

// Builds a complete prompt record with the five fields the create and update commands require.
// json::update merges `extra` over them, adding or replacing keys. For example,
// prompt_data("Alpha", {{"category", 2}}) gives the five base fields plus category 2.
json prompt_data(const std::string& name, json extra = json::object()) {
    json data = {{"name", name},
                 {"content", "Hello {{who}}"},
                 {"tags", {"a", "b"}},
                 {"variables", {{"who", "world"}}},
                 {"default_values", json::object()}};
    data.update(extra);
    return data;
}

// Builds a backend record the same way. Fields that are not listed, such as max_tokens and
// temperature, stay absent unless `extra` adds them, and the tests read them back as null.
json backend_data(const std::string& name, json extra = json::object()) {
    json data = {
        {"name", name},           {"provider", "openai"}, {"base_url", "http://127.0.0.1:9/v1"},
        {"api_key", "sk-secret"}, {"model", "gpt-x"},     {"api_type", "openai"},
        {"is_active", true}};
    data.update(extra);
    return data;
}

using PromptCommands = AppCoreTest;

TEST_F(PromptCommands, APromptIsCreatedReadUpdatedAndDeleted) {
    // The store starts empty, so both list commands answer with the JSON text of an empty array.
    EXPECT_EQ(text("get_prompts"), "[]");
    EXPECT_EQ(text("get_latest_prompts"), "[]");

    // The record carries an id of 99, but the test only trusts the id the command returns and
    // reads the row back by that id.
    auto id = value("create_prompt", {{"promptData", prompt_data("first", {{"id", 99}})}});
    ASSERT_TRUE(id.is_number_integer());
    auto stored = value("get_prompt", {{"id", id}});
    EXPECT_EQ(stored["id"], id);
    EXPECT_EQ(stored["origin"], id);  // a family of its own whatever was sent
    EXPECT_EQ(stored["tags"], json({"a", "b"}));
    EXPECT_EQ(stored["variables"]["who"], "world");

    // Records go out with every field, in declared order.
    std::string raw = text("get_prompt", {{"id", id}});
    // rfind with position 0 tests for a prefix, so the text must open with the id key. Fields are
    // therefore written in declared order, not sorted. The description is never sent, yet it is
    // written out as null.
    EXPECT_EQ(raw.rfind("{\"id\":", 0), 0u) << raw;
    EXPECT_LT(raw.find("\"name\""), raw.find("\"description\":null"));
    EXPECT_LT(raw.find("\"origin\""), raw.find("\"created_at\""));

    // A successful update replies with the text "null", and the next read sees the new name.
    EXPECT_EQ(text("update_prompt", {{"id", id}, {"promptData", prompt_data("renamed")}}), "null");
    EXPECT_EQ(value("get_prompt", {{"id", id}})["name"], "renamed");

    EXPECT_EQ(text("delete_prompt", {{"id", id}}), "null");
    // Once deleted, the row reads back as null rather than as a failure.
    EXPECT_EQ(text("get_prompt", {{"id", id}}), "null");
    // Missing rows are answers, not errors; a negative id is accepted.
    EXPECT_EQ(text("update_prompt", {{"id", 12345}, {"promptData", prompt_data("x")}}), "null");
    EXPECT_EQ(text("delete_prompt", {{"id", -1}}), "null");
    EXPECT_EQ(text("get_prompt", {{"id", -1}}), "null");
}

TEST_F(PromptCommands, VersionsSearchAndCategoryListTheirPrompts) {
    // This builds two families. Alpha is an origin in category 2, Alpha v2 is a version pointing
    // at it, and Beta stands alone with no category. That makes three rows in all.
    auto origin = value("create_prompt", {{"promptData", prompt_data("Alpha", {{"category", 2}})}});
    auto v2 =
        value("create_prompt_version",
              {{"promptData", prompt_data("Alpha v2", {{"origin", origin}, {"category", 2}})}});
    value("create_prompt", {{"promptData", prompt_data("Beta")}});

    // Both rows of Alpha's family come back newest first: v2 leads with version 2. An origin that
    // has no rows gives an empty list, not an error.
    auto versions = value("get_prompt_versions", {{"origin", origin}});
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0]["id"], v2);
    EXPECT_EQ(versions[0]["version"], 2);
    EXPECT_EQ(text("get_prompt_versions", {{"origin", 777}}), "[]");

    // The latest list keeps one row per family, so two rows. The full list has all three.
    auto latest = value("get_latest_prompts");
    ASSERT_EQ(latest.size(), 2u);
    EXPECT_EQ(value("get_prompts").size(), 3u);

    // "alpha" matches both "Alpha" and "Alpha v2", so matching ignores case. An empty query
    // matches every row.
    EXPECT_EQ(value("search_prompts", {{"query", "alpha"}}).size(), 2u);
    EXPECT_EQ(value("search_prompts", {{"query", ""}}).size(), 3u);
    EXPECT_EQ(text("search_prompts", {{"query", "nothing like it"}}), "[]");
    // A null query is refused by the argument reader before any search runs, and the text names
    // the key and the command.
    EXPECT_EQ(rejection("search_prompts", {{"query", nullptr}}),
              "invalid args `query` for command `search_prompts`: invalid type: null, expected a "
              "string");

    // Only the two Alpha rows carry category 2. Category 3 has no rows and answers with an empty
    // list.
    EXPECT_EQ(value("get_prompts_by_category", {{"categoryId", 2}}).size(), 2u);
    EXPECT_EQ(text("get_prompts_by_category", {{"categoryId", 3}}), "[]");
}

TEST_F(PromptCommands, ARefusedRecordChangesNothing) {
    auto id = value("create_prompt", {{"promptData", prompt_data("keep")}});
    json bad = prompt_data("changed");
    // Without tags the record is incomplete, and the refusal names that field.
    bad.erase("tags");
    EXPECT_EQ(rejection("update_prompt", {{"id", id}, {"promptData", bad}}),
              "invalid args `promptData` for command `update_prompt`: missing field `tags`");
    // An array in place of the record is not refused as a whole. Its string element is reported
    // against an expected i64.
    EXPECT_EQ(rejection("create_prompt", {{"promptData", json::array({"7"})}}),
              "invalid args `promptData` for command `create_prompt`: invalid type: string \"7\", "
              "expected i64");
    // Neither refusal changed the store: the name and the row count are as before.
    EXPECT_EQ(value("get_prompt", {{"id", id}})["name"], "keep");
    EXPECT_EQ(value("get_prompts").size(), 1u);
}

using CatalogCommands = AppCoreTest;

TEST_F(CatalogCommands, CategoriesAreListedAndCreated) {
    auto seeded = value("get_categories");
    // A fresh store already holds four seeded categories.
    ASSERT_EQ(seeded.size(), 4u);
    EXPECT_EQ(seeded[0]["name"]["en"], "Text Generation");

    // The id of 1 inside the record is not the key used afterwards; the returned integer is. The
    // record has no ord.
    auto id = value("create_category",
                    {{"categoryData", {{"name", {{"en", "Mine"}}}, {"color", "#000"}, {"id", 1}}}});
    ASSERT_TRUE(id.is_number_integer());
    auto all = value("get_categories");
    ASSERT_EQ(all.size(), 5u);
    // The name is compared as the whole localized object, which holds only the en key.
    EXPECT_EQ(all[0]["name"], json({{"en", "Mine"}}));  // absent ord stored as 0, first
    EXPECT_EQ(all[0]["ord"], 0);

    // A string where a record belongs, and a record without a name, are both refused by the
    // reader. The texts name the Category struct and the missing field.
    EXPECT_EQ(rejection("create_category", {{"categoryData", "x"}}),
              "invalid args `categoryData` for command `create_category`: invalid type: string "
              "\"x\", expected struct Category");
    EXPECT_EQ(rejection("create_category", {{"categoryData", {{"color", "#fff"}}}}),
              "invalid args `categoryData` for command `create_category`: missing field `name`");
}

TEST_F(CatalogCommands, ModelBackendsRoundTripThroughTheirCommands) {
    EXPECT_EQ(text("get_model_backends"), "[]");
    auto id = value("create_model_backend", {{"backendData", backend_data("Local", {{"id", 5}})}});
    ASSERT_TRUE(id.is_number_integer());
    auto stored = value("get_model_backend", {{"id", id}});
    EXPECT_EQ(stored["id"], id);
    // The key sent as plain text is read back as the same plain text.
    EXPECT_EQ(stored["api_key"], "sk-secret");  // plain text above the store
    EXPECT_TRUE(stored["max_tokens"].is_null());

    EXPECT_EQ(text("update_model_backend",
                   {{"id", id}, {"backendData", backend_data("Renamed", {{"temperature", 1}})}}),
              "null");
    auto updated = value("get_model_backend", {{"id", id}});
    EXPECT_EQ(updated["name"], "Renamed");
    // Temperature is sent as the integer 1 and comes back as 1.0 in the raw text, so the field is
    // held as a floating value.
    EXPECT_NE(text("get_model_backend", {{"id", id}}).find("\"temperature\":1.0"),
              std::string::npos);

    // The name is now "Renamed", so the match on "gpt" must come from another field of the record.
    EXPECT_EQ(value("search_model_backends", {{"query", "gpt"}}).size(), 1u);
    EXPECT_EQ(text("search_model_backends", {{"query", "claude"}}), "[]");
    EXPECT_EQ(text("delete_model_backend", {{"id", id}}), "null");
    EXPECT_EQ(text("get_model_backend", {{"id", id}}), "null");
    // Deleting a row that is already gone still answers null.
    EXPECT_EQ(text("delete_model_backend", {{"id", id}}), "null");
}

TEST_F(CatalogCommands, BackendArgumentErrorsNameTheKeyAndTheReadersText) {
    json lacking = backend_data("x");
    lacking.erase("model");
    lacking.erase("is_active");
    // Both model and is_active are missing, but only model is named, so reading stops at the first
    // missing field.
    EXPECT_EQ(rejection("create_model_backend", {{"backendData", lacking}}),
              "invalid args `backendData` for command `create_model_backend`: missing field "
              "`model`");
    // 1.0 is refused even though it is integral. Because id is read first, the null record is
    // never reported.
    EXPECT_EQ(rejection("update_model_backend", {{"id", 1.0}, {"backendData", nullptr}}),
              "invalid args `id` for command `update_model_backend`: invalid type: floating point "
              "`1.0`, expected i64");
    // With a valid id, the null record becomes the argument that is reported.
    EXPECT_EQ(rejection("update_model_backend", {{"id", 1}, {"backendData", nullptr}}),
              "invalid args `backendData` for command `update_model_backend`: invalid type: null, "
              "expected struct ModelBackend");
    // A category that does not exist is the store's failure, passed on.
    auto failure = rejection("create_model_backend",
                             {{"backendData", backend_data("x", {{"category", 4242}})}});
    // Category 4242 passes the argument reader and fails in the store. That text has no "invalid
    // args" prefix, is not empty, and leaves no row behind.
    EXPECT_EQ(failure.find("invalid args"), std::string::npos) << failure;
    EXPECT_FALSE(failure.empty());
    EXPECT_EQ(text("get_model_backends"), "[]");
}

using SettingsCommands = AppCoreTest;

TEST_F(SettingsCommands, OneSettingIsReadAndWritten) {
    // The language setting starts unset, so reading it answers null.
    EXPECT_EQ(text("get_setting", {{"key", "language"}}), "null");
    EXPECT_EQ(text("update_setting", {{"key", "language"}, {"value", "de"}}), "null");
    auto language = value("get_setting", {{"key", "language"}});
    EXPECT_EQ(language["value"], "de");
    EXPECT_TRUE(language["description"].is_null());

    // The port has a value without being written here, and it is held as a string.
    EXPECT_EQ(value("get_setting", {{"key", "local_server_port"}})["value"], "30017");
    auto all = value("get_settings");
    // The count includes the language row written above.
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(all[0]["key"], "evaluator_api_key");  // ordered by key

    // A number is refused for a string setting, and the stored "de" survives.
    EXPECT_EQ(rejection("update_setting", {{"key", "language"}, {"value", 5}}),
              "invalid args `value` for command `update_setting`: invalid type: integer `5`, "
              "expected a string");
    EXPECT_EQ(value("get_setting", {{"key", "language"}})["value"], "de");
}

TEST_F(SettingsCommands, ABatchUpdateStoresEveryPair) {
    // An empty batch is accepted and writes nothing.
    EXPECT_EQ(text("batch_update_settings", {{"settings", json::array()}}), "null");
    EXPECT_EQ(text("batch_update_settings",
                   {{"settings", json::array({json::array({"evaluator_model", "m2"}),
                                              json::array({"evaluator_timeout", "45"})})}}),
              "null");
    EXPECT_EQ(value("get_setting", {{"key", "evaluator_model"}})["value"], "m2");
    EXPECT_EQ(value("get_setting", {{"key", "evaluator_timeout"}})["value"], "45");

    // Under nlohmann's brace rules these two inner lists make an array of arrays. The
    // three-element one is refused for its length. The valid pair before it is not stored either,
    // as the check below shows.
    EXPECT_EQ(rejection("batch_update_settings",
                        {{"settings", {{"evaluator_model", "m3"}, {"a", "b", "c"}}}}),
              "invalid args `settings` for command `batch_update_settings`: invalid length 3, "
              "expected fewer elements in array");
    // A lone {string, value} pair in braces becomes a JSON object, so this is a map where a
    // sequence of pairs is expected.
    EXPECT_EQ(rejection("batch_update_settings", {{"settings", {{"evaluator_model", "m3"}}}}),
              "invalid args `settings` for command `batch_update_settings`: invalid type: map, "
              "expected a sequence");
    EXPECT_EQ(value("get_setting", {{"key", "evaluator_model"}})["value"], "m2");
}

}  // namespace
}  // namespace quillark::test
