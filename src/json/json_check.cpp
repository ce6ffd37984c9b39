/*
 * Checks that a text is exactly one JSON value without building a tree. One Checker walks the
 * bytes with a single cursor, and run keeps a stack of open brackets instead of recursing, so
 * nesting depth costs only that vector's memory. Values are read by scalar, string and number, and
 * member_name reads an object key with its colon. Strings skip eight plain bytes at a time through
 * plain_word.
 */
#include "json/json_check.hpp"

#include <locale.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "json/utf8.hpp"

namespace quillark::json {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True when none of the eight bytes ends or escapes a string or needs a UTF-8 check.
bool plain_word(const char* bytes) {
    // A per-byte bit test: has_zero is nonzero when some byte is zero, so XOR with a repeated
    // quote or backslash finds those bytes; below_space flags bytes under 0x20, and the high bits
    // flag bytes of 0x80 or more.
    std::uint64_t w;
    std::memcpy(&w, bytes, 8);
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    auto has_zero = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
    std::uint64_t below_space = (w - ones * 0x20) & ~w & highs;
    return ((w & highs) | below_space | has_zero(w ^ (ones * '"')) |
            has_zero(w ^ (ones * '\\'))) == 0;
}

class Checker {
  public:
    explicit Checker(std::string_view text) : text_(text) {}

    bool run() {
        std::vector<char> open;  // '[' or '{' of each container around the current point
        skip_blanks();
        // Each pass of the outer loop reads one value; the inner loop then takes closing brackets
        // and commas.
        for (;;) {
            // A value starts here.
            if (at_end()) return false;
            char c = text_[pos_];
            if (c == '[' || c == '{') {
                ++pos_;
                skip_blanks();
                // An empty container is already a whole value and falls through to the after-value
                // loop; otherwise its first element or member comes next.
                if (!at_end() && text_[pos_] == (c == '[' ? ']' : '}')) {
                    ++pos_;
                } else {
                    open.push_back(c);
                    // In an object the key and colon come first, leaving the cursor at the
                    // member's value.
                    if (c == '{' && !member_name()) return false;
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // After a value: close containers or go on to the next element.
            for (;;) {
                skip_blanks();
                // With no container open, only blanks may follow, so "1 2" fails here.
                if (open.empty()) return at_end();
                if (at_end()) return false;
                char next = text_[pos_++];
                if (next == ',') {
                    skip_blanks();
                    // After a comma an object needs another key; "[1,]" fails because the next
                    // pass finds ']' where a value must start.
                    if (open.back() == '{' && !member_name()) return false;
                    break;
                }
                // Only the bracket that matches the innermost open container closes it, so "[1}"
                // is refused.
                if (next != (open.back() == '[' ? ']' : '}')) return false;
                open.pop_back();
            }
        }
    }

  private:
    bool at_end() const { return pos_ >= text_.size(); }

    void skip_blanks() {
        while (!at_end() && is_blank(text_[pos_])) ++pos_;
    }

    // A name, blanks and the colon; the member's value follows.
    bool member_name() {
        if (!string()) return false;
        skip_blanks();
        if (at_end() || text_[pos_] != ':') return false;
        ++pos_;
        skip_blanks();
        return true;
    }

    bool scalar() {
        char c = text_[pos_];
        if (c == '"') return string();
        if (c == '-' || is_digit(c)) return number();
        for (std::string_view word : {std::string_view("true"), std::string_view("false"),
                                      std::string_view("null")}) {
            // substr yields a shorter view near the end, so "tru" as the last bytes fails the
            // comparison.
            if (text_.substr(pos_, word.size()) == word) {
                pos_ += word.size();
                return true;
            }
        }
        return false;
    }

    bool string() {
        if (at_end() || text_[pos_] != '"') return false;
        ++pos_;
        for (;;) {
            while (pos_ + 8 <= text_.size() && plain_word(text_.data() + pos_)) pos_ += 8;
            if (at_end()) return false;
            auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            // Raw control bytes may not stand inside a JSON string; only their escaped form is
            // accepted.
            if (c < 0x20) return false;
            if (c == '\\') {
                if (!escape()) return false;
                continue;
            }
            if (c >= 0x80) {
                std::size_t length = utf8_sequence_length(text_, pos_);
                if (length == 0) return false;
                pos_ += length;
                continue;
            }
            ++pos_;
        }
    }

    // \uXXXX's value, at the 'u'.
    bool hex4(std::uint32_t& value) {
        // Needs the 'u' and four hex digits, five bytes from pos_.
        if (pos_ + 5 > text_.size()) return false;
        value = 0;
        for (std::size_t i = 1; i <= 4; ++i) {
            char h = text_[pos_ + i];
            if (!is_hex(h)) return false;
            value = value * 16 + static_cast<std::uint32_t>(
                                     is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        pos_ += 5;
        return true;
    }

    // At the backslash.
    bool escape() {
        ++pos_;
        if (at_end()) return false;
        char c = text_[pos_];
        // The '\0' test is needed because strchr also finds the terminating null of its string,
        // which would accept a backslash followed by a zero byte.
        if (std::strchr("\"\\/bfnrt", c) != nullptr && c != '\0') {
            ++pos_;
            return true;
        }
        std::uint32_t unit = 0;
        if (c != 'u' || !hex4(unit)) return false;
        // A lone low half is refused, a unit outside the surrogate range is complete, and a high
        // half from D800 to DBFF needs a following low half.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low half alone
        if (unit < 0xD800 || unit > 0xDBFF) return true;
        // A high half must be followed by its low half.
        if (pos_ + 1 >= text_.size() || text_[pos_] != '\\') return false;
        ++pos_;
        std::uint32_t low = 0;
        if (text_[pos_] != 'u' || !hex4(low)) return false;
        return low >= 0xDC00 && low <= 0xDFFF;
    }

    bool digits() {
        std::size_t start = pos_;
        while (!at_end() && is_digit(text_[pos_])) ++pos_;
        return pos_ > start;
    }

    bool number() {
        const std::size_t start = pos_;
        // Optional minus, then a lone 0 or a digit run: "012" stops after the 0 and run then
        // refuses the leftover 12.
        if (text_[pos_] == '-') ++pos_;
        if (at_end()) return false;
        if (text_[pos_] == '0') {
            ++pos_;
        } else if (!digits()) {
            return false;
        }
        bool integer = true;
        if (!at_end() && text_[pos_] == '.') {
            ++pos_;
            integer = false;
            if (!digits()) return false;
        }
        if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            integer = false;
            if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (!digits()) return false;
        }
        // An integer of up to 18 digits fits 64 bits; anything else is read as a double, which
        // must be finite.
        if (integer && pos_ - start <= 18) return true;
        // Read in the C locale whatever the process's locale (a toolkit may have set one whose
        // decimal mark is a comma).
        static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
        // The length check counts the minus sign too. strtod_l needs a null-terminated string, so
        // the token is copied out of the view; 1e400 reads as infinity and fails.
        const std::string token(text_.substr(start, pos_ - start));
        return std::isfinite(strtod_l(token.c_str(), nullptr, c_locale));
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

bool is_json_text(std::string_view text) {
    return Checker(text).run();
}

}  // namespace quillark::json
