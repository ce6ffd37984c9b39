#pragma once
// The schema of prompts.db, its migrations and its default rows.
#include <sqlite3.h>

#include "common/result.hpp"

namespace quillark {

// The four tables and their indexes, each created only when missing.
Result<void> create_schema(sqlite3* db);
// Columns that files from before them lack; each is added only when table_info shows it
// missing, and a failed ALTER is an error.
Result<void> migrate_schema(sqlite3* db);
// The default categories and settings, added only where no row has that name or key.
Result<void> seed_defaults(sqlite3* db);

}  // namespace quillark
