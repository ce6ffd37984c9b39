// The write side of the prompts table and the version model.
#include <cstdint>
#include <limits>
#include <string>

#include "database/database.hpp"
#include "database/prompt_sql.hpp"
#include "database/records_json.hpp"
#include "database/row_reading.hpp"
#include "database/statement.hpp"

namespace quillark {
namespace {

// Eleven placeholders: ?1 to ?9 are the editable fields filled by bind_editable_fields, ?10 is the
// version and ?11 the origin. id and the two timestamps are not given.
constexpr const char* kInsertPrompt =
    "INSERT INTO prompts (name, description, content, category, tags, variables, "
    "default_values, score, timeout, version, origin)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

// Binds ?1 .. ?9, the nine editable fields, with the JSON column texts of the record.
Result<void> bind_editable_fields(Statement& statement, const Prompt& prompt) {
    // The three JSON columns are stored as text written by write_json from the record's fields.
    // Insert and update both bind through this function, so both write the same form.
    std::string tags, variables, default_values;
    write_json(tags, prompt.tags);
    write_json(variables, prompt.variables);
    write_json(default_values, prompt.default_values);

    // Each bind returns at its first failure. The numbers ?1 to ?9 match both kInsertPrompt and
    // the UPDATE in update_prompt.
    if (auto r = statement.bind_text(1, prompt.name); !r) return r;
    if (auto r = statement.bind_text(2, prompt.description); !r) return r;
    if (auto r = statement.bind_text(3, prompt.content); !r) return r;
    if (auto r = statement.bind_int64(4, prompt.category); !r) return r;
    if (auto r = statement.bind_text(5, tags); !r) return r;
    if (auto r = statement.bind_text(6, variables); !r) return r;
    if (auto r = statement.bind_text(7, default_values); !r) return r;
    if (auto r = statement.bind_double(8, prompt.score); !r) return r;
    return statement.bind_int32(9, prompt.timeout);
}

// Inserts one row with the given version and origin. It returns SQLite's last inserted rowid on
// the cache's connection, read right after the execute.
Result<std::int64_t> insert_prompt(StatementCache& statements, const Prompt& prompt,
                                   std::int32_t version, std::int64_t origin) {
    auto statement = statements.prepare(kInsertPrompt);
    if (!statement) return make_error(statement.error());
    if (auto r = bind_editable_fields(*statement, prompt); !r) return make_error(r.error());
    // The 32-bit version is widened and bound as a 64-bit integer.
    if (auto r = statement->bind_int64(10, std::int64_t{version}); !r) {
        return make_error(r.error());
    }
    if (auto r = statement->bind_int64(11, origin); !r) return make_error(r.error());
    if (auto r = statement->execute(); !r) return make_error(r.error());
    return sqlite3_last_insert_rowid(statements.connection());
}

// One bound value fills both uses of ?1, so the row's origin points at its own id and the row
// heads its own family.
Result<void> set_origin_to_own_id(StatementCache& statements, std::int64_t id) {
    auto statement = statements.prepare("UPDATE prompts SET origin = ?1 WHERE id = ?1");
    if (!statement) return make_error(statement.error());
    if (auto r = statement->bind_int64(1, id); !r) return r;
    return statement->execute();
}

// The highest version stored in a family as SQLite holds it: its storage class (SQLITE_NULL
// when the family has no row) and, for an integer, its value.
struct HighestVersion {
    // SQLite's dynamic typing lets a version be stored as text or as a real, so the storage class
    // is kept to tell those apart from an integer.
    int type = SQLITE_NULL;
    std::int64_t value = 0;
};

// MAX over a family with no rows still returns one row, holding NULL, so type stays SQLITE_NULL. A
// missing row or a missing column leaves that same default.
Result<HighestVersion> highest_version(StatementCache& statements, std::int64_t origin) {
    auto statement =
        statements.prepare("SELECT MAX(version) as latest_version FROM prompts WHERE origin = ?1");
    if (!statement) return make_error(statement.error());
    if (auto r = statement->bind_int64(1, origin); !r) return make_error(r.error());
    auto row = statement->step();
    if (!row) return make_error(row.error());
    HighestVersion highest;
    if (!*row) return highest;
    const int index = statement->column_index("latest_version");
    if (index < 0) return highest;
    // The value is read only for an integer. For a real or text maximum it stays 0, and only the
    // type tells the caller.
    highest.type = sqlite3_column_type(statement->handle(), index);
    if (highest.type == SQLITE_INTEGER)
        highest.value = sqlite3_column_int64(statement->handle(), index);
    return highest;
}

// The version that follows the family's highest, refused rather than guessed when the stored
// maximum is no whole number or the next one would not fit the 32-bit version field.
Result<std::int32_t> next_version(StatementCache& statements, std::int64_t origin) {
    auto highest = highest_version(statements, origin);
    if (!highest) return make_error(highest.error());
    // A family with no rows starts at version 1.
    if (highest->type == SQLITE_NULL) return 1;
    const std::string family = std::to_string(origin);
    if (highest->type != SQLITE_INTEGER) {
        return make_error("cannot add a version to prompt family " + family +
                          ": its highest stored version is not a whole number");
    }
    const std::int64_t latest = highest->value;
    // latest + 1 must fit in an int32. So 2147483647 is refused and 5 gives 6. The lowest value
    // accepted is -2147483649, whose successor is the int32 minimum.
    if (latest >= std::numeric_limits<std::int32_t>::max() ||
        latest < std::int64_t{std::numeric_limits<std::int32_t>::min()} - 1) {
        return make_error("cannot add a version to prompt family " + family +
                          ": the next version would be outside the range of version numbers");
    }
    return static_cast<std::int32_t>(latest + 1);
}

}  // namespace

Result<std::int64_t> Database::create_prompt(const Prompt& prompt) {
    // The insert and the origin rewrite are one unit: a failed rewrite leaves no row behind
    // whose id the caller never learns.
    return in_write_transaction<std::int64_t>(db_, [&]() -> Result<std::int64_t> {
        // The row is inserted with the record's version or 1, and with the record's origin or 0.
        // The next step overwrites that origin with the row's own id, so a created prompt always
        // heads a new family whatever origin it carried.
        auto id = insert_prompt(*statements_, prompt, prompt.version.value_or(1),
                                prompt.origin.value_or(0));
        if (!id) return id;
        if (auto r = set_origin_to_own_id(*statements_, *id); !r) return make_error(r.error());
        return id;
    });
}

Result<std::int64_t> Database::create_prompt_version(const Prompt& prompt) {
    // An unset origin becomes 0. A family with no rows yet then receives version 1 under that
    // origin, since next_version treats an empty family as new.
    const std::int64_t origin = prompt.origin.value_or(0);
    // Reading the highest version and inserting the next are one unit, so two writers never
    // store the same version number.
    return in_write_transaction<std::int64_t>(db_, [&]() -> Result<std::int64_t> {
        auto version = next_version(*statements_, origin);
        if (!version) return make_error(version.error());
        return insert_prompt(*statements_, prompt, *version, origin);
    });
}

// Reads the same maximum as next_version but returns a value instead of refusing; a family with no
// rows also gives 0.
Result<std::int32_t> Database::get_latest_version(std::int64_t origin) {
    auto highest = highest_version(*statements_, origin);
    if (!highest) return make_error(highest.error());
    // A maximum that is no 32-bit whole number reads as no version, like any unreadable column.
    if (highest->type != SQLITE_INTEGER ||
        highest->value < std::numeric_limits<std::int32_t>::min() ||
        highest->value > std::numeric_limits<std::int32_t>::max()) {
        return 0;
    }
    return static_cast<std::int32_t>(highest->value);
}

Result<std::vector<Prompt>> Database::get_prompt_versions(std::int64_t origin) {
    // Built on the first call and kept; rows come highest version first.
    static const std::string sql = select_prompt_columns() +
                                   "FROM prompts\n"
                                   "WHERE origin = ?1\n"
                                   "ORDER BY version DESC";
    auto statement = statements_->prepare(sql);
    if (!statement) return make_error(statement.error());
    if (auto r = statement->bind_int64(1, origin); !r) return make_error(r.error());
    return read_prompt_rows(*statement);
}

// Rewrites only the nine editable fields and updated_at. version and origin keep their inserted
// values, so an edit never moves a row to another family or version. An id that matches no row
// changes nothing.
Result<void> Database::update_prompt(std::int64_t id, const Prompt& prompt) {
    auto statement = statements_->prepare(
        "UPDATE prompts\n"
        "SET name = ?1, description = ?2, content = ?3, category = ?4, tags = ?5,\n"
        "variables = ?6, default_values = ?7, score = ?8, timeout = ?9, "
        "updated_at = CURRENT_TIMESTAMP\n"
        "WHERE id = ?10");
    if (!statement) return make_error(statement.error());
    if (auto r = bind_editable_fields(*statement, prompt); !r) return r;
    if (auto r = statement->bind_int64(10, id); !r) return r;
    return statement->execute();
}

// Changes only the score but still refreshes updated_at, so the row moves forward in every list
// ordered by updated_at.
Result<void> Database::update_prompt_score(std::int64_t id, double score) {
    auto statement = statements_->prepare(
        "UPDATE prompts SET score = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2");
    if (!statement) return make_error(statement.error());
    if (auto r = statement->bind_double(1, score); !r) return r;
    if (auto r = statement->bind_int64(2, id); !r) return r;
    return statement->execute();
}

// Deletes only this row. Other versions that name it as their origin keep that origin value.
Result<void> Database::delete_prompt(std::int64_t id) {
    auto statement = statements_->prepare("DELETE FROM prompts WHERE id = ?1");
    if (!statement) return make_error(statement.error());
    if (auto r = statement->bind_int64(1, id); !r) return r;
    return statement->execute();
}

}  // namespace quillark
