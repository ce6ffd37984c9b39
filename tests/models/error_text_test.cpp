// What error texts quote from outside: the key masked in every form an endpoint echoes it, and
// bodies and descriptions cut to their first few KB without ever leaving a piece of the key.
#include "models/error_text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/utf8.hpp"

namespace quillark {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kKey = "sk-live-0123456789abcdefghij";

HttpResponse reply_with(std::string body, std::string content_type = "text/plain") {
    HttpResponse response;
    response.status = 500;
    response.content_type = std::move(content_type);
    response.body = std::move(body);
    return response;
}

TEST(MaskKey, EveryFormOfTheKeyBecomesStars) {
    struct Case {
        const char* what;
        std::string key;
        std::string text;
        std::string masked;
    } cases[] = {
        {"as sent, every copy", std::string(kKey),
         "Authorization: Bearer " + std::string(kKey) + "\r\nkey=" + std::string(kKey) +
             std::string(kKey),
         "Authorization: Bearer ***\r\nkey=******"},
        {"slash escaped by a JSON writer", "sk-a/b/c", R"({"key":"sk-a\/b\/c","raw":"sk-a/b/c"})",
         R"({"key":"***","raw":"***"})"},
        {"quote and backslash escaped", R"(sk-"q"\z)", R"({"key":"sk-\"q\"\\z"} sk-"q"\z)",
         R"({"key":"***"} ***)"},
        {"slash and backslash escaped together", R"(a/b\c)", R"("a\/b\\c" "a/b\\c" a/b\c)",
         R"("***" "***" ***)"},
        // Header parsers drop the blanks around a value, so an endpoint quotes a padded key
        // without them; a JSON writer escapes a tab as \t.
        {"trailing blank: as stored and without it", "sk-pad ",
         "Bearer sk-pad \r\n{\"k\":\"sk-pad\"}", "Bearer ***\r\n{\"k\":\"***\"}"},
        {"trailing tab: as stored, JSON-escaped and without it", "sk-tab\t",
         "[sk-tab\t] \"sk-tab\\t\" sk-tab", R"([***] "***" ***)"},
        {"leading blank", " sk-lead", "x-api-key:  sk-lead\nsk-lead", "x-api-key: ***\n***"},
        {"blanks on both sides, slash escaped or not", "\t sk/both ",
         R"("\t sk\/both " sk/both sk\/both)", R"("***" *** ***)"},
        {"empty key masks nothing", "", "Bearer \r\n", "Bearer \r\n"},
        // Nothing is left of them once the blanks are dropped: masking them would mask every
        // blank (or, for the empty rest, every gap between two characters) of the text.
        {"a key of blanks alone masks nothing", " \t ", "a b\tc \t d", "a b\tc \t d"},
        {"a key of one blank masks nothing", " ", "Bearer  \r\n", "Bearer  \r\n"},
        {"no copy, nothing changes", "sk-x", "Bearer sk-y", "Bearer sk-y"},
    };
    for (const Case& c : cases) EXPECT_EQ(mask_key(c.text, c.key), c.masked) << c.what;
}

TEST(QuoteDescription, ShortTextsStayWholeAndLongOnesAreCutAtACharacter) {
    EXPECT_EQ(quote_description("Timeout was reached", kKey), "Timeout was reached");
    EXPECT_EQ(quote_description("last read: 'Bearer " + std::string(kKey) + "'", kKey),
              "last read: 'Bearer ***'");

    // A three-byte character straddles the cut, so the quote stops just before it.
    std::string long_text = std::string(kQuotedTextBytes - 1, 'a') + "键" + std::string(9000, 'b');
    const std::string quoted = quote_description(long_text, kKey);
    EXPECT_EQ(quoted, std::string(kQuotedTextBytes - 1, 'a') + "…（已截断，共 " +
                          std::to_string(long_text.size()) + " 字节）");
    EXPECT_TRUE(json::is_valid_utf8(quoted));
}

TEST(QuoteBody, IsTheDecodedBodyWithTheKeyMaskedAndAtMostTheFirstFewKb) {
    const std::string key(kKey);
    struct Case {
        const char* what;
        HttpResponse response;
        std::string quoted;
    } cases[] = {
        {"short body whole", reply_with("bad key " + key), "bad key ***"},
        {"charset of the Content-Type",
         reply_with("\xC3\xDC\xD4\xBF " + key, "text/plain; charset=gbk"), "密钥 ***"},
        {"exactly the quote", reply_with(std::string(kQuotedTextBytes, 'x')),
         std::string(kQuotedTextBytes, 'x')},
        {"one byte more is cut", reply_with(std::string(kQuotedTextBytes + 1, 'x')),
         std::string(kQuotedTextBytes, 'x') + "…（已截断，共 4097 字节）"},
        // The key straddles the cut: it is masked before the text is cut, so no piece of it stays.
        {"key across the cut", reply_with(std::string(kQuotedTextBytes - 5, 'x') + key + "tail"),
         std::string(kQuotedTextBytes - 5, 'x') + "***ta…（已截断，共 " +
             std::to_string(kQuotedTextBytes - 5 + key.size() + 4) + " 字节）"},
    };
    for (const Case& c : cases) EXPECT_EQ(quote_body(c.response, key), c.quoted) << c.what;
}

TEST(QuoteBody, ABodyThatBrokeOffIsEmptyAndOneStoppedAtTheCapIsQuotedFromItsStart) {
    HttpResponse timed_out = reply_with("partial " + std::string(kKey));
    timed_out.body_error = "Timeout was reached";
    EXPECT_EQ(quote_body(timed_out, kKey), "");

    HttpResponse capped = reply_with("too long " + std::string(kKey) + std::string(100000, 'z'));
    capped.body_error = "the reply body is longer than 100037 bytes; reading stopped there";
    capped.body_over_limit = true;
    const std::string quoted = quote_body(capped, kKey);
    EXPECT_THAT(quoted, ::testing::StartsWith("too long ***zzz"));
    EXPECT_THAT(quoted, EndsWith("…（已截断，响应体超过 " + std::to_string(capped.body.size()) +
                                 " 字节，其余未读取）"));
    EXPECT_LE(quoted.size(), kQuotedTextBytes + 100);
}

// A body made of nothing but the key: masking shrinks it so much that the end of the decoded
// part, where a copy of the key is cut in two, would come into the quote if it were kept.
TEST(QuoteBody, NoPieceOfTheKeyLeaksFromWhereTheBodyWasCut) {
    std::string key = "sk-";
    for (char c = 'a'; key.size() < 100; c = c == 'z' ? 'a' : static_cast<char>(c + 1)) {
        key.push_back(c);
    }
    for (std::size_t shift = 0; shift < key.size(); ++shift) {
        std::string body = std::string(shift, ' ');
        while (body.size() < 200000) body += key;
        for (bool over_limit : {false, true}) {
            HttpResponse response = reply_with(body);
            response.body_over_limit = over_limit;
            const std::string quoted = quote_body(response, key);
            EXPECT_THAT(quoted, Not(HasSubstr(key.substr(0, 6)))) << shift;
            EXPECT_THAT(quoted, Not(HasSubstr(key.substr(key.size() - 6)))) << shift;
            EXPECT_THAT(quoted, HasSubstr("***")) << shift;
            EXPECT_TRUE(json::is_valid_utf8(quoted)) << shift;
        }
    }
}

}  // namespace
}  // namespace quillark
