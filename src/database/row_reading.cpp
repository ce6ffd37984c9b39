#include "database/row_reading.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "database/prompt_sql.hpp"
#include "json/json_writer.hpp"
#include "json/utf8.hpp"

namespace quillark {
namespace {

int type_at(const Statement& row, int index) {
    return index < 0 ? SQLITE_NULL - 100 : sqlite3_column_type(row.handle(), index);
}

std::optional<std::int64_t> int64_at(const Statement& row, int index) {
    if (type_at(row, index) != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_column_int64(row.handle(), index);
}

std::optional<std::int32_t> int32_at(const Statement& row, int index) {
    auto value = int64_at(row, index);
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*value);
}

std::optional<double> double_at(const Statement& row, int index) {
    switch (type_at(row, index)) {
        case SQLITE_INTEGER:
            return static_cast<double>(sqlite3_column_int64(row.handle(), index));
        case SQLITE_FLOAT:
            return sqlite3_column_double(row.handle(), index);
        default:
            return std::nullopt;
    }
}

// The column's bytes, valid only until the row moves on.
std::optional<std::string_view> text_view_at(const Statement& row, int index) {
    if (type_at(row, index) != SQLITE_TEXT) return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(row.handle(), index));
    if (bytes == nullptr) return std::string_view();
    std::string_view text(bytes,
                          static_cast<std::size_t>(sqlite3_column_bytes(row.handle(), index)));
    if (!json::is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::optional<std::string> text_at(const Statement& row, int index) {
    auto view = text_view_at(row, index);
    if (!view) return std::nullopt;
    return std::string(*view);
}

std::optional<bool> bool_at(const Statement& row, int index) {
    auto value = int64_at(row, index);
    if (!value) return std::nullopt;
    return *value != 0;
}

// Where each field's column stands in a result; looked up once per statement, not per row, and
// in one pass over the columns.
struct PromptColumns {
    explicit PromptColumns(const Statement& s) {
        std::array<int, kPromptColumns.size()> at{};
        s.column_indexes(kPromptColumns, at);
        id = at[0];
        name = at[1];
        description = at[2];
        content = at[3];
        category = at[4];
        tags = at[5];
        variables = at[6];
        default_values = at[7];
        score = at[8];
        timeout = at[9];
        version = at[10];
        origin = at[11];
        created_at = at[12];
        updated_at = at[13];
    }

    int id, name, description, content, category, tags, variables, default_values, score, timeout,
        version, origin, created_at, updated_at;
};

Prompt prompt_at(const Statement& row, const PromptColumns& at) {
    Prompt prompt;
    prompt.id = int64_at(row, at.id).value_or(0);
    prompt.name = text_at(row, at.name).value_or("");
    prompt.description = text_at(row, at.description);
    prompt.content = text_at(row, at.content).value_or("");
    prompt.category = int64_at(row, at.category);
    // An unreadable column stands for the empty form; text that does not parse gives the
    // empty form too.
    prompt.tags = parse_string_list(text_view_at(row, at.tags).value_or("[]"))
                      .value_or(std::vector<std::string>{});
    prompt.variables =
        parse_string_map(text_view_at(row, at.variables).value_or("{}")).value_or(StringMap{});
    prompt.default_values =
        parse_string_map(text_view_at(row, at.default_values).value_or("{}")).value_or(StringMap{});
    prompt.score = double_at(row, at.score);
    prompt.timeout = int32_at(row, at.timeout);
    prompt.version = int32_at(row, at.version).value_or(1);
    prompt.origin = int64_at(row, at.origin);
    prompt.created_at = text_at(row, at.created_at);
    prompt.updated_at = text_at(row, at.updated_at);
    return prompt;
}

// --- Rows written straight as the JSON text of their records ---------------------------------
//
// The same bytes as prompt_at followed by the record's write_json, without building the record:
// each text goes from SQLite's buffer to the reply in one pass, and a JSON column already in the
// form its rewrite would give is copied as it stands.

// The body of a JSON string from just past its opening quote: true, with `pos` past the closing
// quote and `body` set, when it holds no backslash and no control byte (so, in text known to be
// UTF-8, the parsed string is these very bytes and writing it gives them back unchanged).
bool plain_string(std::string_view text, std::size_t& pos, std::string_view& body) {
    if (pos >= text.size() || text[pos] != '"') return false;
    const std::size_t start = ++pos;
    while (pos < text.size()) {
        auto c = static_cast<unsigned char>(text[pos]);
        if (c == '"') {
            body = text.substr(start, pos - start);
            ++pos;
            return true;
        }
        if (c == '\\' || c < 0x20) return false;
        ++pos;
    }
    return false;
}

// A `tags` column that is valid UTF-8 and written as ["a","b"] with plain strings and no blanks
// is its own rewrite.
bool copy_plain_list(std::string& out, std::string_view text) {
    if (text.size() < 2 || text[0] != '[') return false;
    std::size_t pos = 1;
    if (text[pos] != ']') {
        for (;;) {
            std::string_view element;
            if (!plain_string(text, pos, element)) return false;
            if (pos < text.size() && text[pos] == ',') {
                ++pos;
                continue;
            }
            break;
        }
    }
    if (pos + 1 != text.size() || text[pos] != ']') return false;
    out.append(text);
    return true;
}

// A `variables` or `default_values` column that is valid UTF-8 and written as {"k":"v",...} with
// plain strings and no blanks: the pairs sorted by key (bytes compared as unsigned, as the map
// does), the last of equal keys kept. When they already stand so, the text is copied whole.
bool write_plain_map(std::string& out, std::string_view text,
                     std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
    if (text.size() < 2 || text[0] != '{') return false;
    pairs.clear();
    std::size_t pos = 1;
    bool in_order = true;
    if (text[pos] != '}') {
        for (;;) {
            std::string_view key, value;
            if (!plain_string(text, pos, key)) return false;
            if (pos >= text.size() || text[pos] != ':') return false;
            ++pos;
            if (!plain_string(text, pos, value)) return false;
            if (!pairs.empty() && !(pairs.back().first < key)) in_order = false;
            pairs.emplace_back(key, value);
            if (pos < text.size() && text[pos] == ',') {
                ++pos;
                continue;
            }
            break;
        }
    }
    if (pos + 1 != text.size() || text[pos] != '}') return false;
    if (in_order) {
        out.append(text);
        return true;
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    out += '{';
    bool first = true;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i + 1 < pairs.size() && pairs[i + 1].first == pairs[i].first) continue;
        if (!first) out += ',';
        first = false;
        out += '"';
        out.append(pairs[i].first);
        out += "\":\"";
        out.append(pairs[i].second);
        out += '"';
    }
    out += '}';
    return true;
}

// The raw bytes of a TEXT column, whatever their encoding.
std::optional<std::string_view> raw_text_at(const Statement& row, int index) {
    if (type_at(row, index) != SQLITE_TEXT) return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(row.handle(), index));
    if (bytes == nullptr) return std::string_view();
    return std::string_view(bytes,
                            static_cast<std::size_t>(sqlite3_column_bytes(row.handle(), index)));
}

// A text field: the column's text when it is valid UTF-8, else `fallback` ("\"\"" or "null").
void write_text_field(std::string& out, const Statement& row, int index,
                      std::string_view fallback) {
    auto text = raw_text_at(row, index);
    if (!text || !json::append_utf8_string(out, *text)) out.append(fallback);
}

class PromptRowWriter {
  public:
    explicit PromptRowWriter(const Statement& statement) : at_(statement) {}

    void write(std::string& out, const Statement& row) {
        out += "{\"id\":";
        write_json(out, int64_at(row, at_.id).value_or(0));
        out += ",\"name\":";
        write_text_field(out, row, at_.name, "\"\"");
        out += ",\"description\":";
        write_text_field(out, row, at_.description, "null");
        out += ",\"content\":";
        write_text_field(out, row, at_.content, "\"\"");
        out += ",\"category\":";
        write_json(out, int64_at(row, at_.category));
        out += ",\"tags\":";
        write_tags(out, row);
        out += ",\"variables\":";
        write_map(out, row, at_.variables);
        out += ",\"default_values\":";
        write_map(out, row, at_.default_values);
        out += ",\"score\":";
        write_json(out, double_at(row, at_.score));
        out += ",\"timeout\":";
        write_json(out, int32_at(row, at_.timeout));
        out += ",\"version\":";
        write_json(out, int32_at(row, at_.version).value_or(1));
        out += ",\"origin\":";
        write_json(out, int64_at(row, at_.origin));
        out += ",\"created_at\":";
        write_text_field(out, row, at_.created_at, "null");
        out += ",\"updated_at\":";
        write_text_field(out, row, at_.updated_at, "null");
        out += '}';
    }

  private:
    // Anything but the plain forms goes through the record's own parse and write.
    void write_tags(std::string& out, const Statement& row) {
        auto text = text_view_at(row, at_.tags);
        if (text && copy_plain_list(out, *text)) return;
        write_json(out, parse_string_list(text.value_or("[]")).value_or(std::vector<std::string>{}));
    }

    void write_map(std::string& out, const Statement& row, int index) {
        auto text = text_view_at(row, index);
        if (text && write_plain_map(out, *text, pairs_)) return;
        write_json(out, parse_string_map(text.value_or("{}")).value_or(StringMap{}));
    }

    PromptColumns at_;
    std::vector<std::pair<std::string_view, std::string_view>> pairs_;
};

}  // namespace

std::optional<std::int64_t> read_int64_column(const Statement& row, std::string_view name) {
    return int64_at(row, row.column_index(name));
}

std::optional<std::int32_t> read_int32_column(const Statement& row, std::string_view name) {
    return int32_at(row, row.column_index(name));
}

std::optional<double> read_double_column(const Statement& row, std::string_view name) {
    return double_at(row, row.column_index(name));
}

std::optional<std::string> read_text_column(const Statement& row, std::string_view name) {
    return text_at(row, row.column_index(name));
}

std::optional<bool> read_bool_column(const Statement& row, std::string_view name) {
    return bool_at(row, row.column_index(name));
}

std::optional<std::int64_t> read_id_column(const Statement& row) {
    return read_int64_column(row, "id");
}

std::optional<bool> read_is_active_column(const Statement& row) {
    return read_bool_column(row, "is_active");
}

Prompt prompt_from_row(const Statement& row) {
    return prompt_at(row, PromptColumns(row));
}

Result<std::vector<Prompt>> read_prompt_rows(Statement& statement) {
    const PromptColumns columns(statement);
    return read_rows(statement, [&](const Statement& row) { return prompt_at(row, columns); });
}

Result<std::string> write_prompt_rows_json(Statement& statement) {
    PromptRowWriter writer(statement);
    std::string out;
    out += '[';
    bool first = true;
    for (;;) {
        auto row = statement.step();
        if (!row) return make_error(row.error());
        if (!*row) break;
        if (!first) out += ',';
        first = false;
        writer.write(out, statement);
    }
    out += ']';
    return out;
}

}  // namespace quillark
