// The page's two list answers (get_latest_prompts_json, search_prompts_json) are written straight
// from the rows. They must be the very bytes the records path gives (the rows read into Prompt
// records, then write_json), whatever the file holds: the records path is the reference here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database.hpp"
#include "database/records_json.hpp"
#include "support/store_fixture.hpp"

namespace quillark::test {
namespace {

// One stored row as SQL expressions, in this column order.
constexpr const char* kColumns =
    "name, description, content, category, tags, variables, default_values, score, timeout, "
    "version, origin, created_at, updated_at";

// A named set of rows for one pass of the comparison loop; `what` becomes the SCOPED_TRACE label,
// so a failing expectation names the set it came from.
struct Library {
    const char* what;
    std::vector<std::string> rows;  // each the VALUES tuple of one row
};

// A row of family `origin` (0: its own family, origin set to its id afterwards) with the
// given JSON columns and defaults elsewhere.
std::string row(const std::string& tags, const std::string& variables,
                const std::string& defaults = "'{}'", const std::string& name = "'p'",
                const std::string& rest = "'d', 'c', 1, ") {
    // Builds the thirteen-column tuple from `name`, `rest` and the three JSON columns, then adds a
    // fixed score 7.5, timeout 60, version 1, origin 0 and two stamps. Because origin is 0, fill
    // turns it into the row's own id, so row("'[]'", "'{}'") becomes ('p', 'd', 'c', 1, '[]',
    // '{}', '{}', 7.5, 60, 1, 0, ...).
    return "(" + name + ", " + rest + tags + ", " + variables + ", " + defaults +
           ", 7.5, 60, 1, 0, '2024-01-01 00:00:00', '2024-01-02 00:00:00')";
}

// Varies only the three texts and both timestamps, with `stamp` filling created_at and updated_at.
// The JSON columns hold their plain empty forms, and category, score and timeout are NULL, so any
// difference between the paths comes from the texts.
std::string text_row(const std::string& name, const std::string& description,
                     const std::string& content, const std::string& stamp = "'2024-05-05'") {
    return "(" + name + ", " + description + ", " + content +
           ", NULL, '[]', '{}', '{}', NULL, NULL, 1, 0, " + stamp + ", " + stamp + ")";
}

// Puts arbitrary SQL expressions into category, score, timeout and version, so each numeric column
// can hold a text, real, integer, NULL or blob value. Every such row shares one updated_at.
std::string numbers_row(const std::string& category, const std::string& score,
                        const std::string& timeout, const std::string& version) {
    return "('n', NULL, 'c', " + category + ", '[]', '{}', '{}', " + score + ", " + timeout +
           ", " + version + ", 0, '2024-01-01', '2024-03-03')";
}

// Casting a blob literal to TEXT stores its bytes as a TEXT value without checking them, which
// lets a row carry byte sequences that no quoted literal here spells out.
const std::string kBadUtf8 = "CAST(X'C3' AS TEXT)";
const std::string kSurrogate = "CAST(X'61EDA080' AS TEXT)";  // an encoded surrogate half

// Each library is loaded on its own by fill, which empties the table first. Rows given a nonzero
// origin (the second library uses 1, 4 and 6) keep that family id, and all others become their own
// family.
std::vector<Library> libraries() {
    return {
        {"empty library", {}},
        {"many versions per family, most recently changed first",
         {"('a1', NULL, 'x', 1, '[]', '{}', '{}', NULL, NULL, 1, 1, '2024-01-01', '2024-01-01')",
          "('a2', NULL, 'x', 1, '[]', '{}', '{}', NULL, NULL, 2, 1, '2024-01-01', '2024-06-01')",
          "('a3', NULL, 'x', 1, '[]', '{}', '{}', NULL, NULL, 3, 1, '2024-01-01', '2024-02-01')",
          "('b1', NULL, 'y', 2, '[]', '{}', '{}', NULL, NULL, 1, 4, '2024-01-01', '2024-03-01')",
          "('b2', NULL, 'y', 2, '[]', '{}', '{}', NULL, NULL, 2, 4, '2024-01-01', '2024-04-01')",
          "('c1', NULL, 'z', 3, '[]', '{}', '{}', NULL, NULL, 1, 6, '2024-01-01', '2024-05-01')"}},
        {"texts that need escapes, non-ASCII, NUL and controls",
         {text_row("'say \"hi\" \\ back'", "'line' || char(10) || 'tab' || char(9) || 'end'",
                   "'ctl' || char(1) || char(31) || char(127) || '/'"),
          text_row("'中文 ünï 😀'", "'{{topic}} and {{ tone }}'", "CAST(X'610062' AS TEXT)"),
          text_row("''", "''", "''")}},
        {"texts that are not UTF-8 or not text",
         {text_row(kBadUtf8, kBadUtf8, kBadUtf8, kBadUtf8), text_row(kSurrogate, "X'6869'", "5"),
          text_row("CAST(X'F4908080' AS TEXT)", "NULL", "CAST(X'C0AF' AS TEXT)", "NULL"),
          text_row("'ok' || " + kBadUtf8, "2.5", "'ok'", "X'00'")}},
        {"numbers of every storage class",
         {numbers_row("'abc'", "'abc'", "'x'", "1"), numbers_row("2.5", "8", "1.5", "2"),
          numbers_row("NULL", "-0.0", "3000000000", "'abc'"),
          numbers_row("-9223372036854775808", "1e300", "-2147483648", "3000000000"),
          numbers_row("7", "0.1", "2147483647", "NULL"), numbers_row("1", "X'00'", "NULL", "2.5"),
          numbers_row("1", "123456789.125", "0", "0")}},
        {"tags in the plain form and every other",
         {row("'[]'", "'{}'"), row(R"('["a","b","用例"]')", "'{}'"),
          row(R"('[""]')", "'{}'"), row(R"('["a", "b"]')", "'{}'"),
          row(R"(' ["a"] ')", "'{}'"), row(R"('["a\"b","c\\d","\u00e9\n","\/"]')", "'{}'"),
          row(R"('["\ud83d\ude00"]')", "'{}'"), row(R"('["\ud800"]')", "'{}'"),
          row("'[\"a\tb\"]'", "'{}'"), row(R"('["a",]')", "'{}'"), row(R"('["a"')", "'{}'"),
          row(R"('["a"] x')", "'{}'"), row(R"('[1]')", "'{}'"), row(R"('{"a":"b"}')", "'{}'"),
          row("''", "'{}'"), row("'['", "'{}'"), row("NULL", "'{}'"), row("5", "'{}'"),
          row("X'5B5D'", "'{}'"), row("CAST(X'5B22C3225D' AS TEXT)", "'{}'"),
          row(R"('["a""b"]')", "'{}'")}},
        {"variable maps in the plain form, out of order, repeated and every other",
         {row("'[]'", R"('{"language":"en","tone":"formal","topic":"x"}')"),
          row("'[]'", R"('{"topic":"x","language":"en","tone":"formal"}')",
              R"('{"b":"1","a":"2","b":"3"}')"),
          row("'[]'", R"('{"a":"1","a":"2"}')", R"('{"ab":"1","a":"2","":"3"}')"),
          row("'[]'", R"('{"é":"1","z":"2","Z":"3"}')", R"('{"a":"\"q\"","b":"\u0041"}')"),
          row("'[]'", R"('{"a": "1"}')", R"('{ }')"), row("'[]'", R"('{"a":1}')", "'[]'"),
          row("'[]'", R"('{"a":null}')", R"('{"a":"b",}')"),
          row("'[]'", R"('{"a":"b"} x')", R"('{"a""b"}')"),
          row("'[]'", "'{\"a\":\"\x01\"}'", R"('{"a":"b","c"}')"),
          row("'[]'", "NULL", "7"), row("'[]'", "''", "X'7B7D'"),
          row("'[]'", "CAST(X'7B2261223A22C3227D' AS TEXT)", R"('{"k":"v","k":"w","j":"u"}')")}},
    };
}

// Serializes the records path's rows with write_json. A failure becomes "error: " plus its
// message, so a failed read still compares as a plain string.
std::string reference(const Result<std::vector<Prompt>>& prompts) {
    if (!prompts) return "error: " + prompts.error();
    std::string out;
    write_json(out, *prompts);
    return out;
}

// Uses the same "error: " prefix as reference, so one EXPECT_EQ checks both the success bytes and
// the failure text.
std::string answer(const Result<std::string>& json) {
    return json ? *json : "error: " + json.error();
}

class PromptListJsonTest : public StoreTest {
  protected:
    void fill(const Library& library) {
        exec("DELETE FROM prompts");
        for (const auto& values : library.rows) {
            exec(std::string("INSERT INTO prompts (") + kColumns + ") VALUES " + values);
        }
        // Gives every row stored with origin 0 its own id as origin, making it the only member of
        // its family.
        exec("UPDATE prompts SET origin = id WHERE origin = 0");
    }
};

TEST_F(PromptListJsonTest, AnswersAreTheRecordsPathsBytes) {
    for (const auto& library : libraries()) {
        SCOPED_TRACE(library.what);
        fill(library);
        EXPECT_EQ(answer(db().get_latest_prompts_json()), reference(db().get_latest_prompts()));
        // "" matches every row whose texts are readable by LIKE; "%" and "_" act as wildcards.
        for (const char* query : {"", "a", "%", "_", "中", "\"", "no such text"}) {
            // The trace names the query, so a mismatch reports which query and which library
            // produced it.
            SCOPED_TRACE(std::string("query ") + query);
            EXPECT_EQ(answer(db().search_prompts_json(query)),
                      reference(db().search_prompts(query)));
        }
    }
}

// The reference itself, pinned for one row: equality above would also hold if both paths drifted.
TEST_F(PromptListJsonTest, OneRowsAnswerIsPinned) {
    fill({"one row",
          {"('n \"q\"', NULL, 'c' || char(10), 3, '[\"b\",\"a\"]', '{\"z\":\"1\",\"a\":\"2\"}', "
           "'{\"a\":\"\\u00e9\"}', 8, NULL, 2, 0, '2024-01-01 00:00:00', " +
               kBadUtf8 + ")"}});
    // The id is read back rather than assumed, because fill's rewrite also makes origin equal to
    // it and both appear in the expected text.
    const std::string id = query_text("SELECT id FROM prompts");
    EXPECT_EQ(answer(db().get_latest_prompts_json()),
              "[{\"id\":" + id +
                  ",\"name\":\"n \\\"q\\\"\",\"description\":null,\"content\":\"c\\n\","
                  "\"category\":3,\"tags\":[\"b\",\"a\"],\"variables\":{\"a\":\"2\",\"z\":\"1\"},"
                  "\"default_values\":{\"a\":\"é\"},\"score\":8.0,\"timeout\":null,"
                  "\"version\":2,\"origin\":" +
                  id + ",\"created_at\":\"2024-01-01 00:00:00\",\"updated_at\":null}]");
}

// With the table gone both read paths fail, and each JSON answer must carry exactly the error text
// the records path reports.
TEST_F(PromptListJsonTest, AFailedQueryAnswersSQLitesText) {
    exec("DROP TABLE prompts");
    auto latest = db().get_latest_prompts_json();
    ASSERT_FALSE(latest.ok());
    EXPECT_EQ(latest.error(), db().get_latest_prompts().error());
    auto found = db().search_prompts_json("a");
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error(), db().search_prompts("a").error());
}

}  // namespace
}  // namespace quillark::test
