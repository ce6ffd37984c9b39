/*
 * Checks UTF-8 against the well-formed byte ranges and decodes it with replacement. lead_rule
 * turns a lead byte into a sequence length and the allowed range of the second byte, and
 * valid_prefix walks the following bytes under that rule. utf8_sequence_length accepts only a
 * complete sequence, while utf8_invalid_length gives how many bytes one U+FFFD stands for.
 * is_valid_utf8 and decode_utf8_lossy both step through text with these two helpers.
 */
#include "json/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace quillark::json {
namespace {

// Only the second byte's range varies; the third and fourth bytes always take 0x80 to 0xBF.
struct LeadRule {
    std::size_t length;  // 0: not a lead byte
    unsigned char second_min;
    unsigned char second_max;
};

// The second byte's range carries the checks for overlong forms, surrogates and the upper
// bound U+10FFFF (Unicode's table of well-formed byte sequences).
LeadRule lead_rule(unsigned char lead) {
    // An ASCII byte stands alone, so its ranges are never read.
    if (lead < 0x80) return {1, 0, 0};
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    // A second byte below 0xA0 after E0 would be an overlong three-byte form.
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead >= 0xE1 && lead <= 0xEC) return {3, 0x80, 0xBF};
    // Limiting the second byte to 0x9F after ED keeps out the surrogates U+D800 to U+DFFF.
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xEE && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    // Limiting the second byte to 0x8F after F4 stops at U+10FFFF.
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    // 0x80 to 0xC1 and 0xF5 to 0xFF never start a sequence.
    return {0, 0, 0};
}

// How many bytes from pos belong to a sequence that is valid so far.
std::size_t valid_prefix(std::string_view text, std::size_t pos, const LeadRule& rule) {
    std::size_t have = 1;
    // The loop also stops at the end of the text, so a cut-off sequence yields fewer than
    // rule.length bytes.
    while (have < rule.length && pos + have < text.size()) {
        auto byte = static_cast<unsigned char>(text[pos + have]);
        unsigned char min = have == 1 ? rule.second_min : 0x80;
        unsigned char max = have == 1 ? rule.second_max : 0xBF;
        if (byte < min || byte > max) break;
        ++have;
    }
    return have;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
    // pos must lie inside text; text[pos] is read without a check.
    LeadRule rule = lead_rule(static_cast<unsigned char>(text[pos]));
    if (rule.length == 0) return 0;
    if (rule.length == 1) return 1;
    std::size_t have = valid_prefix(text, pos, rule);
    // A prefix shorter than the full length, cut by a bad byte or by the end of the text, counts
    // as ill-formed.
    return have == rule.length ? have : 0;
}

std::size_t utf8_invalid_length(std::string_view text, std::size_t pos) {
    LeadRule rule = lead_rule(static_cast<unsigned char>(text[pos]));
    // A byte that cannot lead, or an ASCII byte, is replaced alone; otherwise at least the lead
    // byte is, because valid_prefix starts at 1.
    if (rule.length <= 1) return 1;
    return valid_prefix(text, pos, rule);
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Eight ASCII bytes at a time: most stored text is mostly ASCII.
        while (pos + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + pos, 8);
            // A set high bit means some byte in the word is past ASCII; the byte-by-byte steps
            // below handle it.
            if (word & 0x8080808080808080ULL) break;
            pos += 8;
        }
        if (pos >= text.size()) break;
        auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            ++pos;
            continue;
        }
        std::size_t length = utf8_sequence_length(text, pos);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

std::uint32_t utf8_code_point(std::string_view text, std::size_t pos, std::size_t length) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    if (length == 1) return byte(0);
    // The mask keeps the lead byte's payload bits, 0xFF >> 4 = 0x0F for length 3, and each
    // following byte adds six bits. E2 82 AC gives 0x2 << 12 | 0x02 << 6 | 0x2C = 0x20AC.
    std::uint32_t code_point = byte(0) & (0xFFu >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) code_point = (code_point << 6) | (byte(i) & 0x3Fu);
    return code_point;
}

bool is_unicode_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // ASCII goes through utf8_sequence_length here too, which returns 1 for it.
        if (std::size_t length = utf8_sequence_length(bytes, pos); length > 0) {
            out.append(bytes.substr(pos, length));
            pos += length;
        } else {
            out.append(kReplacementCharacter);
            pos += utf8_invalid_length(bytes, pos);
        }
    }
    return out;
}

}  // namespace quillark::json
