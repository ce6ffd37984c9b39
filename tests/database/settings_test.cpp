#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "support/store_fixture.hpp"

namespace quillark {
namespace {

using test::StoreTest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class Settings : public StoreTest {
  protected:
    std::optional<Setting> get(std::string_view key) {
        auto found = db().get_setting(key);
        EXPECT_TRUE(found.ok()) << (found.ok() ? "" : found.error());
        return found.ok() ? *found : std::nullopt;
    }

    std::string stored_value(const std::string& key) {
        return query_text("SELECT value FROM settings WHERE key = '" + key + "'");
    }

    void refuse_key_on_insert(const std::string& key, const std::string& message) {
        exec("CREATE TRIGGER refuse_" + key + " BEFORE INSERT ON settings WHEN NEW.key = '" + key +
             "' BEGIN SELECT RAISE(ABORT, '" + message + "'); END");
    }
};

TEST_F(Settings, GetMatchesTheKeyExactly) {
    ASSERT_TRUE(db().update_setting("language", "de").ok());
    EXPECT_EQ(get("language")->value, "de");
    EXPECT_FALSE(get("Language"));
    EXPECT_FALSE(get("languag"));
    EXPECT_FALSE(get("no_such_key"));
}

TEST_F(Settings, AreListedInKeyOrderWithTheirDescriptions) {
    ASSERT_TRUE(db().update_setting("aaa_first", "1").ok());
    auto all = db().get_settings();
    ASSERT_TRUE(all.ok()) << all.error();
    ASSERT_FALSE(all->empty());
    EXPECT_EQ(all->front().key, "aaa_first");
    EXPECT_TRUE(std::is_sorted(all->begin(), all->end(),
                               [](const Setting& a, const Setting& b) { return a.key < b.key; }));
    auto timeout = std::find_if(all->begin(), all->end(),
                                [](auto& s) { return s.key == "evaluator_timeout"; });
    ASSERT_NE(timeout, all->end());
    EXPECT_EQ(timeout->value, "30");
    EXPECT_EQ(timeout->description, "评估超时时间（秒）");
    EXPECT_TRUE(timeout->id && timeout->created_at && timeout->updated_at);
}

TEST_F(Settings, UpdateReplacesTheWholeRow) {
    auto before = get("evaluator_timeout");
    ASSERT_TRUE(before && before->description);
    auto max_id = query_int("SELECT MAX(id) FROM settings");
    exec("UPDATE settings SET created_at = '2001-01-01 00:00:00' WHERE key = 'evaluator_timeout'");

    ASSERT_TRUE(db().update_setting("evaluator_timeout", "60").ok());
    auto after = get("evaluator_timeout");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->value, "60");
    EXPECT_GT(*after->id, max_id);
    EXPECT_FALSE(after->description);
    EXPECT_EQ(after->created_at, after->updated_at);
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM settings WHERE key = 'evaluator_timeout'"), 1);
}

TEST_F(Settings, UpdateCreatesKeysThatDoNotExistTheEmptyKeyIncluded) {
    ASSERT_TRUE(db().update_setting("", "empty key").ok());
    EXPECT_EQ(get("")->value, "empty key");
    ASSERT_TRUE(db().update_setting("language", "").ok());
    EXPECT_EQ(get("language")->value, "");
}

TEST_F(Settings, ABatchStoresEveryPairInOrderTheLastOfAKeyWinning) {
    auto count_before = query_int("SELECT COUNT(*) FROM settings");
    ASSERT_TRUE(db().batch_update_settings({}).ok());
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM settings"), count_before);

    ASSERT_TRUE(db().batch_update_settings(
                        {{"language", "en"}, {"local_server_port", "8080"}, {"language", "ja"}})
                    .ok());
    EXPECT_EQ(get("language")->value, "ja");
    EXPECT_EQ(get("local_server_port")->value, "8080");
    EXPECT_EQ(sqlite3_get_autocommit(raw()), 1);
}

TEST_F(Settings, ABatchWhoseThirdPairFailsLeavesTheTableAsItWas) {
    refuse_key_on_insert("third", "third pair refused");
    auto result = db().batch_update_settings(
        {{"first", "1"}, {"local_server_port", "9999"}, {"third", "3"}, {"fourth", "4"}});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "third pair refused");
    EXPECT_FALSE(get("first"));
    EXPECT_EQ(get("local_server_port")->value, "30017");
    EXPECT_FALSE(get("fourth"));
    EXPECT_EQ(sqlite3_get_autocommit(raw()), 1);  // no transaction left open

    // The connection goes on working after the rollback.
    ASSERT_TRUE(db().batch_update_settings({{"first", "1"}}).ok());
    EXPECT_EQ(get("first")->value, "1");
}

TEST_F(Settings, ASingleFailedWriteKeepsTheOldRow) {
    exec(
        "CREATE TRIGGER refuse_port BEFORE INSERT ON settings WHEN NEW.value = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto result = db().update_setting("local_server_port", "bad");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "refused");
    EXPECT_EQ(get("local_server_port")->value, "30017");
}

TEST_F(Settings, TheEvaluatorKeyIsSealedInTheFileAndPlainAbove) {
    EXPECT_EQ(get("evaluator_api_key")->value, "");  // seeded empty, stored empty

    ASSERT_TRUE(db().update_setting("evaluator_api_key", "sk-eval-needle-1").ok());
    EXPECT_THAT(stored_value("evaluator_api_key"), StartsWith("qlk1:"));
    EXPECT_EQ(get("evaluator_api_key")->value, "sk-eval-needle-1");

    ASSERT_TRUE(
        db().batch_update_settings({{"language", "zh"}, {"evaluator_api_key", "sk-eval-needle-2"}})
            .ok());
    EXPECT_THAT(stored_value("evaluator_api_key"), StartsWith("qlk1:"));
    EXPECT_EQ(stored_value("language"), "zh");  // other values stay plain
    auto all = db().get_settings();
    ASSERT_TRUE(all.ok());
    auto key = std::find_if(all->begin(), all->end(),
                            [](auto& s) { return s.key == "evaluator_api_key"; });
    EXPECT_EQ(key->value, "sk-eval-needle-2");

    std::string bytes = file_bytes();
    EXPECT_EQ(bytes.find("sk-eval-needle"), std::string::npos);

    ASSERT_TRUE(db().update_setting("evaluator_api_key", "").ok());
    EXPECT_EQ(stored_value("evaluator_api_key"), "");
    EXPECT_EQ(get("evaluator_api_key")->value, "");
}

TEST_F(Settings, AnEvaluatorKeyWrittenBeforeReadsPlainAndOneSealedElsewhereReadsEmpty) {
    exec("UPDATE settings SET value = 'sk-written-before' WHERE key = 'evaluator_api_key'");
    EXPECT_EQ(get("evaluator_api_key")->value, "sk-written-before");

    ASSERT_TRUE(db().update_setting("evaluator_api_key", "sk-mine").ok());
    db_.reset();
    Database copy = open_with_key(folder_ / "other-user" / "secret.key");
    auto found = copy.get_setting("evaluator_api_key");
    ASSERT_TRUE(found.ok() && found->has_value());
    EXPECT_EQ((*found)->value, "");
}

TEST_F(Settings, AnEvaluatorKeyThatCannotBeSealedIsNeverStored) {
    ASSERT_TRUE(db().update_setting("evaluator_api_key", "sk-old").ok());
    std::string sealed_before = stored_value("evaluator_api_key");
    db_.reset();
    {
        // A file stands where the key folder should be: no key can be read or made.
        std::ofstream(folder_ / "blocker") << "in the way";
        Database broken = open_with_key(folder_ / "blocker" / "quillark" / "secret.key");
        auto single = broken.update_setting("evaluator_api_key", "sk-new-needle");
        ASSERT_FALSE(single.ok());
        EXPECT_THAT(single.error(), HasSubstr("secret key folder"));
        auto batch = broken.batch_update_settings(
            {{"language", "fr"}, {"evaluator_api_key", "sk-new-needle"}});
        ASSERT_FALSE(batch.ok());
        EXPECT_THAT(batch.error(), HasSubstr("secret key folder"));
        EXPECT_EQ(sqlite3_get_autocommit(broken.native_handle()), 1);
        // Settings that are no secret need no key.
        EXPECT_TRUE(broken.update_setting("language", "es").ok());
    }
    db_.emplace(open_with_key(key_file()));
    EXPECT_EQ(stored_value("evaluator_api_key"), sealed_before);
    EXPECT_EQ(get("evaluator_api_key")->value, "sk-old");
    EXPECT_EQ(get("language")->value, "es");
    EXPECT_EQ(file_bytes().find("sk-new-needle"), std::string::npos);
}

// The evaluator card saves its four values as loaded; a key no usable key opens loaded as "".
// That "" keeps the sealed value, in a single write and in a batch alike; a key typed in, or
// "" over a key that opens, is written as always.
TEST_F(Settings, AnEmptyEvaluatorKeyNeverReplacesOneNoKeyOpens) {
    {
        db_.reset();
        Database lost = open_with_key(folder_ / "lost" / "secret.key");
        ASSERT_TRUE(lost.update_setting("evaluator_api_key", "sk-lost-needle").ok());
    }
    db_.emplace(open_with_key(key_file()));
    const std::string lost_sealed = stored_value("evaluator_api_key");
    ASSERT_THAT(lost_sealed, StartsWith("qlk1:"));
    EXPECT_EQ(get("evaluator_api_key")->value, "");

    using Write = std::function<Result<void>(Database&, const std::string& key)>;
    const std::vector<std::pair<const char*, Write>> writes = {
        {"single",
         [](Database& db, const std::string& key) {
             return db.update_setting("evaluator_api_key", key);
         }},
        {"batch", [](Database& db, const std::string& key) {
             return db.batch_update_settings({{"evaluator_model", "gpt-4o"},
                                              {"evaluator_api_key", key},
                                              {"evaluator_timeout", "30"}});
         }}};
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        exec("UPDATE settings SET value = '" + lost_sealed + "' WHERE key = 'evaluator_api_key'");
        ASSERT_TRUE(write(db(), "").ok());
        EXPECT_EQ(stored_value("evaluator_api_key"), lost_sealed);

        ASSERT_TRUE(write(db(), "sk-typed-on-purpose").ok());
        EXPECT_NE(stored_value("evaluator_api_key"), lost_sealed);
        EXPECT_EQ(get("evaluator_api_key")->value, "sk-typed-on-purpose");

        ASSERT_TRUE(write(db(), "").ok());
        EXPECT_EQ(stored_value("evaluator_api_key"), "");
    }
    EXPECT_EQ(file_bytes().find("sk-typed-on-purpose"), std::string::npos);
}

}  // namespace
}  // namespace quillark
