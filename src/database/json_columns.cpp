/*
 * Reads the JSON text of a prompt column into a list or a map of strings with a cursor of its own
 * rather than a general JSON parser. A Cursor walks one string_view by a byte offset. take and
 * at_end skip JSON blanks before they look. string decodes one quoted string: it copies plain
 * ASCII runs whole, checks raw UTF-8 through json::utf8_sequence_length and turns escapes into
 * UTF-8 bytes. parse_string_list and parse_string_map drive a cursor token by token and return
 * nullopt at the first byte that breaks their shape, including any text after the closing bracket.
 */
#include "database/json_columns.hpp"

#include <cstdint>

#include "json/utf8.hpp"

namespace quillark {
namespace {

// Holds only a view, so the text must outlive the cursor. pos_ only moves forward; after a false
// return it is left where the failure was found, and the parsers here give up at once rather than
// reuse it.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}

    // Skips only the four JSON blank bytes; a form feed or any other byte ends the skip, and the
    // next take then fails on it.
    void skip_blanks() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }
    // Consumes the byte only when it matches, so a failed take leaves the cursor on the same token
    // and the caller can try another, as the parsers do with ',' and then the closing bracket.
    bool take(char wanted) {
        skip_blanks();
        if (pos_ < text_.size() && text_[pos_] == wanted) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool at_end() {
        skip_blanks();
        return pos_ == text_.size();
    }

    // A JSON string with its quotes; false on anything a JSON parser would refuse.
    bool string(std::string& out) {
        if (!take('"')) return false;
        out.clear();
        for (;;) {
            // Copies the longest run of bytes that need no check in one append instead of byte by
            // byte; the run stops at a quote, a backslash, a control byte or any non-ASCII byte.
            std::size_t run = pos_;
            while (pos_ < text_.size()) {
                auto c = static_cast<unsigned char>(text_[pos_]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++pos_;
            }
            out.append(text_.substr(run, pos_ - run));
            // Text that ends before the closing quote, such as "abc with no final quote, is
            // refused.
            if (pos_ >= text_.size()) return false;
            auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            // A raw control byte such as a real tab inside the quotes is refused; it is allowed
            // only as an escape like \t.
            if (c < 0x20) return false;
            if (c >= 0x80) {
                // A length of 0 marks a malformed sequence at pos_; otherwise the whole sequence
                // is copied unchanged and scanning resumes after it.
                std::size_t length = json::utf8_sequence_length(text_, pos_);
                if (length == 0) return false;
                out.append(text_.substr(pos_, length));
                pos_ += length;
                continue;
            }
            // Only a backslash can be left here; escape consumes it and the escape after it.
            if (!escape(out)) return false;
        }
    }

  private:
    // Reads exactly four hex digits of either case, most significant first: "00e9" gives 0xE9.
    // Refuses when fewer than four bytes remain. pos_ moves past each digit read even on failure,
    // but by then the whole parse is already lost.
    bool hex4(std::uint32_t& value) {
        if (pos_ + 4 > text_.size()) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[pos_++];
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    // Encodes a code point as 1 to 4 UTF-8 bytes. For example 0xE9 (at least 0x80, below 0x800)
    // becomes 0xC3 0xA9. escape passes no lone surrogate, and a pair yields at most 0x10FFFF.
    static void append_code_point(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // At a backslash.
    bool escape(std::string& out) {
        // Steps over the backslash; a backslash as the text's last byte is refused.
        ++pos_;
        if (pos_ >= text_.size()) return false;
        char c = text_[pos_++];
        switch (c) {
            case '"':
                out += '"';
                return true;
            case '\\':
                out += '\\';
                return true;
            case '/':
                out += '/';
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                // Any other escaped byte, such as \x or \', is refused, as JSON refuses it.
                return false;
        }
        std::uint32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low half with no high half
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (pos_ + 2 > text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                return false;
            }
            pos_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_code_point(out, cp);
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

// "[]" gives an empty list. Elements must be strings, so a number or a nested array gives nullopt.
// A trailing comma as in ["a",] fails too, because a string must follow every comma.
std::optional<std::vector<std::string>> parse_string_list(std::string_view text) {
    Cursor cursor(text);
    if (!cursor.take('[')) return std::nullopt;
    std::vector<std::string> list;
    if (!cursor.take(']')) {
        for (;;) {
            std::string element;
            if (!cursor.string(element)) return std::nullopt;
            list.push_back(std::move(element));
            if (cursor.take(',')) continue;
            if (cursor.take(']')) break;
            return std::nullopt;
        }
    }
    // Only blanks may follow the closing bracket; "[] x" is refused.
    if (!cursor.at_end()) return std::nullopt;
    return list;
}

// Same walk as parse_string_list, over key:value pairs. "{}" gives an empty map, and a non-string
// value such as {"a":1} gives nullopt.
std::optional<StringMap> parse_string_map(std::string_view text) {
    Cursor cursor(text);
    if (!cursor.take('{')) return std::nullopt;
    StringMap map;
    if (!cursor.take('}')) {
        for (;;) {
            std::string key, value;
            if (!cursor.string(key) || !cursor.take(':') || !cursor.string(value)) {
                return std::nullopt;
            }
            map.insert_or_assign(std::move(key), std::move(value));  // the last of a key wins
            if (cursor.take(',')) continue;
            if (cursor.take('}')) break;
            return std::nullopt;
        }
    }
    if (!cursor.at_end()) return std::nullopt;
    return map;
}

}  // namespace quillark
