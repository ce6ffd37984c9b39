/*
 * Tests the text helpers an HTTP reply body goes through. content_type_charset reads the charset
 * parameter from a Content-Type value. json::decode_utf8_lossy repairs broken UTF-8 by putting
 * U+FFFD in place of bad bytes. decode_to_utf8 converts a body from a named charset and falls back
 * to the lossy UTF-8 path.
 */
#include "platform/http/charset.hpp"

#include <gtest/gtest.h>

#include "json/utf8.hpp"

namespace quillark {
namespace {

// Expected names come back lowercased and unquoted, with spaces around "=" dropped. A value
// without the parameter, or an empty value, yields "".
TEST(ContentTypeCharset, ReadsTheParameterInAnyCaseAndQuoting) {
    struct Case {
        const char* content_type;
        const char* charset;
    } cases[] = {
        {"application/json", ""},
        {"text/plain; charset=GBK", "gbk"},
        {"text/plain;charset=\"ISO-8859-1\"", "iso-8859-1"},
        {"text/html; Charset = utf-8 ; format=flowed", "utf-8"},
        {"text/plain; format=flowed; charset=shift_jis", "shift_jis"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(content_type_charset(c.content_type), c.charset) << c.content_type;
    }
}

TEST(Utf8WithReplacement, KeepsValidTextAndReplacesEachBrokenSequenceOnce) {
    struct Case {
        std::string input;
        std::string output;
    } cases[] = {
        {"plain ascii", "plain ascii"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},  // 中文
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE4\xB8"
         "x",
         "\xEF\xBF\xBD"
         "x"},                                     // cut-off sequence: one replacement
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: each byte replaced
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // 4-byte emoji
        {"end\xF0\x9F", "end\xEF\xBF\xBD"},
    };
    // The table shows how many U+FFFD marks each fault gets: a lone 0xFF or a cut-off lead gets
    // one, while overlong and surrogate forms get one per byte.
    for (const Case& c : cases) EXPECT_EQ(json::decode_utf8_lossy(c.input), c.output);
}

TEST(DecodeToUtf8, DecodesNamedCharsetsAndFallsBackToUtf8) {
    EXPECT_EQ(decode_to_utf8("\xD6\xD0\xCE\xC4", "gbk"), "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(decode_to_utf8("caf\xE9", "iso-8859-1"), "caf\xC3\xA9");
    // An unknown charset name falls back to UTF-8, so bytes that are already valid come through
    // unchanged. An empty name does the same and replaces the lone 0xFF.
    EXPECT_EQ(decode_to_utf8("\xE4\xB8\xAD", "no-such-charset"), "\xE4\xB8\xAD");
    EXPECT_EQ(decode_to_utf8("a\xFF", ""), "a\xEF\xBF\xBD");
    // A GBK lead byte cut off at the end of the body.
    EXPECT_EQ(decode_to_utf8("\xD6\xD0\xCE", "gbk"), "\xE4\xB8\xAD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quillark
