// Model backends. The API key is sealed by the SecretBox on its way into the file and opened on
// its way out; every caller above the store sees it in plain text. An empty key never replaces a
// stored one that no usable key opens (secret_columns.hpp).
#include <sqlite3.h>

#include "database/database.hpp"
#include "database/row_reading.hpp"
#include "database/secret_columns.hpp"
#include "database/statement.hpp"
#include "platform/secrets/secret_box.hpp"

namespace quillark {

namespace {

// The fourteen columns that model_backend_from_row reads by name. The text ends in a line feed so
// that a FROM clause can be appended directly.
constexpr std::string_view kBackendColumns =
    "SELECT id, name, provider, category, base_url, api_key, model, api_type, max_tokens, "
    "temperature, timeout, is_active, created_at, updated_at\n";

// Eleven placeholders in the order bind_backend fills them; id, created_at and updated_at are not
// given here.
constexpr std::string_view kInsertBackend =
    "INSERT INTO model_backends (name, provider, category, base_url, api_key, model, api_type, "
    "max_tokens, temperature, timeout, is_active)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

// Reuses bind_backend's ?1 to ?11 and adds ?12 for the id. updated_at is set to SQLite's current
// UTC time on every update.
constexpr std::string_view kUpdateBackend =
    "UPDATE model_backends\n"
    "SET name = ?1, provider = ?2, category = ?3, base_url = ?4, api_key = ?5,\n"
    "model = ?6, api_type = ?7, max_tokens = ?8, temperature = ?9,\n"
    "timeout = ?10, is_active = ?11, updated_at = CURRENT_TIMESTAMP\n"
    "WHERE id = ?12";

constexpr std::string_view kSelectStoredKey = "SELECT api_key FROM model_backends WHERE id = ?1";

constexpr std::string_view kDeleteBackend = "DELETE FROM model_backends WHERE id = ?1";

// Builds a new text on each call from the shared column list and the given FROM/WHERE tail; the
// statement cache then prepares it.
std::string select_backends(std::string_view rest) {
    std::string sql(kBackendColumns);
    sql += rest;
    return sql;
}

// Passes the same SecretBox pointer to every row's mapping, so each row's key goes through
// reveal_secret.
Result<std::vector<ModelBackend>> read_backends(Statement& statement, const SecretBox* secrets) {
    return read_rows(statement, [secrets](const Statement& row) {
        return model_backend_from_row(row, secrets);
    });
}

// The stored text of a backend's key, untouched; none when no row has that id.
Result<std::optional<std::string>> stored_key(StatementCache& statements, std::int64_t id) {
    // Reads the column text as it sits in the file, without revealing it. A NULL api_key reads as
    // an empty string, which is kept apart from the no-row case.
    auto statement = statements.prepare(kSelectStoredKey);
    if (!statement) return make_error(statement.error());
    if (auto bound = statement->bind_int64(1, id); !bound) return make_error(bound.error());
    auto found = read_first_row(*statement, [](const Statement& row) {
        return read_text_column(row, "api_key").value_or(std::string());
    });
    if (!found) return make_error(found.error());
    return *found;
}

// Binds ?1 to ?11, ?5 being the key's text as it goes into the file (already sealed, so a key
// that cannot be protected has stopped the write before anything reaches the file; it is never
// stored in plain text instead).
Result<void> bind_backend(Statement& statement, const ModelBackend& backend,
                          std::string_view sealed_key) {
    // Every bind runs, in order, while the array is built, because a braced list is evaluated left
    // to right. The loop then returns the first failure, so later binds have already run even when
    // an earlier one failed.
    Result<void> results[] = {
        statement.bind_text(1, std::string_view(backend.name)),
        statement.bind_text(2, std::string_view(backend.provider)),
        statement.bind_int64(3, backend.category),
        statement.bind_text(4, std::string_view(backend.base_url)),
        statement.bind_text(5, sealed_key),
        statement.bind_text(6, std::string_view(backend.model)),
        statement.bind_text(7, std::string_view(backend.api_type)),
        statement.bind_int32(8, backend.max_tokens),
        statement.bind_double(9, backend.temperature),
        statement.bind_int32(10, backend.timeout),
        statement.bind_bool(11, backend.is_active),
    };
    for (auto& result : results) {
        if (!result) return result;
    }
    return {};
}

}  // namespace

// Reads each column by name. A text column that reads as none becomes an empty string, a missing
// id becomes 0 and a missing is_active becomes true, so an odd row still maps to a record instead
// of failing the read.
ModelBackend model_backend_from_row(const Statement& row, const SecretBox* secrets) {
    ModelBackend backend;
    backend.id = read_id_column(row).value_or(0);
    backend.name = read_text_column(row, "name").value_or(std::string());
    backend.provider = read_text_column(row, "provider").value_or(std::string());
    backend.category = read_int64_column(row, "category");
    backend.base_url = read_text_column(row, "base_url").value_or(std::string());
    // Only a readable api_key goes to reveal_secret; otherwise the record keeps its default key.
    if (auto stored = read_text_column(row, "api_key")) {
        backend.api_key = reveal_secret(secrets, *stored);
    }
    backend.model = read_text_column(row, "model").value_or(std::string());
    backend.api_type = read_text_column(row, "api_type").value_or(std::string());
    backend.max_tokens = read_int32_column(row, "max_tokens");
    backend.temperature = read_double_column(row, "temperature");
    backend.timeout = read_int32_column(row, "timeout");
    backend.is_active = read_is_active_column(row).value_or(true);
    backend.created_at = read_text_column(row, "created_at");
    backend.updated_at = read_text_column(row, "updated_at");
    return backend;
}

Result<std::optional<ModelBackend>> Database::get_model_backend(std::int64_t id) {
    // The id is bound rather than written into the text, so one prepared text serves every id.
    auto statement = statements_->prepare(select_backends("FROM model_backends WHERE id = ?1"));
    if (!statement) return make_error(statement.error());
    if (auto bound = statement->bind_int64(1, id); !bound) return make_error(bound.error());
    return read_first_row(*statement, [&](const Statement& row) {
        return model_backend_from_row(row, secrets_.get());
    });
}

Result<std::vector<ModelBackend>> Database::get_model_backends() {
    auto statement =
        statements_->prepare(select_backends("FROM model_backends\nORDER BY updated_at DESC"));
    if (!statement) return make_error(statement.error());
    return read_backends(*statement, secrets_.get());
}

Result<std::vector<ModelBackend>> Database::search_model_backends(std::string_view query) {
    // Wraps the query in % for a contains-match: "gpt" becomes "%gpt%". The query is not escaped,
    // so a % or _ in it acts as a wildcard, and LIKE folds only ASCII case.
    std::string pattern = "%";
    pattern += query;
    pattern += "%";
    auto statement = statements_->prepare(
        select_backends("FROM model_backends\n"
                        "WHERE name LIKE ?1 OR provider LIKE ?2 OR model LIKE ?3\n"
                        "ORDER BY updated_at DESC"));
    if (!statement) return make_error(statement.error());
    // The same pattern is bound to all three placeholders, one for each searched column.
    for (int index = 1; index <= 3; ++index) {
        if (auto bound = statement->bind_text(index, std::string_view(pattern)); !bound) {
            return make_error(bound.error());
        }
    }
    return read_backends(*statement, secrets_.get());
}

Result<std::int64_t> Database::create_model_backend(const ModelBackend& backend) {
    // The key is sealed before the statement is prepared, so a failure to seal writes nothing at
    // all.
    auto sealed_key = protect_secret(secrets_.get(), backend.api_key);
    if (!sealed_key) return make_error(sealed_key.error());
    auto statement = statements_->prepare(kInsertBackend);
    if (!statement) return make_error(statement.error());
    if (auto bound = bind_backend(*statement, backend, *sealed_key); !bound) {
        return make_error(bound.error());
    }
    if (auto done = statement->execute(); !done) return make_error(done.error());
    // Returns SQLite's last inserted rowid on db_, taken straight after the insert that just ran.
    return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_));
}

Result<void> Database::update_model_backend(std::int64_t id, const ModelBackend& backend) {
    std::optional<std::string> before;
    // Only an empty incoming key makes this read the stored text and pass it to secret_to_store as
    // `before`; a non-empty key goes there with no stored text, and no row is read.
    if (backend.api_key.empty()) {
        auto found = stored_key(*statements_, id);
        if (!found) return make_error(found.error());
        before = std::move(*found);
    }
    auto sealed_key = secret_to_store(secrets_.get(), backend.api_key, before);
    if (!sealed_key) return make_error(sealed_key.error());
    auto statement = statements_->prepare(kUpdateBackend);
    if (!statement) return make_error(statement.error());
    // ?12 is bound after the eleven shared fields. An id that matches no row makes the UPDATE
    // change nothing.
    if (auto bound = bind_backend(*statement, backend, *sealed_key); !bound) return bound;
    if (auto bound = statement->bind_int64(12, id); !bound) return bound;
    return statement->execute();
}

// Removes the one row with that id; nothing else is touched here.
Result<void> Database::delete_model_backend(std::int64_t id) {
    auto statement = statements_->prepare(kDeleteBackend);
    if (!statement) return make_error(statement.error());
    if (auto bound = statement->bind_int64(1, id); !bound) return bound;
    return statement->execute();
}

}  // namespace quillark
