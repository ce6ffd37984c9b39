#pragma once
// The program's one connection to prompts.db and every operation over it. Each operation is
// synchronous, takes its statements from the connection's cache (compiled on first use), binds
// every value by position and returns its value or SQLite's own error text; once SQLite has
// reported the file damaged, every write fails with a text that names it (statement.hpp). The
// caller serialises use (SharedDatabase's mutex).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "database/records.hpp"

struct sqlite3;

namespace quillark {

class SecretBox;
class StatementCache;

struct DataVersion {
    std::int64_t others = 0;  // PRAGMA data_version: commits of other connections
    std::uint32_t any = 0;    // the pager's counter: commits of this connection or another
    bool operator==(const DataVersion&) const = default;
};

class Database {
  public:
    // Opens or creates the file (0600), switches foreign keys on, and, when the file is empty or
    // the store's own, adds what is missing of the schema, its migrations and the default
    // categories and settings, in one transaction; a file that holds all of them is not written
    // at all. Before it writes, it checks the whole file (file_check.hpp): a damaged file is
    // refused, unchanged, as is another program's file, each with a text that names it. Secrets
    // are protected with `secrets`, which start-up creates over the user's key file.
    static Result<Database> open(const std::filesystem::path& file,
                                 std::shared_ptr<const SecretBox> secrets);

    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Prompt queries.
    Result<std::optional<Prompt>> get_prompt(std::int64_t id);
    Result<std::vector<Prompt>> get_prompts();
    Result<std::vector<Prompt>> get_prompts_by_category(std::int64_t category_id);
    Result<std::vector<Prompt>> search_prompts(std::string_view query);
    Result<std::vector<Prompt>> get_prompts_by_tag(std::string_view tag);
    Result<std::vector<Prompt>> get_latest_prompts();
    Result<std::vector<std::string>> get_all_tags();
    // The JSON text of search_prompts' and get_latest_prompts' lists, the very bytes write_json
    // gives for them, written from the rows without building the records: the page's answers.
    Result<std::string> search_prompts_json(std::string_view query);
    Result<std::string> get_latest_prompts_json();

    // Prompt writes and versions.
    Result<std::int64_t> create_prompt(const Prompt& prompt);
    Result<std::int64_t> create_prompt_version(const Prompt& prompt);
    Result<std::int32_t> get_latest_version(std::int64_t origin);
    Result<std::vector<Prompt>> get_prompt_versions(std::int64_t origin);
    Result<void> update_prompt(std::int64_t id, const Prompt& prompt);
    Result<void> update_prompt_score(std::int64_t id, double score);
    Result<void> delete_prompt(std::int64_t id);

    // Categories (categories.cpp).
    Result<std::vector<Category>> get_categories();
    Result<std::int64_t> create_category(const Category& category);

    // Model backends (model_backends.cpp).
    Result<std::optional<ModelBackend>> get_model_backend(std::int64_t id);
    Result<std::vector<ModelBackend>> get_model_backends();
    Result<std::vector<ModelBackend>> search_model_backends(std::string_view query);
    Result<std::int64_t> create_model_backend(const ModelBackend& backend);
    Result<void> update_model_backend(std::int64_t id, const ModelBackend& backend);
    Result<void> delete_model_backend(std::int64_t id);

    // Settings (settings.cpp).
    Result<std::optional<Setting>> get_setting(std::string_view key);
    Result<std::vector<Setting>> get_settings();
    Result<void> update_setting(std::string_view key, std::string_view value);
    Result<void> batch_update_settings(const std::vector<SettingPair>& pairs);

    // How many stored keys (backends' and the evaluator's) are sealed values that no usable key
    // opens: start-up's sign that a key file is missing, unusable or replaced (secret_columns.cpp).
    Result<std::size_t> count_unopened_secrets();

    // A value that changes whenever the file's contents may have changed since it was last
    // read, by this connection or any other (another process included): an answer read while
    // the value was V still holds while it is V. Costs one read transaction (data_version.cpp).
    Result<DataVersion> data_version();

    // Whether open() checked the whole file before writing what was missing, and found it sound:
    // then this run need not check it again.
    bool checked_at_open() const { return checked_at_open_; }

    // Takes no more writes, exactly as when a statement finds the file damaged (statement.hpp):
    // for a damage that a check of the whole file found.
    void mark_damaged();

    // The raw connection, for the store's own helpers, tests and benchmarks.
    sqlite3* native_handle() const { return db_; }

  private:
    Database(sqlite3* db, std::shared_ptr<const SecretBox> secrets);

    sqlite3* db_ = nullptr;
    std::shared_ptr<const SecretBox> secrets_;
    // Behind a pointer so that its address, which every cached statement keeps, survives moves.
    std::unique_ptr<StatementCache> statements_;
    bool checked_at_open_ = false;
};

}  // namespace quillark
