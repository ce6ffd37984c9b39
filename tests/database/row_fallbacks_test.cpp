#include <gtest/gtest.h>

#include <functional>

#include "database/database.hpp"
#include "database/prompt_rows.hpp"
#include "database/row_reading.hpp"
#include "database/statement.hpp"
#include "support/deep_json.hpp"
#include "support/store_fixture.hpp"

namespace quillark::test {
namespace {

struct FallbackCase {
    const char* column;
    const char* stored;  // an SQL expression
    std::function<bool(const Prompt&)> holds;
};

using V = std::vector<std::string>;

class RowFallbackTest : public StoreTest {};

TEST_F(RowFallbackTest, UnreadableColumnsTakeTheirFallbacks) {
    const std::string bad_utf8 = "CAST(X'C3' AS TEXT)";
    const FallbackCase cases[] = {
        {"name", "X'6869'", [](const Prompt& p) { return p.name.empty(); }},
        {"name", bad_utf8.c_str(), [](const Prompt& p) { return p.name.empty(); }},
        {"content", "X'00'", [](const Prompt& p) { return p.content.empty(); }},
        {"description", "NULL", [](const Prompt& p) { return !p.description; }},
        {"description", "X'01'", [](const Prompt& p) { return !p.description; }},
        {"category", "'abc'", [](const Prompt& p) { return !p.category; }},
        {"category", "2.5", [](const Prompt& p) { return !p.category; }},
        {"tags", "NULL", [](const Prompt& p) { return p.tags.empty(); }},
        {"tags", "'[1,\"a\"]'", [](const Prompt& p) { return p.tags.empty(); }},
        {"tags", "'[\"a\"] tail'", [](const Prompt& p) { return p.tags.empty(); }},
        {"tags", "'{\"a\":\"b\"}'", [](const Prompt& p) { return p.tags.empty(); }},
        {"tags", "X'5B5D'", [](const Prompt& p) { return p.tags.empty(); }},
        {"tags", "' \t[\"a\"]\r\n'", [](const Prompt& p) { return p.tags == V{"a"}; }},
        {"variables", "NULL", [](const Prompt& p) { return p.variables.empty(); }},
        {"variables", "'{\"a\":1}'", [](const Prompt& p) { return p.variables.empty(); }},
        {"variables", "'[]'", [](const Prompt& p) { return p.variables.empty(); }},
        {"default_values", "'{\"a\":null}'",
         [](const Prompt& p) { return p.default_values.empty(); }},
        {"default_values", "'{\"a\":\"b\"}'",
         [](const Prompt& p) {
             return p.default_values == StringMap{{"a", "b"}};
         }},
        {"score", "'abc'", [](const Prompt& p) { return !p.score; }},
        {"score", "X'00'", [](const Prompt& p) { return !p.score; }},
        {"score", "8", [](const Prompt& p) { return p.score == 8.0; }},
        {"timeout", "3000000000", [](const Prompt& p) { return !p.timeout; }},
        {"timeout", "'x'", [](const Prompt& p) { return !p.timeout; }},
        {"timeout", "1.5", [](const Prompt& p) { return !p.timeout; }},
        {"timeout", "-2147483648", [](const Prompt& p) { return p.timeout == -2147483648LL; }},
        {"version", "NULL", [](const Prompt& p) { return p.version == 1; }},
        {"version", "'abc'", [](const Prompt& p) { return p.version == 1; }},
        {"version", "3000000000", [](const Prompt& p) { return p.version == 1; }},
        {"version", "2.5", [](const Prompt& p) { return p.version == 1; }},
        {"origin", "'abc'", [](const Prompt& p) { return !p.origin; }},
        {"origin", "1.5", [](const Prompt& p) { return !p.origin; }},
        {"created_at", "NULL", [](const Prompt& p) { return !p.created_at; }},
        {"created_at", "5", [](const Prompt& p) { return !p.created_at; }},
        {"updated_at", "X'00'", [](const Prompt& p) { return !p.updated_at; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " = " + c.stored);
        exec("DELETE FROM prompts");
        std::int64_t id = insert_raw(db(), {.tags = R"(["kept"])"});
        exec(std::string("UPDATE prompts SET ") + c.column + " = " + c.stored +
             " WHERE id = " + std::to_string(id));
        auto listed = db().get_prompts();
        ASSERT_TRUE(listed.ok()) << listed.error();
        ASSERT_EQ(listed->size(), 1u);  // a bad column never drops the row
        const Prompt& p = listed->front();
        EXPECT_TRUE(c.holds(p));
        EXPECT_EQ(p.id, id);
    }
}

TEST_F(RowFallbackTest, JsonColumnsNestedWithoutBoundAreTheEmptyForm) {
    for (std::size_t depth : kDeepNestings) {
        const std::string n = std::to_string(depth);
        const std::string opens = "replace(hex(zeroblob(" + n + ")), '00', '[')";
        const std::string closes = "replace(hex(zeroblob(" + n + ")), '00', ']')";
        const std::string deep_list = "'[\"a\",' || " + opens + " || " + closes + " || ']'";
        const std::string deep_map = "'{\"a\":' || " + opens + " || " + closes + " || '}'";
        for (const char* column : {"tags", "variables", "default_values"}) {
            SCOPED_TRACE(std::string(column) + " nested " + n);
            exec("DELETE FROM prompts");
            std::int64_t id = insert_raw(db(), {.tags = R"(["kept"])"});
            const std::string& deep = std::string_view(column) == "tags" ? deep_list : deep_map;
            exec(std::string("UPDATE prompts SET ") + column + " = " + deep +
                 " WHERE id = " + std::to_string(id));
            run_with_stack([&] {
                auto listed = db().get_prompts();
                ASSERT_TRUE(listed.ok()) << listed.error();
                ASSERT_EQ(listed->size(), 1u);
                const Prompt& p = listed->front();
                if (std::string_view(column) == "tags") {
                    EXPECT_TRUE(p.tags.empty());
                    auto tags = db().get_all_tags();
                    ASSERT_TRUE(tags.ok()) << tags.error();
                    EXPECT_TRUE(tags->empty());
                } else {
                    EXPECT_TRUE(p.variables.empty() && p.default_values.empty());
                    EXPECT_EQ(p.tags, V{"kept"});
                }
            });
        }
    }
}

TEST_F(RowFallbackTest, ColumnsAreFoundByNameIgnoringAsciiCase) {
    auto statement = Statement::prepare(
        db().native_handle(), "SELECT 'x' AS NAME, 5 AS Id, 7 AS version, 'late' AS name");
    ASSERT_TRUE(statement.ok());
    ASSERT_TRUE(*statement->step());
    Prompt p = prompt_from_row(*statement);
    EXPECT_EQ(p.id, 5);
    EXPECT_EQ(p.name, "x");  // the first column of that name
    EXPECT_EQ(p.version, 7);
    // Columns the result lacks take their fallbacks.
    EXPECT_EQ(p.content, "");
    EXPECT_TRUE(p.tags.empty() && p.variables.empty() && p.default_values.empty());
    EXPECT_FALSE(p.description || p.category || p.score || p.timeout || p.origin || p.created_at ||
                 p.updated_at);

    auto other = Statement::prepare(db().native_handle(),
                                    "SELECT 'x' AS id, 0 AS is_active, 2 AS flag, NULL AS n");
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(*other->step());
    EXPECT_FALSE(read_id_column(*other).has_value());
    EXPECT_EQ(read_is_active_column(*other), false);
    EXPECT_EQ(read_bool_column(*other, "flag"), true);
    EXPECT_FALSE(read_bool_column(*other, "n").has_value());
    EXPECT_FALSE(read_text_column(*other, "missing").has_value());
}

}  // namespace
}  // namespace quillark::test
