#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "support/store_fixture.hpp"

namespace quillark {
namespace {

using test::StoreTest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

ModelBackend make_backend(std::string name = "Main GPT") {
    ModelBackend backend;
    backend.name = std::move(name);
    backend.provider = "openai";
    backend.base_url = "http://127.0.0.1:9/v1";
    backend.api_key = "sk-plain-needle-4242";
    backend.model = "gpt-4o-mini";
    backend.api_type = "openai";
    backend.is_active = true;
    return backend;
}

class ModelBackends : public StoreTest {
  protected:
    std::int64_t create(const ModelBackend& backend) {
        auto id = db().create_model_backend(backend);
        EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error());
        return id.ok() ? *id : -1;
    }

    ModelBackend get(std::int64_t id) {
        auto found = db().get_model_backend(id);
        EXPECT_TRUE(found.ok() && found->has_value()) << id;
        return found.ok() && found->has_value() ? **found : ModelBackend{};
    }

    std::string stored_key(std::int64_t id) {
        return query_text("SELECT api_key FROM model_backends WHERE id = " + std::to_string(id));
    }

    std::int64_t count() { return query_int("SELECT COUNT(*) FROM model_backends"); }
};

TEST_F(ModelBackends, EveryFieldRoundTripsWithTheKeySealedInTheFile) {
    auto category = query_int("SELECT MIN(id) FROM categories");
    ModelBackend backend = make_backend();
    backend.category = category;
    backend.max_tokens = 2048;
    backend.temperature = 0.25;
    backend.timeout = 45;
    backend.is_active = false;
    backend.id = 999;  // never written
    backend.created_at = "1999-01-01 00:00:00";
    auto id = create(backend);
    ASSERT_NE(id, 999);

    ModelBackend read = get(id);
    EXPECT_EQ(read.id, id);
    EXPECT_EQ(read.name, "Main GPT");
    EXPECT_EQ(read.provider, "openai");
    EXPECT_EQ(read.category, category);
    EXPECT_EQ(read.base_url, "http://127.0.0.1:9/v1");
    EXPECT_EQ(read.api_key, "sk-plain-needle-4242");
    EXPECT_EQ(read.model, "gpt-4o-mini");
    EXPECT_EQ(read.api_type, "openai");
    EXPECT_EQ(read.max_tokens, 2048);
    EXPECT_EQ(read.temperature, 0.25);
    EXPECT_EQ(read.timeout, 45);
    EXPECT_FALSE(read.is_active);
    EXPECT_EQ(query_int("SELECT is_active FROM model_backends WHERE id = " + std::to_string(id)),
              0);
    ASSERT_TRUE(read.created_at && read.updated_at);
    EXPECT_NE(*read.created_at, "1999-01-01 00:00:00");

    EXPECT_THAT(stored_key(id), StartsWith("qlk1:"));
    EXPECT_EQ(file_bytes().find("sk-plain-needle-4242"), std::string::npos);

    auto listed = db().get_model_backends();
    ASSERT_TRUE(listed.ok()) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].api_key, "sk-plain-needle-4242");
}

TEST_F(ModelBackends, AbsentOptionalsAreStoredAsNullNotAsTheColumnDefaults) {
    auto id = create(make_backend());
    auto where = " FROM model_backends WHERE id = " + std::to_string(id);
    EXPECT_EQ(query_text("SELECT typeof(category) || typeof(max_tokens) || typeof(temperature) || "
                         "typeof(timeout)" +
                         where),
              "nullnullnullnull");
    ModelBackend read = get(id);
    EXPECT_FALSE(read.category);
    EXPECT_FALSE(read.max_tokens);
    EXPECT_FALSE(read.temperature);
    EXPECT_FALSE(read.timeout);
}

TEST_F(ModelBackends, ACategoryThatDoesNotExistIsRefusedByTheForeignKey) {
    ModelBackend backend = make_backend();
    backend.category = 987654;
    auto id = db().create_model_backend(backend);
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error(), "FOREIGN KEY constraint failed");
    EXPECT_EQ(count(), 0);

    auto kept = create(make_backend());
    auto updated = db().update_model_backend(kept, backend);
    ASSERT_FALSE(updated.ok());
    EXPECT_EQ(updated.error(), "FOREIGN KEY constraint failed");
    EXPECT_FALSE(get(kept).category);
}

TEST_F(ModelBackends, IsActiveThatCannotBeReadCountsAsActive) {
    auto id = create(make_backend());
    auto where = " WHERE id = " + std::to_string(id);
    for (const char* stored : {"NULL", "'yes'", "0.5", "x'00'"}) {
        exec(std::string("UPDATE model_backends SET is_active = ") + stored + where);
        EXPECT_TRUE(get(id).is_active) << stored;
    }
    exec("UPDATE model_backends SET is_active = 7" + where);
    EXPECT_TRUE(get(id).is_active);
    exec("UPDATE model_backends SET is_active = 0" + where);
    EXPECT_FALSE(get(id).is_active);
}

TEST_F(ModelBackends, UnreadableColumnsTakeTheirFallbacks) {
    exec(
        "INSERT INTO model_backends (name, provider, category, base_url, api_key, model, api_type, "
        "max_tokens, temperature, timeout) VALUES (x'FF', 'p', NULL, 'u', 'k', 'm', NULL, 'many', "
        "'warm', 4294967296)");
    ModelBackend read = get(query_int("SELECT MAX(id) FROM model_backends"));
    EXPECT_EQ(read.name, "");  // not UTF-8
    EXPECT_EQ(read.api_type, "");
    EXPECT_FALSE(read.max_tokens);
    EXPECT_FALSE(read.temperature);
    EXPECT_FALSE(read.timeout);  // beyond 32 bits
    EXPECT_EQ(read.api_key, "k");
}

TEST_F(ModelBackends, SearchLooksAtNameProviderAndModelButNeverTheKey) {
    ModelBackend gpt = make_backend("Writer");
    gpt.model = "gpt-4o";
    gpt.api_key = "sk-hidden-claude";
    ModelBackend claude = make_backend("Critic");
    claude.provider = "anthropic";
    claude.model = "claude-3";
    claude.api_key = "sk-hidden-gpt";
    auto gpt_id = create(gpt);
    auto claude_id = create(claude);
    // A key written before keys were sealed is plain in the file; search still skips it.
    exec(
        "INSERT INTO model_backends (name, provider, base_url, api_key, model) "
        "VALUES ('Old', 'local', 'u', 'plain-old-key', 'llama')");
    auto old_id = query_int("SELECT MAX(id) FROM model_backends");

    auto ids = [&](std::string_view query) {
        auto found = db().search_model_backends(query);
        EXPECT_TRUE(found.ok()) << (found.ok() ? "" : found.error());
        std::set<std::int64_t> result;
        if (found.ok()) {
            for (auto& backend : *found) result.insert(*backend.id);
        }
        return result;
    };
    using Ids = std::set<std::int64_t>;
    EXPECT_EQ(ids(""), (Ids{gpt_id, claude_id, old_id}));
    EXPECT_EQ(ids("_"), (Ids{gpt_id, claude_id, old_id}));
    EXPECT_EQ(ids("GPT"), (Ids{gpt_id}));
    EXPECT_EQ(ids("ANTHROP"), (Ids{claude_id}));
    EXPECT_EQ(ids("writ"), (Ids{gpt_id}));
    EXPECT_EQ(ids("c%3"), (Ids{claude_id}));
    EXPECT_EQ(ids("sk-hidden"), Ids{});
    EXPECT_EQ(ids("plain-old"), Ids{});
    EXPECT_EQ(ids("qlk1"), Ids{});

    auto too_long = db().search_model_backends(std::string(50001, 'a'));
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error(), "LIKE or GLOB pattern too complex");
}

TEST_F(ModelBackends, UpdateAndDeleteOfAMissingIdChangeNothingAndSucceed) {
    auto id = create(make_backend());
    EXPECT_TRUE(db().update_model_backend(id + 100, make_backend("Other")).ok());
    EXPECT_TRUE(db().delete_model_backend(id + 100).ok());
    EXPECT_EQ(get(id).name, "Main GPT");
    auto missing = db().get_model_backend(id + 100);
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing->has_value());

    ASSERT_TRUE(db().delete_model_backend(id).ok());
    EXPECT_EQ(count(), 0);
}

TEST_F(ModelBackends, UpdateReplacesTheFieldsAndKeepsCreatedAt) {
    auto id = create(make_backend());
    auto where = " WHERE id = " + std::to_string(id);
    exec(
        "UPDATE model_backends SET created_at = '2001-02-03 04:05:06', updated_at = '2001-02-03 "
        "04:05:06'" +
        where);
    std::string sealed_before = stored_key(id);

    ModelBackend changed = make_backend("Renamed");
    changed.api_key = "sk-new-key";
    changed.temperature = 1.0;
    ASSERT_TRUE(db().update_model_backend(id, changed).ok());
    ModelBackend read = get(id);
    EXPECT_EQ(read.name, "Renamed");
    EXPECT_EQ(read.api_key, "sk-new-key");
    EXPECT_EQ(read.temperature, 1.0);
    EXPECT_EQ(read.created_at, "2001-02-03 04:05:06");
    EXPECT_NE(read.updated_at, "2001-02-03 04:05:06");
    EXPECT_NE(stored_key(id), sealed_before);
}

TEST_F(ModelBackends, KeysWrittenBeforeOrEmptyComeBackUnchanged) {
    exec(
        "INSERT INTO model_backends (name, provider, base_url, api_key, model) "
        "VALUES ('Old', 'openai', 'u', 'sk-written-before', 'm')");
    EXPECT_EQ(get(query_int("SELECT MAX(id) FROM model_backends")).api_key, "sk-written-before");

    ModelBackend keyless = make_backend();
    keyless.api_key = "";
    auto id = create(keyless);
    EXPECT_EQ(stored_key(id), "");
    EXPECT_EQ(get(id).api_key, "");
}

TEST_F(ModelBackends, AKeySealedUnderAnotherAccountReadsEmpty) {
    auto id = create(make_backend());
    db_.reset();
    Database copy = open_with_key(folder_ / "other-user" / "secret.key");
    auto found = copy.get_model_backend(id);
    ASSERT_TRUE(found.ok() && found->has_value());
    EXPECT_EQ((*found)->api_key, "");
    EXPECT_EQ((*found)->name, "Main GPT");
}

TEST_F(ModelBackends, AKeyThatCannotBeSealedIsNeverStored) {
    auto id = create(make_backend());
    std::string sealed_before = stored_key(id);
    db_.reset();
    {
        // A file stands where the key folder should be: no key can be read or made.
        std::ofstream(folder_ / "blocker") << "in the way";
        Database broken = open_with_key(folder_ / "blocker" / "quillark" / "secret.key");

        auto created = broken.create_model_backend(make_backend("New"));
        ASSERT_FALSE(created.ok());
        EXPECT_THAT(created.error(), HasSubstr("secret key folder"));
        ModelBackend changed = make_backend("Changed");
        changed.api_key = "sk-changed-needle";
        auto updated = broken.update_model_backend(id, changed);
        ASSERT_FALSE(updated.ok());
        EXPECT_THAT(updated.error(), HasSubstr("secret key folder"));

        // A backend without a key needs no key file.
        ModelBackend keyless = make_backend("Keyless");
        keyless.api_key = "";
        EXPECT_TRUE(broken.create_model_backend(keyless).ok());
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / "blocker"));
    db_.emplace(open_with_key(key_file()));
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(stored_key(id), sealed_before);
    EXPECT_EQ(get(id).name, "Main GPT");
    EXPECT_EQ(file_bytes().find("sk-changed-needle"), std::string::npos);
}

}  // namespace
}  // namespace quillark
