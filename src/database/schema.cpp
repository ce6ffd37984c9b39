#include "database/schema.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "database/known_settings.hpp"
#include "database/statement.hpp"

namespace quillark {
namespace {

// CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so columns added since then are
// not supplied here; migrate_schema adds them. The UNIQUE constraints on categories.name and
// settings.key are what make the seeding inserts skip rows already present.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT UNIQUE NOT NULL,
    color TEXT DEFAULT '#3B82F6',
    ord INTEGER DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS prompts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    description TEXT,
    content TEXT NOT NULL,
    category INTEGER,
    tags TEXT, -- JSON数组格式
    variables TEXT, -- JSON对象格式
    default_values TEXT, -- JSON对象格式
    score REAL, -- 评估分数
    version INTEGER DEFAULT 1,
    origin INTEGER NOT NULL DEFAULT 0,
    timeout INTEGER,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS settings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    key TEXT UNIQUE NOT NULL,
    value TEXT NOT NULL,
    description TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS model_backends (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    provider TEXT NOT NULL,
    category INTEGER,
    base_url TEXT NOT NULL,
    api_key TEXT NOT NULL,
    model TEXT NOT NULL,
    api_type TEXT DEFAULT 'openai',
    max_tokens INTEGER,
    temperature REAL DEFAULT 0.7,
    timeout INTEGER DEFAULT 30,
    is_active BOOLEAN DEFAULT 1,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (category) REFERENCES categories (id)
);
CREATE INDEX IF NOT EXISTS idx_prompts_category ON prompts (category);
CREATE INDEX IF NOT EXISTS idx_prompts_name ON prompts (name);
CREATE INDEX IF NOT EXISTS idx_model_backends_category ON model_backends (category);
CREATE INDEX IF NOT EXISTS idx_model_backends_provider ON model_backends (provider);
CREATE INDEX IF NOT EXISTS idx_model_backends_active ON model_backends (is_active);
)sql";

// Serves the grouping of the latest-versions list and the version reads of one family, which
// would otherwise scan the whole table.
constexpr const char* kVersionIndex =
    "CREATE INDEX IF NOT EXISTS idx_prompts_origin_version ON prompts (origin, version);";

// name is the JSON text of per-language names and goes into categories.name as it stands. The
// whole text is what the UNIQUE constraint and the IN query compare.
struct DefaultCategory {
    const char* name;
    const char* color;
    int ord;
};

// default_rows_present binds these names to exactly four placeholders (?1..?4). Adding or removing
// an entry means changing that query too, or the count can never match.
constexpr DefaultCategory kDefaultCategories[] = {
    {R"({"zh":"文本生成","en":"Text Generation","ja":"テキスト生成","de":"Textgenerierung","es":"Generación de Texto"})",
     "#3B82F6", 1},
    {R"({"zh":"数据生成","en":"Data Generation","ja":"データ生成","de":"Datengenerierung","es":"Generación de Datos"})",
     "#F59E0B", 2},
    {R"({"zh":"图片/视频生成","en":"Image/Video Generation","ja":"画像/動画生成","de":"Bild/Videogenerierung","es":"Generación de Imagen/Video"})",
     "#8B5CF6", 3},
    {R"({"zh":"音频生成","en":"Audio Generation","ja":"音声生成","de":"Audiogenerierung","es":"Generación de Audio"})",
     "#10B981", 4},
};

// Stored as the default value of evaluator_system_prompt. It asks for a JSON reply with a score
// per criterion and an overall score.
constexpr const char* kEvaluatorSystemPrompt =
    "你是一个专业提示词工程师。请评估以下提示词的质量：\n"
    "\n"
    "评估标准：\n"
    "1. 清晰度 - 指令是否明确易懂\n"
    "2. 完整性 - 是否包含必要的上下文信息\n"
    "3. 可执行性 - 是否能产生预期的输出\n"
    "4. 效率性 - 是否能以最少步骤完成任务\n"
    "\n"
    "请为每个标准评分1-10分，并给出总体评分(1-10分)。\n"
    "\n"
    "返回格式：\n"
    "{\n"
    "    \"clarity\": 8,\n"
    "    \"completeness\": 7, \n"
    "    \"executability\": 9,\n"
    "    \"efficiency\": 8,\n"
    "    \"overall\": 8,\n"
    "    \"feedback\": \"具体改进建议\"\n"
    "}";

// value is an owned string because the port default is built at run time with std::to_string. key
// and description refer to literals or constants that outlive the list.
struct DefaultSetting {
    std::string_view key;
    std::string value;
    std::string_view description;
};

// Built on each call rather than as a constant, for the same run-time port text. seed_defaults and
// default_rows_present both call it, so they always see the same eight keys in the same order.
std::vector<DefaultSetting> default_settings() {
    return {
        {"evaluator_model", "gpt-3.5-turbo", "默认评估模型名称"},
        {"evaluator_base_url", "https://api.openai.com/v1", "默认评估模型API地址"},
        {kEvaluatorApiKeySetting, "", "默认评估模型API密钥"},
        {"evaluator_system_prompt", kEvaluatorSystemPrompt, "默认系统提示词"},
        {"evaluator_timeout", "30", "评估超时时间（秒）"},
        {kLocalServerPortSetting, std::to_string(kDefaultLocalServerPort), "本地HTTP服务器端口"},
        {kLocalServerAutoStartSetting, "false", "是否自动启动本地HTTP服务器"},
        {kLocalServerEnabledSetting, "false", "本地HTTP服务器是否启用"},
    };
}

Result<bool> has_column(sqlite3* db, const char* table, const char* column) {
    auto statement = Statement::prepare(db, "SELECT name FROM pragma_table_info(?1)");
    if (!statement) return make_error(statement.error());
    if (auto bound = statement->bind_text(1, table); !bound) return make_error(bound.error());
    for (;;) {
        auto row = statement->step();
        if (!row) return make_error(row.error());
        if (!*row) return false;
        const auto* name =
            reinterpret_cast<const char*>(sqlite3_column_text(statement->handle(), 0));
        // A NULL name is skipped rather than compared.
        if (name && sqlite3_stricmp(name, column) == 0) return true;
    }
}

// Checking first keeps the migration repeatable on every open, since ALTER TABLE ADD COLUMN fails
// on a column that already exists.
Result<void> add_column_if_missing(sqlite3* db, const char* table, const char* column,
                                   const char* alter) {
    auto present = has_column(db, table, column);
    if (!present) return make_error(present.error());
    if (*present) return {};
    return execute_sql(db, alter);
}

Result<void> insert_category(sqlite3* db, const DefaultCategory& category) {
    auto statement = Statement::prepare(
        db, "INSERT OR IGNORE INTO categories (name, color, ord) VALUES (?1, ?2, ?3)");
    if (!statement) return make_error(statement.error());
    // A failed bind stops before execute, so no row is inserted.
    if (auto r = statement->bind_text(1, category.name); !r) return r;
    if (auto r = statement->bind_text(2, category.color); !r) return r;
    if (auto r = statement->bind_int64(3, std::int64_t{category.ord}); !r) return r;
    // On a name already present the insert is ignored, so a user's colour or order for that
    // category is kept.
    return statement->execute();
}

Result<void> insert_setting(sqlite3* db, const DefaultSetting& setting) {
    auto statement = Statement::prepare(
        db, "INSERT OR IGNORE INTO settings (key, value, description) VALUES (?1, ?2, ?3)");
    if (!statement) return make_error(statement.error());
    if (auto r = statement->bind_text(1, setting.key); !r) return r;
    if (auto r = statement->bind_text(2, std::string_view(setting.value)); !r) return r;
    if (auto r = statement->bind_text(3, setting.description); !r) return r;
    // As with categories, a key already present keeps its stored value, even when it differs from
    // the default.
    return statement->execute();
}

// The four tables and their indexes, each created only when missing.
Result<void> create_schema(sqlite3* db) {
    if (auto r = execute_sql(db, kSchema); !r) return r;
    // Run after the schema script, because the index needs the prompts table and its origin and
    // version columns.
    return execute_sql(db, kVersionIndex);
}

// Each column is added only when table_info shows it missing; a failed ALTER is an error.
Result<void> migrate_schema(sqlite3* db) {
    // ADD COLUMN with DEFAULT 0 gives rows that already exist an ord of 0. If this step fails, the
    // score step is not tried.
    if (auto r = add_column_if_missing(db, "categories", "ord",
                                       "ALTER TABLE categories ADD COLUMN ord INTEGER DEFAULT 0;");
        !r) {
        return r;
    }
    return add_column_if_missing(db, "prompts", "score",
                                 "ALTER TABLE prompts ADD COLUMN score REAL;");
}

// The default categories and settings, added only where no row has that name or key.
Result<void> seed_defaults(sqlite3* db) {
    // Categories go in first, then settings. The first failure returns, and rows inserted before
    // it remain.
    for (const auto& category : kDefaultCategories) {
        if (auto r = insert_category(db, category); !r) return r;
    }
    for (const auto& setting : default_settings()) {
        if (auto r = insert_setting(db, setting); !r) return r;
    }
    return {};
}

// Whether the count that `sql` gives, with `texts` bound to ?1, ?2, ..., is the number of texts.
Result<bool> all_rows_present(sqlite3* db, const char* sql, const std::vector<std::string>& texts) {
    // The number of texts must equal the number of placeholders in sql, since each text i is bound
    // to ?(i+1).
    auto statement = Statement::prepare(db, sql);
    if (!statement) return make_error(statement.error());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (auto r = statement->bind_text(static_cast<int>(i) + 1, texts[i]); !r) {
            return make_error(r.error());
        }
    }
    // count(*) gives one row. For example, 3 of 4 defaults present gives 3 != 4, so the result is
    // false.
    auto row = statement->step();
    if (!row) return make_error(row.error());
    // The name and the key are unique, so the count is the number of defaults present.
    return *row &&
           sqlite3_column_int64(statement->handle(), 0) == static_cast<sqlite3_int64>(texts.size());
}

}  // namespace

// Migration has to run before seeding, because insert_category writes ord, which an older
// categories table gains only in migrate_schema.
Result<void> complete_schema(sqlite3* db) {
    if (auto r = create_schema(db); !r) return r;
    if (auto r = migrate_schema(db); !r) return r;
    return seed_defaults(db);
}

// Categories are checked first. On an error or a missing category that result is returned at once,
// so settings are counted only when all four categories exist.
Result<bool> default_rows_present(sqlite3* db) {
    std::vector<std::string> names;
    // The names are collected in array order, matching ?1..?4 of the query below.
    for (const auto& category : kDefaultCategories) names.emplace_back(category.name);
    auto categories = all_rows_present(
        db, "SELECT count(*) FROM categories WHERE name IN (?1, ?2, ?3, ?4)", names);
    if (!categories || !*categories) return categories;

    std::vector<std::string> keys;
    // The eight keys are bound in list order to ?1..?8. A change in default_settings' length needs
    // a matching change in this placeholder list.
    for (const auto& setting : default_settings()) keys.emplace_back(setting.key);
    return all_rows_present(
        db, "SELECT count(*) FROM settings WHERE key IN (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)", keys);
}

}  // namespace quillark
