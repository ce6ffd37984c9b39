// The store's change detector, for callers that keep answers between operations.
#include <sqlite3.h>

#include "database/database.hpp"
#include "database/statement.hpp"

namespace quillark {

Result<DataVersion> Database::data_version() {
    DataVersion version;
    {
        // Running the pragma starts a read transaction, which is when SQLite notices a commit by
        // another connection and counts it in both values.
        auto statement = statements_->prepare("PRAGMA data_version");
        if (!statement) return make_error(statement.error());
        auto row = statement->step();
        if (!row) return make_error(row.error());
        if (!*row) return make_error("PRAGMA data_version returned no row");
        version.others = sqlite3_column_int64(statement->handle(), 0);
    }
    // The pragma leaves out this connection's own commits; the pager's counter has them.
    unsigned int any = 0;
    const int rc = sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &any);
    if (rc != SQLITE_OK) return make_error(sqlite3_errstr(rc));
    version.any = any;
    return version;
}

}  // namespace quillark
