/*
 * Exercises the store's write path. create_prompt starts a family, create_prompt_version numbers
 * each new row from the family's stored maximum, and update_prompt, update_prompt_score and
 * delete_prompt change rows in place. Results are read back through get_prompt,
 * get_prompt_versions and raw SQL via query_text. One test opens two more connections to the same
 * file to check version numbering across writers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "database/database.hpp"
#include "database/prompt_rows.hpp"
#include "support/store_fixture.hpp"

namespace quillark::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class PromptVersionTest : public StoreTest {
  protected:
    // Lists a family's versions in the order get_prompt_versions returns them, with a NULL version
    // shown as -1 so it cannot vanish from the comparison. A failed read leaves the list empty
    // after its EXPECT fails.
    std::vector<std::int32_t> versions_of(std::int64_t origin) {
        auto rows = db().get_prompt_versions(origin);
        EXPECT_TRUE(rows.ok()) << rows.error();
        std::vector<std::int32_t> versions;
        if (rows.ok()) {
            for (const auto& p : *rows) versions.push_back(p.version.value_or(-1));
        }
        return versions;
    }
    std::string count_rows() { return query_text("SELECT count(*) FROM prompts"); }
};

// create_prompt discards the record's id, origin and created_at, so the row gets a fresh id, an
// origin equal to that id and its own creation time. The given version 7, tags and variables are
// kept.
TEST_F(PromptVersionTest, CreateStartsAFamilyNamedByItsOwnId) {
    Prompt given = make_prompt("first", {"a", "b"});
    given.id = 999;
    given.origin = 42;
    given.version = 7;
    given.created_at = "1999-01-01 00:00:00";
    given.updated_at = "1999-01-01 00:00:00";
    given.variables = {{"x", "1"}};
    auto id = db().create_prompt(given);
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_NE(*id, 999);

    auto stored = db().get_prompt(*id);
    ASSERT_TRUE(stored.ok() && stored->has_value());
    const Prompt& p = **stored;
    EXPECT_EQ(p.origin, *id);
    EXPECT_EQ(p.version, 7);
    EXPECT_NE(p.created_at, "1999-01-01 00:00:00");
    EXPECT_TRUE(p.created_at.has_value());
    EXPECT_EQ(p.tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(p.variables, (StringMap{{"x", "1"}}));

    auto plain = db().create_prompt(make_prompt("second"));
    ASSERT_TRUE(plain.ok());
    // A record with nothing set is stored as version 1 of its own family with empty JSON columns;
    // for an id of 2 the concatenation reads "1,2,[]{}{}".
    EXPECT_EQ(query_text("SELECT version || ',' || origin || ',' || tags || variables || "
                         "default_values FROM prompts WHERE id = " +
                         std::to_string(*plain)),
              "1," + std::to_string(*plain) + ",[]{}{}");
}

// create_prompt_version ignores the record's version and takes the family's stored maximum plus
// one, so the two calls after the first row give 2 and then 3, listed highest first.
TEST_F(PromptVersionTest, VersionsFollowTheFamilysHighest) {
    auto origin = db().create_prompt(make_prompt("v1"));
    ASSERT_TRUE(origin.ok());
    Prompt next = make_prompt("next");
    next.origin = *origin;
    next.version = 100;  // never used
    ASSERT_TRUE(db().create_prompt_version(next).ok());
    auto v3 = db().create_prompt_version(next);
    ASSERT_TRUE(v3.ok());
    EXPECT_THAT(versions_of(*origin), ElementsAre(3, 2, 1));
    auto latest = db().get_latest_version(*origin);
    ASSERT_TRUE(latest.ok());
    EXPECT_EQ(*latest, 3);

    // Numbers are not reserved: the deleted highest version is taken again.
    ASSERT_TRUE(db().delete_prompt(*v3).ok());
    ASSERT_TRUE(db().create_prompt_version(next).ok());
    EXPECT_THAT(versions_of(*origin), ElementsAre(3, 2, 1));

    // Deleting the first row leaves the family listed under its origin.
    ASSERT_TRUE(db().delete_prompt(*origin).ok());
    EXPECT_THAT(versions_of(*origin), ElementsAre(3, 2));
}

// A version for an origin with no rows starts at 1 and keeps the given origin instead of becoming
// its own family. make_prompt sets no origin, and such rows land under origin 0, numbered 1, 2, 3.
// A family with no rows reports latest version 0 and an empty list.
TEST_F(PromptVersionTest, UnknownOriginAndNoOriginStartAtOne) {
    Prompt stray = make_prompt("stray");
    stray.origin = 5000;
    auto id = db().create_prompt_version(stray);
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(query_text("SELECT version || ',' || origin FROM prompts WHERE id = " +
                         std::to_string(*id)),
              "1,5000");

    Prompt orphan = make_prompt("orphan");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(db().create_prompt_version(orphan).ok());
    EXPECT_THAT(versions_of(0), ElementsAre(3, 2, 1));

    auto none = db().get_latest_version(777);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, 0);
    EXPECT_THAT(versions_of(777), IsEmpty());
}

// A maximum of 2147483647, the largest std::int32_t, cannot be raised by one, and a text maximum
// such as 'abc' cannot be incremented. Both calls are refused with an error naming the family
// instead of storing a number, and the count of 2 shows neither refused call left a row.
TEST_F(PromptVersionTest, NextVersionIsRefusedRatherThanGuessed) {
    insert_raw(db(), {.version = 2147483647, .origin = 8});
    Prompt next = make_prompt("overflow");
    next.origin = 8;
    auto overflow = db().create_prompt_version(next);
    ASSERT_FALSE(overflow.ok());
    EXPECT_EQ(overflow.error(),
              "cannot add a version to prompt family 8: the next version would be outside the "
              "range of version numbers");

    exec("INSERT INTO prompts (name, content, version, origin) VALUES ('t', 'c', 'abc', 9)");
    next.origin = 9;
    auto unreadable = db().create_prompt_version(next);
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error(),
              "cannot add a version to prompt family 9: its highest stored version is not a "
              "whole number");
    EXPECT_EQ(count_rows(), "2");
    // The plain read keeps its fallback of 0 for an unreadable maximum.
    auto latest = db().get_latest_version(9);
    ASSERT_TRUE(latest.ok());
    EXPECT_EQ(*latest, 0);
}

TEST_F(PromptVersionTest, CreateIsAllOrNothing) {
    // The origin rewrite fails: the insert before it must not stay behind.
    exec(
        "CREATE TRIGGER no_rewrite BEFORE UPDATE OF origin ON prompts "
        "BEGIN SELECT RAISE(ABORT, 'rewrite refused'); END");
    auto id = db().create_prompt(make_prompt("lost"));
    ASSERT_FALSE(id.ok());
    // The trigger's RAISE message comes back unchanged as the error, and the count of 0 shows the
    // insert was rolled back along with the failed rewrite.
    EXPECT_EQ(id.error(), "rewrite refused");
    EXPECT_EQ(count_rows(), "0");

    // The connection is usable again afterwards (no transaction left open).
    exec("DROP TRIGGER no_rewrite");
    EXPECT_TRUE(db().create_prompt(make_prompt("kept")).ok());
    EXPECT_EQ(count_rows(), "1");
    // sqlite3_get_autocommit returns nonzero only when the connection has no open transaction.
    EXPECT_NE(sqlite3_get_autocommit(db().native_handle()), 0);
}

// Two threads each open their own connection and add 40 versions to one family, giving 81 rows
// with the first. 81 distinct versions with a maximum of 81 show each number from 1 to 81 was
// handed out once. An ASSERT inside the lambda returns only from that thread's lambda.
TEST_F(PromptVersionTest, ConcurrentWritersNeverShareAVersion) {
    auto origin = db().create_prompt(make_prompt("family"));
    ASSERT_TRUE(origin.ok());
    const auto file = folder_ / "prompts.db";
    auto writer = [&] {
        auto own = Database::open(file, test_secrets(folder_));
        ASSERT_TRUE(own.ok()) << own.error();
        Prompt next = make_prompt("v");
        next.origin = *origin;
        for (int i = 0; i < 40; ++i) {
            auto id = own->create_prompt_version(next);
            ASSERT_TRUE(id.ok()) << id.error();
        }
    };
    std::thread a(writer), b(writer);
    a.join();
    b.join();
    EXPECT_EQ(query_text("SELECT count(*) || ',' || count(DISTINCT version) || ',' || "
                         "max(version) FROM prompts WHERE origin = " +
                         std::to_string(*origin)),
              "81,81,81");
}

// update_prompt overwrites stored fields from the record, so optional fields left empty in the
// edit are cleared. Version, origin and created_at keep their stored values, and updated_at moves.
// Ids with no row let update, score update and delete succeed without touching anything, as the
// count of 1 shows.
TEST_F(PromptVersionTest, UpdatesEditInPlaceAndMissingIdsSucceed) {
    Prompt original = make_prompt("orig", {"t"});
    original.description = "d";
    original.category = 3;
    original.score = 9.0;
    original.timeout = 60;
    auto id = db().create_prompt(original);
    ASSERT_TRUE(id.ok());
    exec(
        "UPDATE prompts SET created_at = '2020-01-01 00:00:00', updated_at = "
        "'2020-01-01 00:00:00'");

    Prompt edit = make_prompt("edited", {"u"});
    edit.version = 50;
    edit.origin = 1234;
    ASSERT_TRUE(db().update_prompt(*id, edit).ok());
    auto stored = db().get_prompt(*id);
    ASSERT_TRUE(stored.ok() && stored->has_value());
    const Prompt& p = **stored;
    EXPECT_EQ(p.name, "edited");
    EXPECT_EQ(p.tags, std::vector<std::string>{"u"});
    EXPECT_FALSE(p.description || p.category || p.score || p.timeout);  // cleared
    EXPECT_EQ(p.version, 1);
    EXPECT_EQ(p.origin, *id);
    EXPECT_EQ(p.created_at, "2020-01-01 00:00:00");
    EXPECT_NE(p.updated_at, "2020-01-01 00:00:00");

    EXPECT_TRUE(db().update_prompt(424242, edit).ok());
    EXPECT_TRUE(db().update_prompt_score(424242, 1.0).ok());
    EXPECT_TRUE(db().delete_prompt(424242).ok());
    EXPECT_EQ(count_rows(), "1");
}

TEST_F(PromptVersionTest, StoringAScoreMovesThePromptToTheFrontOfListsByChange) {
    auto graded = db().create_prompt(make_prompt("graded"));
    auto other = db().create_prompt(make_prompt("other"));
    ASSERT_TRUE(graded.ok() && other.ok());
    // The graded row is the older one, so only a moved updated_at can put it first (rows of
    // equal time would list the graded one first anyway).
    exec("UPDATE prompts SET updated_at = '2020-01-01 00:00:00' WHERE id = " +
         std::to_string(*graded));
    exec("UPDATE prompts SET updated_at = '2021-01-01 00:00:00' WHERE id = " +
         std::to_string(*other));
    auto before = db().get_prompts();
    ASSERT_TRUE(before.ok());
    ASSERT_THAT(names_of(*before), ElementsAre("other", "graded"));

    // update_prompt_score also moves updated_at, which lifts graded above other in both
    // get_prompts and get_latest_prompts, while other's timestamp stays as set.
    ASSERT_TRUE(db().update_prompt_score(*graded, 7.5).ok());
    for (auto listed : {db().get_prompts(), db().get_latest_prompts()}) {
        ASSERT_TRUE(listed.ok()) << listed.error();
        EXPECT_THAT(names_of(*listed), ElementsAre("graded", "other"));
        EXPECT_EQ(listed->front().score, 7.5);
    }
    EXPECT_EQ(query_text("SELECT updated_at FROM prompts WHERE id = " + std::to_string(*other)),
              "2021-01-01 00:00:00");
}

// Quotes, backslashes, tabs, newlines and CJK in tags and map entries come back unchanged from
// their JSON columns, and the tag lookup still finds the quoted tag written in uppercase.
TEST_F(PromptVersionTest, TextsWithJsonSpecialsRoundTripThroughColumns) {
    Prompt p = make_prompt("q", {"say \"hi\"", "back\\slash", "tab\t", "中文"});
    p.variables = {{"k\"ey", "v\nal"}};
    p.default_values = {{"a", ""}};
    auto id = db().create_prompt(p);
    ASSERT_TRUE(id.ok());
    auto stored = db().get_prompt(*id);
    ASSERT_TRUE(stored.ok() && stored->has_value());
    EXPECT_EQ((*stored)->tags, p.tags);
    EXPECT_EQ((*stored)->variables, p.variables);
    EXPECT_EQ((*stored)->default_values, p.default_values);
    auto by_tag = db().get_prompts_by_tag("SAY \"HI\"");
    ASSERT_TRUE(by_tag.ok());
    EXPECT_EQ(by_tag->size(), 1u);
}

}  // namespace
}  // namespace quillark::test
