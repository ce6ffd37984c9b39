/*
 * Writes JSON compactly by appending to a caller's string. append_value walks a value depth first
 * with its own stack of open containers and hands each leaf to append_scalar, which sends numbers
 * to append_integer or append_double and strings to append_string. Strings go through
 * append_string_as: it copies runs of bytes that need no change, escapes quote, backslash and
 * control bytes, and either replaces ill-formed UTF-8 with U+FFFD or, in the strict form, undoes
 * its output and fails. append_double takes the shortest scientific digits from std::to_chars and
 * places the decimal point itself.
 */
#include "json/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "json/utf8.hpp"

namespace quillark::json {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void append_escape(std::string& out, unsigned char byte) {
    switch (byte) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\r':
            out += "\\r";
            return;
        default:
            out += "\\u00";
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0x0F];
    }
}

// True when none of the eight bytes needs escaping or UTF-8 checking: each byte is at least
// 0x20, below 0x80, and neither '"' nor '\\'. Classic SWAR byte tests.
bool is_plain_ascii_word(const char* bytes) {
    std::uint64_t w;
    // memcpy reads the eight bytes at any alignment. Each test sets a byte's high bit on a match;
    // a borrow can only add false flags above a real match, so testing the combined word against
    // zero is exact.
    std::memcpy(&w, bytes, 8);
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    auto has_zero = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
    std::uint64_t below_space = (w - ones * 0x20) & ~w & highs;
    std::uint64_t quote = has_zero(w ^ (ones * '"'));
    std::uint64_t backslash = has_zero(w ^ (ones * '\\'));
    return ((w & highs) | below_space | quote | backslash) == 0;
}

// Everything but arrays and objects.
template <class Json>
void append_scalar(std::string& out, const Json& value) {
    // append_value never passes an array or object here; those cases only complete the switch and
    // write null.
    switch (value.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
        case nlohmann::json::value_t::array:
        case nlohmann::json::value_t::object:
            out += "null";
            return;
        case nlohmann::json::value_t::boolean:
            out += value.template get<bool>() ? "true" : "false";
            return;
        case nlohmann::json::value_t::number_integer:
            append_integer(out, value.template get<std::int64_t>());
            return;
        case nlohmann::json::value_t::number_unsigned:
            append_integer(out, value.template get<std::uint64_t>());
            return;
        case nlohmann::json::value_t::number_float:
            append_double(out, value.template get<double>());
            return;
        case nlohmann::json::value_t::string:
            append_string(out, value.template get_ref<const std::string&>());
            return;
        case nlohmann::json::value_t::binary: {
            // Never produced by our parsers; written as its bytes so the output stays JSON.
            out += '[';
            bool first = true;
            for (std::uint8_t byte : value.get_binary()) {
                if (!first) out += ',';
                first = false;
                append_integer(out, static_cast<unsigned>(byte));
            }
            out += ']';
            return;
        }
    }
}

// Depth first with an explicit stack of open containers rather than one call per level: a value
// built in memory can be nested deeper than any thread's stack would allow.
template <class Json>
void append_value(std::string& out, const Json& root) {
    // One open array or object: the next child to write, and whether that child still needs a
    // comma before it.
    struct Open {
        const Json* container;
        typename Json::const_iterator next;
        bool first;
    };
    std::vector<Open> open;
    const Json* value = &root;
    // Each outer pass writes one value. The inner loop then closes every finished container and
    // picks the next child; value stays null, ending the walk, once the root is done.
    while (value) {
        if (value->is_array() || value->is_object()) {
            out += value->is_array() ? '[' : '{';
            // The entry is pushed before any child is read, so an empty container is closed at
            // once by the inner loop: [] writes '[' and then ']'.
            open.push_back(Open{value, value->cbegin(), true});
        } else {
            append_scalar(out, *value);
        }
        value = nullptr;
        while (!open.empty()) {
            Open& top = open.back();
            if (top.next == top.container->cend()) {
                out += top.container->is_array() ? ']' : '}';
                open.pop_back();
                continue;
            }
            if (!top.first) out += ',';
            top.first = false;
            if (top.container->is_object()) {
                // Keys go through append_string as well, so a key with ill-formed UTF-8 is written
                // with U+FFFD instead of breaking the output.
                append_string(out, top.next.key());
                out += ':';
            }
            value = &*top.next;
            // The iterator moves on before the child is written, so when this entry is back on top
            // it resumes at its following child.
            ++top.next;
            break;
        }
    }
}

}  // namespace

namespace {

// append_string's loop. Strict: ill-formed UTF-8 stops the writing and yields false, with `out`
// left as it was; otherwise it is replaced by U+FFFD.
template <bool kStrict>
bool append_string_as(std::string& out, std::string_view text) {
    // start lets the strict form cut the string back to where this call began, leaving earlier
    // contents of out as they were.
    const std::size_t start = out.size();
    // Two extra bytes for the quotes; escapes and replacements may still grow it.
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    // Bytes that go out unchanged are copied in runs.
    std::size_t run = 0;
    std::size_t pos = 0;
    auto flush = [&] { out.append(text.substr(run, pos - run)); };
    while (pos < text.size()) {
        // Eight plain ASCII bytes at a time (no control, quote, backslash or high byte).
        while (pos + 8 <= text.size() && is_plain_ascii_word(text.data() + pos)) pos += 8;
        if (pos >= text.size()) break;
        auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            if (byte >= 0x20 && byte != '"' && byte != '\\') {
                ++pos;
                continue;
            }
            flush();
            append_escape(out, byte);
            // run moves past the escaped byte, so flush never copies it as well.
            run = ++pos;
            continue;
        }
        std::size_t length = utf8_sequence_length(text, pos);
        // A well-formed multibyte sequence stays in the run and is copied unchanged.
        if (length > 0) {
            pos += length;
            continue;
        }
        if constexpr (kStrict) {
            // Drops the opening quote and every byte flushed so far.
            out.resize(start);
            return false;
        } else {
            flush();
            out += kReplacementCharacter;
            // One U+FFFD covers the longest prefix that could still have begun a sequence.
            // "\xE2\x82" followed by 'A' gives one U+FFFD and then 'A'.
            pos += utf8_invalid_length(text, pos);
            run = pos;
        }
    }
    flush();
    out += '"';
    return true;
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
    append_string_as<false>(out, text);
}

bool append_utf8_string(std::string& out, std::string_view text) {
    return append_string_as<true>(out, text);
}

void append_double(std::string& out, double value) {
    // JSON has no NaN or infinity, so these become null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (value == 0.0) {
        // Keeps the sign of negative zero: it is written as "-0.0".
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    // The shortest digits that read back as the same double, in scientific form
    // ("-1.2345e+20"); the layout below is ours.
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)ec;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    std::size_t e_pos = text.find('e');
    std::string digits;
    // digits holds the significant digits without the point: "1.2345e+20" gives "12345" and an
    // exponent of 20.
    for (char c : text.substr(0, e_pos)) {
        if (c != '.') digits += c;
    }
    int exponent_of_first = 0;
    std::string_view exponent_text = text.substr(e_pos + 1);
    if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(),
                    exponent_of_first);

    // value = digits * 10^e, k = n + e
    const int n = static_cast<int>(digits.size());
    // k is the number of digits before the decimal point: for 1.2345e+20, n is 5, k is 21 and e is
    // 16.
    const int k = exponent_of_first + 1;
    const int e = k - n;
    // A whole number with up to 16 digits is written out in full: 1.2e+3 gives digits "12", k = 4
    // and e = 2, so "1200.0".
    if (e >= 0 && k <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(e), '0');
        out += ".0";
    } else if (k > 0 && k <= 16) {
        out.append(digits, 0, static_cast<std::size_t>(k));
        out += '.';
        out.append(digits, static_cast<std::size_t>(k));
    } else if (k > -5 && k <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-k), '0');
        out += digits;
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        append_integer(out, k - 1);
    }
}

// Both value types share append_value; keys come out in each type's own iteration order.
void append_compact(std::string& out, const nlohmann::json& value) {
    append_value(out, value);
}

void append_compact(std::string& out, const nlohmann::ordered_json& value) {
    append_value(out, value);
}

std::string write_compact(const nlohmann::json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

std::string write_compact(const nlohmann::ordered_json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

}  // namespace quillark::json

namespace quillark {

// Keys are escaped like values, so any map text gives valid JSON, unlike ObjectWriter names, which
// are written as they are.
void write_json(std::string& out, const std::map<std::string, std::string>& map) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!first) out += ',';
        first = false;
        json::append_string(out, key);
        out += ':';
        json::append_string(out, value);
    }
    out += '}';
}

}  // namespace quillark
