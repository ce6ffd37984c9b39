/*
 * Checks the writer byte for byte: append_double's shortest-digit layout, append_string's escapes
 * and its replacement of invalid UTF-8, and write_compact and append_compact on whole values.
 * double_text and string_text wrap the two appenders, so each case compares one fresh string.
 */
#include "json/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quillark::json {
namespace {

std::string double_text(double value) {
    std::string out;
    append_double(out, value);
    return out;
}

std::string string_text(std::string_view value) {
    std::string out;
    append_string(out, value);
    return out;
}

struct DoubleCase {
    double value;
    const char* written;
};

// Integral values keep a trailing ".0", and NaN and both infinities become null. With n digits and
// exponent e, k = n + e, and these cases keep the fixed form up to k = 16. 1234567890123456.0 has
// n = 16 and e = 0, so k = 16 stays fixed. 1e16 has n = 1 and e = 16, so k = 17 takes the exponent
// form.
TEST(JsonWriterTest, DoublesAreLaidOutWithShortestDigits) {
    const double inf = std::numeric_limits<double>::infinity();
    const DoubleCase cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {8.0, "8.0"},
        {1.0, "1.0"},
        {-3.0, "-3.0"},
        {12.5, "12.5"},
        {7.5, "7.5"},
        {0.7, "0.7"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.001234, "0.001234"},
        {0.0001, "0.0001"},  // k = -3
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {100.0, "100.0"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.0, "1234567890123456.0"},
        {1e16, "1e16"},
        {1.2345e20, "1.2345e20"},
        {123456789012345680.0, "1.2345678901234568e17"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {-2.5e-10, "-2.5e-10"},
        {std::nan(""), "null"},
        {inf, "null"},
        {-inf, "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(double_text(c.value), c.written) << "value " << c.value;
    }
}

TEST(JsonWriterTest, FixedLayoutBoundaryIsFourLeadingZeros) {
    // k = n + e: 0.00001 has digits "1", e = -5, so k = -4 and -5 < k holds: fixed form.
    EXPECT_EQ(double_text(0.00001), "0.00001");
    // 0.000012 has digits "12" and e = -6, so k = -4 and the form is fixed. 0.000001 has k = 1 - 6
    // = -5, which fails -5 < k, so it takes the exponent form.
    EXPECT_EQ(double_text(0.000012), "0.000012");
    EXPECT_EQ(double_text(0.000001), "1e-6");
}

struct StringCase {
    std::string text;
    std::string written;
};

TEST(JsonWriterTest, StringsEscapeOnlyQuotesBackslashesAndControls) {
    const StringCase cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"a\"b", R"("a\"b")"},
        {"back\\slash", R"("back\\slash")"},
        {"/ slash stays", R"("/ slash stays")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\x1f", R"("\u001f")"},
        {"\x0b", R"("\u000b")"},
        {"\x7f", "\"\x7f\""},
        {"中文 é ü", "\"中文 é ü\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // outside the BMP, raw bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(string_text(c.text), c.written) << "text " << c.text;
    }
}

// Plain ASCII is scanned eight bytes at a time, so a byte that needs escaping must stop the scan
// wherever it lies in a word: its first or last byte, or between, at the run's start or end.
TEST(JsonWriterTest, LongPlainRunsStillEscapeEachByteThatNeedsIt) {
    // With the one byte put in, four whole words.
    const std::string plain = "The quick brown fox jumps over!";
    ASSERT_EQ(plain.size(), 31u);
    const struct {
        std::string byte;
        std::string written;
    } escapes[] = {
        {"\"", R"(\")"},
        {"\\", R"(\\)"},
        {"\x1f", R"(\u001f)"},
        {"\t", R"(\t)"},
        {std::string("\0", 1), R"(\u0000)"},
    };
    std::vector<StringCase> cases;
    for (const auto& escape : escapes) {
        // Offsets 0 and 7 are the first and last byte of the first word, 8 is the first byte of
        // the second, 13 lies inside the second, and 31 is the last byte of the fourth.
        for (std::size_t at : {0, 7, 8, 13, 31}) {
            std::string text = plain;
            std::string written = plain;
            // std::string::insert returns the string it changed, so both the input and its
            // expected output carry the inserted text.
            cases.push_back(
                {text.insert(at, escape.byte), "\"" + written.insert(at, escape.written) + "\""});
        }
    }
    // The neighbours of those bytes are plain and go out as they are.
    for (const char* kept : {" ", "!", "#", "[", "]", "\x7f"}) {
        std::string text = plain;
        // Each kept byte neighbours an escaped one. ' ' sits just above the controls, '!' and '#'
        // on either side of '"', and '[' and ']' on either side of '\\'. If the word scan tested a
        // range off by one, it would escape them.
        text.insert(13, kept);
        cases.push_back({text, "\"" + text + "\""});
    }
    for (const auto& c : cases) {
        EXPECT_EQ(string_text(c.text), c.written) << "text " << c.text;
    }
}

// An unfinished prefix of a valid sequence, such as E4 B8, gives one U+FFFD. Otherwise each byte
// gives its own, so ED A0 80 gives three, since A0 cannot follow ED.
TEST(JsonWriterTest, InvalidUtf8BecomesReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    const StringCase cases[] = {
        {"a\xFFz", "\"a" + fffd + "z\""},                               // never a lead byte
        {"\x80", "\"" + fffd + "\""},                                   // stray continuation
        {"\xC0\xAF", "\"" + fffd + fffd + "\""},                        // overlong form
        {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},             // surrogate half
        {"\xE4\xB8", "\"" + fffd + "\""},                               // truncated at the end
        {"\xE4\xB8x", "\"" + fffd + "x\""},                             // truncated mid-text
        {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},  // past U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(string_text(c.text), c.written);
        // With exceptions off, parse returns a discarded value on failure, so this checks that
        // each output is valid JSON.
        EXPECT_FALSE(nlohmann::json::parse(string_text(c.text), nullptr, false).is_discarded());
    }
}

TEST(JsonWriterTest, GenericValuesAreCompactInTheirOwnKeyOrder) {
    // nlohmann::json keeps object keys sorted, while the ordered_json below keeps insertion order.
    // The largest uint64 comes out exactly and 3.0 keeps its ".0".
    auto sorted = nlohmann::json::parse(
        R"({"zh":"文本","en":"Text","ja":"テ","de":"D","es":"E","n":[1,-2,3.0,18446744073709551615,null,true]})");
    EXPECT_EQ(
        write_compact(sorted),
        R"({"de":"D","en":"Text","es":"E","ja":"テ","n":[1,-2,3.0,18446744073709551615,null,true],"zh":"文本"})");

    nlohmann::ordered_json ordered;
    ordered["model"] = "m";
    ordered["temperature"] = 1.0;
    ordered["max_tokens"] = 1000;
    ordered["messages"] = nlohmann::ordered_json::array({{{"role", "user"}, {"content", "hi\n"}}});
    EXPECT_EQ(
        write_compact(ordered),
        R"({"model":"m","temperature":1.0,"max_tokens":1000,"messages":[{"role":"user","content":"hi\n"}]})");

    // append_compact appends after what out already holds.
    std::string out = "x=";
    append_compact(out, nlohmann::json(1e16));
    EXPECT_EQ(out, "x=1e16");
    EXPECT_EQ(write_compact(nlohmann::json(std::nan(""))), "null");
    EXPECT_EQ(write_compact(nlohmann::json::object()), "{}");
    EXPECT_EQ(write_compact(nlohmann::json::array()), "[]");
}

}  // namespace
}  // namespace quillark::json
