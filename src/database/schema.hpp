#pragma once
// The schema of prompts.db, its migrations and its default rows, and what start-up finds in a
// file before it writes anything (schema_survey.cpp).
#include <sqlite3.h>

#include <optional>
#include <string>

#include "common/result.hpp"

namespace quillark {

// What a file holds, as far as the store goes.
struct SchemaSurvey {
    // Why the file is not the store's own, in a few words ("it has no prompts table"); absent
    // when it is: no schema at all, or the store's prompts table and none of the store's tables
    // with columns other than the store's (a column that a migration adds may still be missing).
    std::optional<std::string> foreign;
    // Every table, column, index and default row is there: nothing needs writing.
    bool complete = false;
};

// Reads the schema and the default rows; never writes.
Result<SchemaSurvey> survey_schema(sqlite3* db);

// Adds whatever is missing: the four tables and their indexes, the columns that files from
// before them lack, the default categories and settings where no row has that name or key.
// Leaves what is there alone; meant to run inside one write transaction, so that a failure
// leaves the file as it was.
Result<void> complete_schema(sqlite3* db);

// Whether every default category and setting has its row (by name and by key).
Result<bool> default_rows_present(sqlite3* db);

}  // namespace quillark
