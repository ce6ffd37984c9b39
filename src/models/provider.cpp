/*
 * Chooses a backend's chat API style by lower-casing its provider name and comparing it whole
 * against nine OpenAI-style names and "anthropic".
 */
#include "models/provider.hpp"

#include <array>

namespace quillark {

std::string lower_case_for_matching(std::string_view provider) {
    // Its three bytes become a single 'k', and `i` skips the last two. All other bytes except A–Z
    // pass through unchanged: "MOONSHOT" matches "moonshot", while "openai " with a trailing space
    // matches nothing.
    constexpr std::string_view kKelvin = "\xE2\x84\xAA";  // U+212A KELVIN SIGN
    std::string lower;
    lower.reserve(provider.size());
    for (std::size_t i = 0; i < provider.size(); ++i) {
        if (provider.substr(i, kKelvin.size()) == kKelvin) {
            lower.push_back('k');
            i += kKelvin.size() - 1;
            continue;
        }
        char c = provider[i];
        lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return lower;
}

std::optional<RequestStyle> request_style_for(std::string_view provider) {
    static constexpr std::array<std::string_view, 9> kOpenAiStyle{
        "qwen", "01ai", "zhipu", "baidu", "openai", "custom", "minimax", "deepseek", "moonshot"};
    const std::string lower = lower_case_for_matching(provider);
    for (std::string_view name : kOpenAiStyle) {
        if (lower == name) return RequestStyle::openai;
    }
    if (lower == "anthropic") return RequestStyle::anthropic;
    return std::nullopt;
}

}  // namespace quillark
