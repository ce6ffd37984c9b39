/*
 * Checks how the store keeps model backends: every field survives a round trip, and the API key
 * goes into the file only in sealed form and comes back plain. It also covers NULL for absent
 * optionals, the category foreign key, fallbacks for stored values that cannot be read, and search
 * over name, provider and model that never looks at keys. Other cases cover updates and deletes of
 * missing ids, keys sealed under another key file that read as empty and are not overwritten by an
 * empty key, a key folder that cannot be made, and counting secrets no key opens. The fixture
 * helpers wrap store calls and raw SQL on the same file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include "support/store_fixture.hpp"

namespace quillark {
namespace {

using test::StoreTest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// An active backend with every optional field absent; the key is a distinctive text so the raw
// file bytes can be searched for it.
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
    // Records a failure and returns -1 instead of stopping, so the test goes on and fails at its
    // own checks.
    std::int64_t create(const ModelBackend& backend) {
        auto id = db().create_model_backend(backend);
        EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error());
        return id.ok() ? *id : -1;
    }

    // Returns a default ModelBackend when the lookup fails or finds no row, after recording a
    // failure.
    ModelBackend get(std::int64_t id) {
        auto found = db().get_model_backend(id);
        EXPECT_TRUE(found.ok() && found->has_value()) << id;
        return found.ok() && found->has_value() ? **found : ModelBackend{};
    }

    // Reads the raw column through SQL, not through the store, so the test sees what is actually
    // in the file.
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
    // Neither id nor created_at given on create is written: the insert assigns both.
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
    // false is stored as the integer 0.
    EXPECT_EQ(query_int("SELECT is_active FROM model_backends WHERE id = " + std::to_string(id)),
              0);
    ASSERT_TRUE(read.created_at && read.updated_at);
    EXPECT_NE(*read.created_at, "1999-01-01 00:00:00");

    // The column holds the sealed form while get returns plain text, so unsealing happens on the
    // read path.
    EXPECT_THAT(stored_key(id), StartsWith("qlk1:"));
    // The plain key appears nowhere in the database file's bytes.
    EXPECT_EQ(file_bytes().find("sk-plain-needle-4242"), std::string::npos);

    auto listed = db().get_model_backends();
    ASSERT_TRUE(listed.ok()) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].api_key, "sk-plain-needle-4242");
}

TEST_F(ModelBackends, AbsentOptionalsAreStoredAsNullNotAsTheColumnDefaults) {
    auto id = create(make_backend());
    auto where = " FROM model_backends WHERE id = " + std::to_string(id);
    // typeof gives null for each of the four columns, so the concatenation is null four times:
    // NULL is bound explicitly instead of letting the schema defaults fill in.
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
    // No category has this id; with foreign keys on, the insert fails and no row is left behind.
    backend.category = 987654;
    auto id = db().create_model_backend(backend);
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error(), "FOREIGN KEY constraint failed");
    EXPECT_EQ(count(), 0);

    auto kept = create(make_backend());
    // The update fails the same way and leaves the row's category as it was, still absent.
    auto updated = db().update_model_backend(kept, backend);
    ASSERT_FALSE(updated.ok());
    EXPECT_EQ(updated.error(), "FOREIGN KEY constraint failed");
    EXPECT_FALSE(get(kept).category);
}

TEST_F(ModelBackends, IsActiveThatCannotBeReadCountsAsActive) {
    auto id = create(make_backend());
    auto where = " WHERE id = " + std::to_string(id);
    // Only a stored integer 0 reads as inactive: NULL, text, a real and a blob all read as active.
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
    // Raw row with unreadable values: a name that is not UTF-8, a NULL api_type, text in numeric
    // columns, and a timeout of 2 to the 32nd.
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
    // A key without the sealed prefix is returned as it is.
    EXPECT_EQ(read.api_key, "k");
}

TEST_F(ModelBackends, SearchLooksAtNameProviderAndModelButNeverTheKey) {
    ModelBackend gpt = make_backend("Writer");
    gpt.model = "gpt-4o";
    // Each backend's key holds the other's model word, so a search that also looked at keys would
    // return the wrong ids below.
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
    // The raw insert was the last one, so MAX(id) is its id.
    auto old_id = query_int("SELECT MAX(id) FROM model_backends");

    // Collects matching ids into a set, so the checks do not depend on result order.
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
    // The test expects _ to match every row, as a single-character wildcard would.
    EXPECT_EQ(ids("_"), (Ids{gpt_id, claude_id, old_id}));
    EXPECT_EQ(ids("GPT"), (Ids{gpt_id}));
    EXPECT_EQ(ids("ANTHROP"), (Ids{claude_id}));
    EXPECT_EQ(ids("writ"), (Ids{gpt_id}));
    // % inside the query works as a wildcard here: c, anything, 3 matches the model claude-3.
    EXPECT_EQ(ids("c%3"), (Ids{claude_id}));
    EXPECT_EQ(ids("sk-hidden"), Ids{});
    EXPECT_EQ(ids("plain-old"), Ids{});
    EXPECT_EQ(ids("qlk1"), Ids{});

    // 50001 characters is one more than SQLite's default LIKE pattern limit of 50000, so the
    // search fails with SQLite's own text.
    auto too_long = db().search_model_backends(std::string(50001, 'a'));
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error(), "LIKE or GLOB pattern too complex");
}

TEST_F(ModelBackends, UpdateAndDeleteOfAMissingIdChangeNothingAndSucceed) {
    auto id = create(make_backend());
    // An update or delete whose id has no row succeeds and changes nothing.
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
    // The timestamps are set in the past so a refreshed updated_at differs even within the same
    // second.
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
    // A new key produces a new sealed value.
    EXPECT_NE(stored_key(id), sealed_before);
}

TEST_F(ModelBackends, KeysWrittenBeforeOrEmptyComeBackUnchanged) {
    exec(
        "INSERT INTO model_backends (name, provider, base_url, api_key, model) "
        "VALUES ('Old', 'openai', 'u', 'sk-written-before', 'm')");
    // A row written with a plain key reads back unchanged.
    EXPECT_EQ(get(query_int("SELECT MAX(id) FROM model_backends")).api_key, "sk-written-before");

    ModelBackend keyless = make_backend();
    keyless.api_key = "";
    auto id = create(keyless);
    // An empty key is stored empty, not sealed.
    EXPECT_EQ(stored_key(id), "");
    EXPECT_EQ(get(id).api_key, "");
}

TEST_F(ModelBackends, AKeySealedUnderAnotherAccountReadsEmpty) {
    auto id = create(make_backend());
    db_.reset();
    // A different key file cannot open the sealed key: api_key reads empty while the other fields
    // read normally.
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
        // The key folder would have to be made under a regular file, so no key can be read or
        // created.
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
        // An empty key needs no sealing, so the create succeeds without a key file.
        EXPECT_TRUE(broken.create_model_backend(keyless).ok());
    }
    // The failed attempts did not remove or replace the blocking file.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / "blocker"));
    db_.emplace(open_with_key(key_file()));
    // 2 is the original row plus the keyless one; the failed create added nothing.
    EXPECT_EQ(count(), 2);
    // The failed update left the sealed key unchanged.
    EXPECT_EQ(stored_key(id), sealed_before);
    EXPECT_EQ(get(id).name, "Main GPT");
    // The key from the failed update never reached the file.
    EXPECT_EQ(file_bytes().find("sk-changed-needle"), std::string::npos);
}

// A key sealed with a key file that is gone reads as "": the editor then saves the backend with
// "" as its key. That "" keeps the sealed value for the original key file to open again; a key
// typed in replaces it, and deleting the backend removes it.
TEST_F(ModelBackends, AnEmptyKeyNeverReplacesOneNoKeyOpens) {
    // A key file in its own folder seals the first backend; closing the scope closes that
    // connection.
    const auto lost_key = folder_ / "lost" / "secret.key";
    std::int64_t lost_id = 0;
    std::string lost_sealed;
    {
        Database lost = open_with_key(lost_key);
        ModelBackend backend = make_backend("Sealed elsewhere");
        backend.api_key = "sk-lost-needle";
        auto id = lost.create_model_backend(backend);
        ASSERT_TRUE(id.ok()) << id.error();
        lost_id = *id;
    }
    lost_sealed = stored_key(lost_id);
    ASSERT_THAT(lost_sealed, StartsWith("qlk1:"));
    const auto mine = create(make_backend("Mine"));
    const auto corrupt = create(make_backend("Corrupt"));
    // The sealed prefix followed by text that does not decode.
    exec("UPDATE model_backends SET api_key = 'qlk1:***' WHERE id = " + std::to_string(corrupt));

    struct Case {
        const char* what;
        std::int64_t id;
        std::string key;
        std::function<void(const std::string& stored)> expect;
    };
    const std::vector<Case> cases = {
        {"saved as loaded over a key no key opens", lost_id, "",
         [&](const std::string& stored) { EXPECT_EQ(stored, lost_sealed); }},
        {"saved as loaded over an undecodable key", corrupt, "",
         [&](const std::string& stored) { EXPECT_EQ(stored, "qlk1:***"); }},
        {"emptied where the key opens", mine, "",
         [&](const std::string& stored) { EXPECT_EQ(stored, ""); }},
        {"a new key typed in", lost_id, "sk-typed-on-purpose",
         [&](const std::string& stored) {
             EXPECT_THAT(stored, StartsWith("qlk1:"));
             EXPECT_NE(stored, lost_sealed);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case loads the row, changes the model and saves the key given, as an editor would.
        ModelBackend loaded = get(c.id);
        loaded.model = std::string("edited for ") + c.what;
        loaded.api_key = c.key;
        ASSERT_TRUE(db().update_model_backend(c.id, loaded).ok());
        c.expect(stored_key(c.id));
        // The rest of the row is written even when the stored key is kept.
        EXPECT_EQ(get(c.id).model, loaded.model);  // the rest of the row is written
        // The key reads back as saved: empty for the unopenable ones, the typed key for the last
        // case.
        EXPECT_EQ(get(c.id).api_key, c.key);
    }
    // An id no row has: a success that changes nothing, key or not.
    ASSERT_TRUE(db().update_model_backend(lost_id + 1000, make_backend("Nobody")).ok());
    ModelBackend keyless = make_backend("Nobody");
    keyless.api_key = "";
    ASSERT_TRUE(db().update_model_backend(lost_id + 1000, keyless).ok());
    // 3 rows: the updates to a missing id inserted nothing.
    EXPECT_EQ(count(), 3);

    ASSERT_TRUE(db().delete_model_backend(corrupt).ok());
    // query_text gives "no row" when no row matches, so the sealed value went away with the row.
    EXPECT_EQ(stored_key(corrupt), "no row");
    // The typed key was stored only in sealed form.
    EXPECT_EQ(file_bytes().find("sk-typed-on-purpose"), std::string::npos);
}

TEST_F(ModelBackends, StoredKeysNoKeyOpensAreCounted) {
    auto unopened = [&] {
        auto counted = db().count_unopened_secrets();
        EXPECT_TRUE(counted.ok()) << (counted.ok() ? "" : counted.error());
        // std::size_t(-1) stands for a failed count.
        return counted.ok() ? *counted : std::size_t(-1);
    };
    EXPECT_EQ(unopened(), 0u);  // a fresh store: nothing sealed, no key file read or made
    // Counting on a fresh store does not create a key file.
    EXPECT_FALSE(std::filesystem::exists(key_file()));

    ModelBackend keyless = make_backend("Keyless");
    keyless.api_key = "";
    create(keyless);
    ModelBackend plain = make_backend("Written before");
    auto plain_id = create(plain);
    // The row is created sealed, then overwritten with a plain key, as a row from before sealing
    // would hold.
    exec("UPDATE model_backends SET api_key = 'sk-written-before' WHERE id = " +
         std::to_string(plain_id));
    create(make_backend("Mine"));
    ASSERT_TRUE(db().update_setting("evaluator_api_key", "sk-eval").ok());
    // The keyless row, the plain key, a key sealed here and the evaluator key set here all open,
    // so the count is 0.
    EXPECT_EQ(unopened(), 0u);

    // Sealed elsewhere: a backend's key and the evaluator's; a sealed-looking value of another
    // setting is no secret and not counted.
    {
        Database lost = open_with_key(folder_ / "lost" / "secret.key");
        ASSERT_TRUE(lost.create_model_backend(make_backend("Sealed elsewhere")).ok());
        ASSERT_TRUE(lost.update_setting("evaluator_api_key", "sk-eval-elsewhere").ok());
    }
    // A sealed-looking value in a setting that holds no secret is not counted.
    exec("UPDATE settings SET value = 'qlk1:***' WHERE key = 'evaluator_model'");
    // 2: the backend key and the evaluator key sealed under the lost key file.
    EXPECT_EQ(unopened(), 2u);
}

}  // namespace
}  // namespace quillark
