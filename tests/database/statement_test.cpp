/*
 * Checks that Statement::column_indexes, which looks up several names in one call, gives each name
 * the same index that column_index gives it alone. On an in-memory database, a query with
 * duplicate names that differ only in case shows that the first match wins and ASCII case is
 * ignored. A missing name gets -1, and so does a bare prefix such as "nam".
 */
#include "database/statement.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <string_view>

namespace quillark {
namespace {

TEST(Statement, ColumnIndexesFindWhatColumnIndexFinds) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    {
        auto statement = Statement::prepare(db, "SELECT 1 AS Name, 2 AS id, 3 AS name, 4 AS ID");
        ASSERT_TRUE(statement.ok()) << statement.error();
        // Duplicates and case: the first column whose name matches, ASCII case ignored.
        constexpr std::array<std::string_view, 4> names = {"name", "ID", "missing", "nam"};
        std::array<int, names.size()> at{};
        statement->column_indexes(names, at);
        for (std::size_t k = 0; k < names.size(); ++k) {
            EXPECT_EQ(at[k], statement->column_index(names[k])) << names[k];
        }
        EXPECT_EQ(at, (std::array<int, 4>{0, 1, -1, -1}));
    }
    sqlite3_close(db);
}

}  // namespace
}  // namespace quillark
