/*
 * Checks the store's read queries against rows that insert_raw writes straight into the table, so
 * timestamps, versions, origins and malformed JSON are whatever each test fixes. Results are
 * reduced to names by names_of. ElementsAre checks order where a query promises one, and
 * UnorderedElementsAreArray checks only membership.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database/database.hpp"
#include "database/prompt_rows.hpp"
#include "support/store_fixture.hpp"

namespace quillark::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

class PromptQueryTest : public StoreTest {};

// A missing id is a successful read whose optional is empty, not an error.
TEST_F(PromptQueryTest, APromptIsFoundByItsIdOrNotAtAll) {
    auto none = db().get_prompt(42);
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_FALSE(none->has_value());

    std::int64_t id = insert_raw(db(), {.name = "one", .version = std::nullopt});
    auto found = db().get_prompt(id);
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->id, id);
    EXPECT_EQ((*found)->name, "one");
    EXPECT_EQ((*found)->version, 1);  // a NULL version maps to 1
}

// Lists sort by updated_at, newest first, and the row with a NULL updated_at comes after all dated
// ones. A category with no rows gives an empty list rather than an error.
TEST_F(PromptQueryTest, ListsComeMostRecentlyChangedFirst) {
    insert_raw(db(), {.name = "old", .category = 2, .updated_at = "2024-01-01 00:00:00"});
    insert_raw(db(), {.name = "new", .category = 2, .updated_at = "2024-03-01 00:00:00"});
    insert_raw(db(), {.name = "mid", .category = 3, .updated_at = "2024-02-01 00:00:00"});
    exec("INSERT INTO prompts (name, content, updated_at) VALUES ('never', 'c', NULL)");

    auto all = db().get_prompts();
    ASSERT_TRUE(all.ok()) << all.error();
    EXPECT_THAT(names_of(*all), ElementsAre("new", "mid", "old", "never"));

    auto by_category = db().get_prompts_by_category(2);
    ASSERT_TRUE(by_category.ok());
    EXPECT_THAT(names_of(*by_category), ElementsAre("new", "old"));
    auto empty = db().get_prompts_by_category(99);
    ASSERT_TRUE(empty.ok());
    EXPECT_THAT(*empty, IsEmpty());
}

struct SearchCase {
    const char* query;
    std::vector<std::string> found;
};

// Search runs LIKE over name, description and content. ASCII letters match in either case ("gpt"
// finds "GPT writer"), "_" matches one character ("a_c" finds "abc") and "%" matches any run
// ("50%" finds "save 50 now"). "é" does not find "É" because LIKE folds case for ASCII only, and
// n3 is found through its content although its description is NULL.
TEST_F(PromptQueryTest, SearchFollowsLikeRules) {
    insert_raw(db(), {.name = "GPT writer", .content = "plain"});
    insert_raw(db(), {.name = "abc", .content = "x"});
    insert_raw(db(), {.name = "n1", .description = "save 50 now", .content = "x"});
    insert_raw(db(), {.name = "n2", .content = "É grave"});
    insert_raw(db(), {.name = "n3", .description = std::nullopt, .content = "only content gpt"});

    const SearchCase cases[] = {
        {"", {"GPT writer", "abc", "n1", "n2", "n3"}},
        {"gpt", {"GPT writer", "n3"}},
        {"a_c", {"abc"}},
        {"50%", {"n1"}},
        {"é", {}},
        {"É", {"n2"}},
        {"save", {"n1"}},
        {"nothing like this", {}},
    };
    for (const auto& c : cases) {
        auto found = db().search_prompts(c.query);
        ASSERT_TRUE(found.ok()) << found.error();
        EXPECT_THAT(names_of(*found), UnorderedElementsAreArray(c.found)) << "query " << c.query;
    }
}

// The 60000-character pattern exceeds SQLite's default LIKE pattern limit of 50000 bytes, but the
// limit is checked only when LIKE is evaluated. With no rows the search succeeds and comes back
// empty; with one row, both the search and the tag lookup fail with SQLite's message.
TEST_F(PromptQueryTest, OverlongLikePatternFailsOnlyWhenARowIsTested) {
    std::string huge(60000, 'a');
    auto over_empty = db().search_prompts(huge);
    ASSERT_TRUE(over_empty.ok());
    EXPECT_THAT(*over_empty, IsEmpty());

    insert_raw(db(), {.name = "row", .tags = R"(["x"])"});
    auto failed = db().search_prompts(huge);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "LIKE or GLOB pattern too complex");
    auto by_tag = db().get_prompts_by_tag(huge);
    ASSERT_FALSE(by_tag.ok());
    EXPECT_EQ(by_tag.error(), "LIKE or GLOB pattern too complex");
}

struct TagCase {
    const char* tag;
    std::vector<std::string> found;
};

// A tag matches a whole element of a text JSON array, ignoring ASCII case: "ai" finds "AI" and
// among's middle element, but not " ai", the unterminated array, the object, NULL or the blob. So
// "%" finds exactly the seven well-formed text arrays, and "" finds none because no element is
// empty.
TEST_F(PromptQueryTest, TagMatchesWholeElementsOfTheStoredArray) {
    insert_raw(db(), {.name = "upper", .tags = R"(["AI"])"});
    insert_raw(db(), {.name = "among", .tags = R"(["x","ai","y"])"});
    insert_raw(db(), {.name = "spaced", .tags = R"([" ai"])"});
    insert_raw(db(), {.name = "pair", .tags = R"(["a","b"])"});
    insert_raw(db(), {.name = "quoted", .tags = R"(["say \"hi\""])"});
    insert_raw(db(), {.name = "slashed", .tags = R"(["c:\\dir"])"});
    insert_raw(db(), {.name = "pct", .tags = R"(["100%"])"});
    insert_raw(db(), {.name = "broken", .tags = R"(["ai")"});
    insert_raw(db(), {.name = "object", .tags = R"({"k":"ai"})"});
    insert_raw(db(), {.name = "null", .tags = std::nullopt});
    exec("INSERT INTO prompts (name, content, tags) VALUES ('blob', 'c', X'5B226169225D')");

    const TagCase cases[] = {
        {"ai", {"upper", "among"}},
        {"a\",\"b", {}},  // cannot reach across two elements
        {"say \"hi\"", {"quoted"}},
        {"c:\\dir", {"slashed"}},
        {"a_", {"upper", "among"}},  // "_" stays a wildcard
        {"100%", {"pct"}},
        {"%", {"upper", "among", "spaced", "pair", "quoted", "slashed", "pct"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        auto found = db().get_prompts_by_tag(c.tag);
        ASSERT_TRUE(found.ok()) << found.error();
        EXPECT_THAT(names_of(*found), UnorderedElementsAreArray(c.found)) << "tag " << c.tag;
    }
}

// Each family, keyed by its stored origin, keeps only the rows at its highest non-NULL version.
// Family 9 keeps both version-2 rows, family 11 has only a NULL version and drops out, and in
// family 12 d1 beats the NULL row. Survivors sort newest first, and deleting a3 lets a2 take its
// place.
TEST_F(PromptQueryTest, LatestPromptsKeepTheHighestVersionOfEachFamily) {
    insert_raw(db(),
               {.name = "a1", .version = 1, .origin = 1, .updated_at = "2024-01-01 00:00:01"});
    insert_raw(db(),
               {.name = "a2", .version = 2, .origin = 1, .updated_at = "2024-01-01 00:00:02"});
    std::int64_t a3 = insert_raw(
        db(), {.name = "a3", .version = 3, .origin = 1, .updated_at = "2024-01-01 00:00:03"});
    insert_raw(db(),
               {.name = "b1", .version = 1, .origin = 7, .updated_at = "2024-05-01 00:00:00"});
    insert_raw(db(),
               {.name = "c2", .version = 2, .origin = 9, .updated_at = "2024-02-01 00:00:00"});
    insert_raw(db(),
               {.name = "c2bis", .version = 2, .origin = 9, .updated_at = "2024-03-01 00:00:00"});
    insert_raw(db(), {.name = "nullv", .version = std::nullopt, .origin = 11});
    insert_raw(db(),
               {.name = "d1", .version = 1, .origin = 12, .updated_at = "2023-01-01 00:00:00"});
    insert_raw(db(), {.name = "d-null", .version = std::nullopt, .origin = 12});

    auto latest = db().get_latest_prompts();
    ASSERT_TRUE(latest.ok()) << latest.error();
    EXPECT_THAT(names_of(*latest), ElementsAre("b1", "c2bis", "c2", "a3", "d1"));

    ASSERT_TRUE(db().delete_prompt(a3).ok());
    latest = db().get_latest_prompts();
    ASSERT_TRUE(latest.ok());
    EXPECT_THAT(names_of(*latest), ElementsAre("b1", "c2bis", "c2", "a2", "d1"));
}

// Tags from every row are trimmed, empty ones are dropped and duplicates merged, then sorted by
// bytes, so uppercase precedes lowercase and CJK follows ASCII. The trim also strips the
// ideographic and no-break spaces around 全角. An array holding a non-string element contributes
// nothing, not even "skipped".
TEST_F(PromptQueryTest, AllTagsAreTrimmedUniqueAndByteSorted) {
    insert_raw(db(), {.tags = R"([" AI ","ai","AI",""])"});
    insert_raw(db(), {.tags = R"(["ab","a","Z","中文","\u3000全角\u00a0"])"});
    insert_raw(db(), {.tags = R"([" "])"});
    insert_raw(db(), {.tags = R"(["skipped", 1])"});
    insert_raw(db(), {.tags = "not json"});
    insert_raw(db(), {.tags = std::nullopt});
    insert_raw(db(), {.tags = "[]"});

    auto tags = db().get_all_tags();
    ASSERT_TRUE(tags.ok()) << tags.error();
    EXPECT_THAT(*tags, ElementsAre("AI", "Z", "a", "ab", "ai", "中文", "全角"));
}

}  // namespace
}  // namespace quillark::test
