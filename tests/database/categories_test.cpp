/*
 * Checks how the store keeps categories. create_category writes the name as compact JSON text,
 * get_categories parses it back, and the table's NOT NULL and UNIQUE rules apply to that text. The
 * fixture builds a Category and calls the store, find scans the whole list for an id, and count
 * reads the row count directly. Further tests insert rows with raw SQL to show the per-field
 * fallbacks for text that is not JSON, nesting past the depth limit, and category_from_row's
 * mapping by column name.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "database/records_json.hpp"
#include "database/row_reading.hpp"
#include "database/statement.hpp"
#include "support/deep_json.hpp"
#include "support/store_fixture.hpp"

namespace quillark {

namespace {

using nlohmann::json;
using test::StoreTest;

class Categories : public StoreTest {
  protected:
    // Returns the new id, or the store's error text unchanged. ord stays absent unless it is
    // given.
    Result<std::int64_t> create(json name, std::optional<std::int32_t> ord = std::nullopt,
                                std::string color = "#123456") {
        Category category;
        category.name = std::move(name);
        category.color = std::move(color);
        category.ord = ord;
        return db().create_category(category);
    }

    // No single-category read is used: the whole list is fetched and scanned. A failed list read
    // is recorded as a test failure and reported as not found.
    std::optional<Category> find(std::int64_t id) {
        auto all = db().get_categories();
        EXPECT_TRUE(all.ok()) << all.error();
        if (!all.ok()) return std::nullopt;
        for (auto& category : *all) {
            if (category.id == id) return category;
        }
        return std::nullopt;
    }

    std::int64_t count() { return query_int("SELECT COUNT(*) FROM categories"); }
};

TEST_F(Categories, NamesOfEveryKindAreStoredAsJsonTextAndReadBack) {
    struct Case {
        const char* what;
        json name;
        const char* stored;
    };
    // This value needs 17 significant digits to read back exactly, so the stored text must keep
    // all of them.
    const double fraction = 0.1 + 0.2;  // 0.30000000000000004: more digits than SQLite keeps
    // Stored texts are compact JSON. Object keys come out sorted (de, en, zh) as nlohmann::json
    // keeps them, the unsigned maximum stays unsigned, and 1.5e300 keeps its exponent form.
    const std::vector<Case> cases = {
        {"string", json("Work"), "\"Work\""},
        {"escaped string", json("a\"b\n"), "\"a\\\"b\\n\""},
        {"object of languages", json{{"zh", "工作"}, {"en", "Work"}, {"de", "Arbeit"}},
         "{\"de\":\"Arbeit\",\"en\":\"Work\",\"zh\":\"工作\"}"},
        {"integer", json(5), "5"},
        {"negative integer", json(-7), "-7"},
        {"unsigned beyond 64-bit signed", json(std::numeric_limits<std::uint64_t>::max()),
         "18446744073709551615"},
        {"fraction", json(fraction), "0.30000000000000004"},
        {"large exponent", json(1.5e300), "1.5e300"},
        {"boolean", json(true), "true"},
        {"array", json::array({1, "a", nullptr}), "[1,\"a\",null]"},
    };
    for (const auto& c : cases) {
        auto id = create(c.name);
        ASSERT_TRUE(id.ok()) << c.what << ": " << id.error();
        auto stored_type =
            query_text("SELECT typeof(name) FROM categories WHERE id = " + std::to_string(*id));
        // Numbers, booleans and arrays are all stored as text, so SQLite does not turn 5 into an
        // integer cell.
        EXPECT_EQ(stored_type, "text") << c.what;
        EXPECT_EQ(query_text("SELECT name FROM categories WHERE id = " + std::to_string(*id)),
                  c.stored)
            << c.what;
        auto read = find(*id);
        ASSERT_TRUE(read) << c.what;
        EXPECT_EQ(read->name, c.name) << c.what << ": " << read->name.dump();
        // The integer or float kind survives the round trip, so 5 reads back as an integer and not
        // as 5.0.
        EXPECT_EQ(read->name.is_number_float(), c.name.is_number_float()) << c.what;
        EXPECT_EQ(read->color, "#123456");
        ASSERT_TRUE(read->created_at);
        EXPECT_EQ(read->created_at->size(), 19u);
    }
    // The fraction reads back as the very same double, not a rounded neighbour.
    auto fraction_id = query_int("SELECT id FROM categories WHERE name = '0.30000000000000004'");
    EXPECT_EQ(find(fraction_id)->name.get<double>(), fraction);
}

TEST_F(Categories, ANullNameIsRefusedByTheColumnAndNothingIsStored) {
    auto before = count();
    // A null json value reaches the column as SQL NULL, not as the text null, so the NOT NULL rule
    // rejects it with SQLite's own message.
    auto id = create(nullptr);
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error(), "NOT NULL constraint failed: categories.name");
    EXPECT_EQ(count(), before);
}

TEST_F(Categories, ANameThatIsStoredAlreadyIsRefused) {
    ASSERT_TRUE(create("Work").ok());
    auto before = count();
    // Uniqueness is on the stored name text alone; a different ord and colour do not make the row
    // acceptable.
    auto again = create("Work", 3, "#000000");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "UNIQUE constraint failed: categories.name");
    EXPECT_EQ(count(), before);
    // The number 5 and the text "5" are different stored texts.
    EXPECT_TRUE(create(5).ok());
    EXPECT_TRUE(create("5").ok());
}

TEST_F(Categories, AreListedByOrdThenByTheirStoredNameText) {
    // The expected order is omega (ord -1), then zeta (0), then the three at ord 7 by stored text.
    // There "alpha" sorts before "beta", and the opening quote (0x22) sorts before the digit 9
    // (0x39).
    auto zeta = create("zeta");  // ord absent: stored as 0
    auto beta = create("beta", 7);
    auto alpha = create("alpha", 7);
    auto first = create("omega", -1);
    auto number = create(9, 7);  // stored as 9, which sorts after the quote that opens "alpha"
    for (auto* id : {&zeta, &beta, &alpha, &first, &number}) ASSERT_TRUE(id->ok()) << id->error();
    EXPECT_EQ(query_int("SELECT ord FROM categories WHERE id = " + std::to_string(*zeta)), 0);

    auto all = db().get_categories();
    ASSERT_TRUE(all.ok()) << all.error();
    // The list also holds seeded categories, so only this test's ids are picked out, in list
    // order.
    std::vector<std::int64_t> mine;
    for (const auto& category : *all) {
        for (auto* id : {&first, &zeta, &alpha, &beta, &number}) {
            if (category.id == **id) mine.push_back(**id);
        }
    }
    EXPECT_EQ(mine, (std::vector<std::int64_t>{*first, *zeta, *alpha, *beta, *number}));
    for (std::size_t i = 1; i < all->size(); ++i) {
        // ord.value() throws if a listed category lacks an ord, so every row must have one.
        EXPECT_LE((*all)[i - 1].ord.value(), (*all)[i].ord.value());
    }
    // Every seeded category (ord 1 and more) comes after the one created without ord.
    auto zeta_at = std::find_if(all->begin(), all->end(), [&](auto& c) { return c.id == *zeta; });
    for (auto it = all->begin(); it != zeta_at; ++it) EXPECT_LT(it->ord.value(), 0);
}

// Raw inserts skip the store's JSON encoding. Ids are taken relative to MAX(id), which assumes the
// seven inserts got consecutive ids: last - 6 is the first insert and last is the seventh.
TEST_F(Categories, RowsWrittenByAnotherProgramReadByTheirRules) {
    exec("INSERT INTO categories (name, color, ord) VALUES (x'2278220078', '#fff', 3)");  // "x"\0x
    exec("INSERT INTO categories (name, color, ord) VALUES ('Plain word', NULL, 2147483648)");
    exec(
        "INSERT INTO categories (name, color, ord) VALUES (' \t{\"en\":\"Spaced\"}\r\n ', '#fff', "
        "3)");
    exec("INSERT INTO categories (name, color, ord) VALUES ('\"a\" \"b\"', '#fff', 3)");
    exec("INSERT INTO categories (name, color, ord) VALUES (x'5B315D', '#fff', 3)");  // BLOB [1]
    exec("INSERT INTO categories (name, color, ord) VALUES (x'EFBBBF2278227D', '#fff', 3)");
    exec("INSERT INTO categories (name, color, ord) VALUES ('{\"en\":', 'red', 'high')");

    auto all = db().get_categories();
    ASSERT_TRUE(all.ok()) << all.error();
    auto by_id = [&](std::int64_t id) {
        return *std::find_if(all->begin(), all->end(), [&](auto& c) { return c.id == id; });
    };
    auto last = query_int("SELECT MAX(id) FROM categories");
    // 'Plain word' is not JSON, so its name is null. The colour and ord each fall back on their
    // own, without spoiling the other fields.
    auto plain = by_id(last - 5);
    EXPECT_TRUE(plain.name.is_null());
    EXPECT_EQ(plain.color, "");  // NULL colour
    EXPECT_EQ(plain.ord, 0);     // beyond 32 bits
    // Spaces, tabs and line ends around a single document are accepted.
    EXPECT_EQ(by_id(last - 4).name, json({{"en", "Spaced"}}));
    EXPECT_TRUE(by_id(last - 3).name.is_null());  // two documents
    // A BLOB cell is parsed from its bytes just as text is.
    EXPECT_EQ(by_id(last - 2).name, json::array({1}));
    EXPECT_TRUE(by_id(last - 1).name.is_null());  // byte order mark before the document
    EXPECT_TRUE(by_id(last - 6).name.is_null());  // a NUL byte after the document
    auto broken = by_id(last);
    // The truncated object gives a null name, while the colour red is kept as stored.
    EXPECT_TRUE(broken.name.is_null());
    EXPECT_EQ(broken.color, "red");
    EXPECT_EQ(broken.ord, 0);  // a text is no integer
}

TEST_F(Categories, NamesNestedBeyondTheLimitReadAsUnreadable) {
    // A crafted or foreign prompts.db: the list is read and written on every start of the app,
    // so a name nested without bound must take the column's fallback, not end the process.
    struct Row {
        std::string stored;
        json name;
    };
    // Depth 128 is still parsed and kept. One level more, in arrays or objects, reads as null, as
    // does each depth from kDeepNestings and an array that is never closed.
    std::vector<Row> rows = {
        {test::nested_arrays(128, "\"deepest\""), nullptr},
        {test::nested_arrays(129), nullptr},
        {test::nested_objects(129), nullptr},
    };
    rows[0].name = json::parse(rows[0].stored);
    for (std::size_t depth : test::kDeepNestings) {
        rows.push_back({test::nested_arrays(depth), nullptr});
        rows.push_back({test::nested_objects(depth), nullptr});
        rows.push_back({std::string(depth, '['), nullptr});  // never closed
    }
    // The raw statement stores each string exactly as given, and ord 99 marks these rows.
    // SQLITE_STATIC is enough because each string outlives its step.
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(raw(), "INSERT INTO categories (name, color, ord) VALUES (?1, 'c', 99)",
                           -1, &insert, nullptr),
        SQLITE_OK);
    for (const Row& row : rows) {
        sqlite3_bind_text(insert, 1, row.stored.data(), static_cast<int>(row.stored.size()),
                          SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
        // The reset lets the same statement be stepped again with the next binding.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);

    test::run_with_stack([&] {
        auto all = db().get_categories();
        ASSERT_TRUE(all.ok()) << all.error();
        std::string written;
        // The list is also written back out as JSON text, so the write path meets the same deep
        // values as the read path.
        write_json(written, *all);
        std::size_t seen = 0;
        for (const Category& category : *all) {
            if (category.ord != 99) continue;
            // Each listed row is matched to its input by stored text, and seen must reach the
            // number of inputs.
            const std::string stored = query_text("SELECT name FROM categories WHERE id = " +
                                                  std::to_string(*category.id));
            for (const Row& row : rows) {
                if (row.stored != stored) continue;
                ++seen;
                EXPECT_EQ(category.name, row.name) << stored.substr(0, 40);
            }
        }
        EXPECT_EQ(seen, rows.size());
        // Unreadable names are written as null, and the 128-deep name comes back in the same
        // compact text it was stored as.
        EXPECT_NE(written.find(R"("name":null,"color":"c","ord":99)"), std::string::npos);
        EXPECT_NE(written.find(R"("name":)" + rows[0].stored + R"(,"color":"c","ord":99)"),
                  std::string::npos);
    });
}

// category_from_row finds columns by name regardless of case (ID, NAME), and a missing or
// unreadable field takes its fallback. A REAL beyond double range gives a null name, a text or
// NULL id gives 0, a column named title leaves the name null, and no created_at column leaves that
// field absent.
TEST_F(Categories, TheRowMappingTakesNumbersAndFallsBackPerField) {
    struct Case {
        const char* select;
        json name;
        std::int64_t id;
    };
    const std::vector<Case> cases = {
        {"SELECT 4 AS id, 42 AS name, '#1' AS color, 1 AS ord, NULL AS created_at", json(42), 4},
        {"SELECT 4 AS ID, 2.5 AS NAME, '#1' AS color, 1 AS ord, NULL AS created_at", json(2.5), 4},
        {"SELECT 4 AS id, 9e999 AS name, '#1' AS color, 1 AS ord, NULL AS created_at",
         json(nullptr), 4},
        {"SELECT 4 AS id, NULL AS name, '#1' AS color, 1 AS ord, NULL AS created_at", json(nullptr),
         4},
        {"SELECT 'x' AS id, '\"n\"' AS title, '#1' AS color, 1 AS ord", json(nullptr), 0},
        {"SELECT NULL AS id, '\"n\"' AS name, '#1' AS color, 1 AS ord", json("n"), 0},
    };
    for (const auto& c : cases) {
        auto statement = Statement::prepare(raw(), c.select);
        ASSERT_TRUE(statement.ok()) << statement.error();
        auto row = statement->step();
        ASSERT_TRUE(row.ok() && *row) << c.select;
        Category category = category_from_row(*statement);
        EXPECT_EQ(category.name, c.name) << c.select;
        EXPECT_EQ(category.id, c.id) << c.select;
        // ord is 1 in every case, whatever the other columns hold.
        EXPECT_EQ(category.ord, 1) << c.select;
        EXPECT_FALSE(category.created_at) << c.select;
    }
}

}  // namespace
}  // namespace quillark
