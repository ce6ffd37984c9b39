// Settings: plain key/value texts. Only the value of `evaluator_api_key` is a secret, sealed in
// the file and handed back in plain text; an empty one never replaces a stored one that no usable
// key opens (secret_columns.hpp).
#include <sqlite3.h>

#include "database/database.hpp"
#include "database/known_settings.hpp"
#include "database/row_reading.hpp"
#include "database/secret_columns.hpp"
#include "database/statement.hpp"
#include "platform/secrets/secret_box.hpp"

namespace quillark {

namespace {

constexpr std::string_view kSelectSetting =
    "SELECT id, key, value, description, created_at, updated_at FROM settings WHERE key = ?1";
constexpr std::string_view kListSettings =
    "SELECT id, key, value, description, created_at, updated_at FROM settings ORDER BY key ASC";
// REPLACE deletes the old row first: the new one gets a new id, created_at and no description.
constexpr std::string_view kWriteSetting =
    "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES (?1, ?2, CURRENT_TIMESTAMP)";

Setting setting_from_row(const Statement& row, const SecretBox* secrets) {
    Setting setting;
    setting.id = read_id_column(row).value_or(0);
    setting.key = read_text_column(row, "key").value_or(std::string());
    setting.value = read_text_column(row, "value").value_or(std::string());
    if (setting.key == kEvaluatorApiKeySetting)
        setting.value = reveal_secret(secrets, setting.value);
    setting.description = read_text_column(row, "description");
    setting.created_at = read_text_column(row, "created_at");
    setting.updated_at = read_text_column(row, "updated_at");
    return setting;
}

// The stored text of `key`, untouched; none when the key is not stored.
Result<std::optional<std::string>> stored_text(StatementCache& statements, std::string_view key) {
    auto statement = statements.prepare(kSelectSetting);
    if (!statement) return make_error(statement.error());
    if (auto bound = statement->bind_text(1, key); !bound) return make_error(bound.error());
    auto found = read_first_row(*statement, [](const Statement& row) {
        return read_text_column(row, "value").value_or(std::string());
    });
    if (!found) return make_error(found.error());
    return *found;
}

Result<void> write_setting(StatementCache& statements, const SecretBox* secrets,
                           std::string_view key, std::string_view value) {
    std::string stored(value);
    if (key == kEvaluatorApiKeySetting) {
        std::optional<std::string> before;
        if (value.empty()) {
            auto found = stored_text(statements, key);
            if (!found) return make_error(found.error());
            before = std::move(*found);
        }
        // A secret that cannot be sealed is not written at all, never in plain text.
        auto sealed = secret_to_store(secrets, value, before);
        if (!sealed) return make_error(sealed.error());
        stored = std::move(*sealed);
    }
    auto statement = statements.prepare(kWriteSetting);
    if (!statement) return make_error(statement.error());
    if (auto bound = statement->bind_text(1, key); !bound) return bound;
    if (auto bound = statement->bind_text(2, std::string_view(stored)); !bound) return bound;
    return statement->execute();
}

}  // namespace

Result<std::optional<Setting>> Database::get_setting(std::string_view key) {
    auto statement = statements_->prepare(kSelectSetting);
    if (!statement) return make_error(statement.error());
    if (auto bound = statement->bind_text(1, key); !bound) return make_error(bound.error());
    return read_first_row(
        *statement, [&](const Statement& row) { return setting_from_row(row, secrets_.get()); });
}

Result<std::vector<Setting>> Database::get_settings() {
    auto statement = statements_->prepare(kListSettings);
    if (!statement) return make_error(statement.error());
    return read_rows(*statement,
                     [&](const Statement& row) { return setting_from_row(row, secrets_.get()); });
}

Result<void> Database::update_setting(std::string_view key, std::string_view value) {
    return write_setting(*statements_, secrets_.get(), key, value);
}

Result<void> Database::batch_update_settings(const std::vector<SettingPair>& pairs) {
    if (auto begun = execute_sql(db_, "BEGIN DEFERRED"); !begun) return begun;
    for (const auto& pair : pairs) {
        if (auto written = write_setting(*statements_, secrets_.get(), pair.key, pair.value);
            !written) {
            rollback_if_open(db_);
            return written;
        }
    }
    if (auto committed = execute_sql(db_, "COMMIT"); !committed) {
        rollback_if_open(db_);
        return committed;
    }
    return {};
}

}  // namespace quillark
