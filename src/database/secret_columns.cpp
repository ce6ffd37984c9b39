// The secret columns, and how many of their values no usable key opens.
#include "database/secret_columns.hpp"

#include "database/database.hpp"
#include "database/known_settings.hpp"
#include "database/row_reading.hpp"
#include "database/statement.hpp"
#include "platform/secrets/secret_box.hpp"

namespace quillark {

namespace {

// The UNION ALL puts every backend's api_key and the evaluator key setting's value into one column
// named secret, so the count below reads a single column for both.
constexpr std::string_view kSecretValues =
    "SELECT api_key AS secret FROM model_backends\n"
    "UNION ALL SELECT value AS secret FROM settings WHERE key = ?1";

}  // namespace

Result<std::string> secret_to_store(const SecretBox* secrets, std::string_view plain,
                                    const std::optional<std::string>& stored) {
    // Stored text is kept only when the new value is empty and the stored one opens with no usable
    // key; in every other case `plain` is sealed, even when it is empty.
    if (plain.empty() && stored && !opens_secret(secrets, *stored)) return *stored;
    return protect_secret(secrets, plain);
}

Result<std::size_t> Database::count_unopened_secrets() {
    auto statement = statements_->prepare(kSecretValues);
    if (!statement) return make_error(statement.error());
    if (auto bound = statement->bind_text(1, kEvaluatorApiKeySetting); !bound) {
        return make_error(bound.error());
    }
    auto values = read_rows(*statement, [](const Statement& row) {
        // A NULL value reads as "" and is checked like any other text.
        return read_text_column(row, "secret").value_or(std::string());
    });
    if (!values) return make_error(values.error());
    std::size_t unopened = 0;
    for (const auto& value : *values) {
        // A value counts when opens_secret rejects it.
        if (!opens_secret(secrets_.get(), value)) ++unopened;
    }
    return unopened;
}

}  // namespace quillark
