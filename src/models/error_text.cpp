#include "models/error_text.hpp"

#include <algorithm>
#include <vector>

namespace quillark {
namespace {

constexpr std::string_view kMask = "***";

// Only this much of a body is decoded for a quote: many times the quote, whatever the charset.
constexpr std::size_t kDecodedBodyBytes = 16 * kQuotedTextBytes;

// Header parsers drop the blanks (SP, HTAB) around a header value, so an endpoint quotes a key
// stored with blanks around it, as a pasted key often is, without them.
std::string_view without_surrounding_blanks(std::string_view key) {
    const std::size_t first = key.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return key.substr(first, key.find_last_not_of(" \t") - first + 1);
}

// `text` as sent and as JSON writers escape it: '"' and '\' escaped, a tab (the one control
// byte a header value may carry) as \t, '/' escaped as "\/" or not.
void add_forms(std::string_view text, std::vector<std::string>& forms) {
    std::string escaped;
    std::string escaped_slash;
    for (char c : text) {
        if (c == '\t') {
            escaped += "\\t";
            escaped_slash += "\\t";
            continue;
        }
        if (c == '"' || c == '\\') {
            escaped.push_back('\\');
            escaped_slash.push_back('\\');
        }
        if (c == '/') escaped_slash.push_back('\\');
        escaped.push_back(c);
        escaped_slash.push_back(c);
    }
    forms.push_back(std::move(escaped_slash));
    forms.push_back(std::move(escaped));
    forms.emplace_back(text);
}

// The key as stored and without its surrounding blanks, each as sent and JSON-escaped, longest
// first, so that a longer form is masked whole before a shorter one could match inside it. A
// key of blanks alone has no form: it holds nothing secret, and masking it would garble every
// blank of the text.
std::vector<std::string> key_forms(std::string_view key) {
    std::vector<std::string> forms;
    const std::string_view trimmed = without_surrounding_blanks(key);
    if (trimmed.empty()) return forms;
    add_forms(key, forms);
    if (trimmed.size() != key.size()) add_forms(trimmed, forms);
    // Equal forms (a key without '"', '\\', '/' or a tab) must be neighbours for unique().
    std::sort(forms.begin(), forms.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    return forms;
}

void replace_all(std::string& text, std::string_view secret) {
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + kMask.size())) {
        text.replace(at, secret.size(), kMask);
    }
}

// The largest length up to `limit` that does not split a UTF-8 sequence.
std::size_t character_boundary(std::string_view text, std::size_t limit) {
    if (limit >= text.size()) return text.size();
    std::size_t cut = limit;
    for (int back = 0; back < 3 && cut > 0; ++back) {
        if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80) break;
        --cut;
    }
    return cut;
}

std::string cut_mark(std::size_t total_bytes) {
    return "…（已截断，共 " + std::to_string(total_bytes) + " 字节）";
}

}  // namespace

std::string mask_key(std::string text, std::string_view key) {
    for (const std::string& form : key_forms(key)) replace_all(text, form);
    return text;
}

std::string quote_description(std::string text, std::string_view key) {
    text = mask_key(std::move(text), key);
    if (text.size() <= kQuotedTextBytes) return text;
    const std::size_t total = text.size();
    text.resize(character_boundary(text, kQuotedTextBytes));
    return text + cut_mark(total);
}

std::string quote_body(const HttpResponse& response, std::string_view key) {
    if (response.body_error && !response.body_over_limit) return "";
    const bool whole = !response.body_over_limit && response.body.size() <= kDecodedBodyBytes;
    std::string text = mask_key(response_text_prefix(response, kDecodedBodyBytes), key);
    if (!whole) {
        // The decoded part ends where the body was cut, perhaps inside a copy of the key, which
        // the mask could not see whole, and then in the replacement characters of a character
        // cut in two. Masking may have shrunk the text so much that this end falls within the
        // quote, so it is dropped first.
        std::size_t longest_form = 0;
        for (const std::string& form : key_forms(key)) {
            longest_form = std::max(longest_form, form.size());
        }
        const std::size_t broken_end = longest_form + 16;
        text.resize(
            character_boundary(text, text.size() > broken_end ? text.size() - broken_end : 0));
    }
    if (whole && text.size() <= kQuotedTextBytes) return text;
    text.resize(character_boundary(text, kQuotedTextBytes));
    if (response.body_over_limit) {
        return text + "…（已截断，响应体超过 " + std::to_string(response.body.size()) +
               " 字节，其余未读取）";
    }
    return text + cut_mark(response.body.size());
}

}  // namespace quillark
