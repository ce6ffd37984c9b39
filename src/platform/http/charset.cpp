#include "platform/http/charset.hpp"

#include <iconv.h>

#include <cerrno>
#include <string_view>

namespace quillark {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_continuation(unsigned char byte) {
    return byte >= 0x80 && byte <= 0xBF;
}

// Web content labels a few charsets by names whose bytes decode by a wider table; iconv
// knows the wider table under its own name.
std::string iconv_name_for(const std::string& label) {
    if (label == "gbk" || label == "gb2312" || label == "x-gbk" || label == "csgb2312" ||
        label == "chinese" || label == "gb_2312-80" || label == "gb18030") {
        return "GB18030";
    }
    if (label == "iso-8859-1" || label == "latin1" || label == "iso8859-1" || label == "l1" ||
        label == "ascii" || label == "us-ascii" || label == "cp1252" || label == "windows-1252") {
        return "WINDOWS-1252";
    }
    return label;
}

bool is_utf8_label(const std::string& label) {
    return label.empty() || label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8";
}

}  // namespace

std::string content_type_charset(std::string_view content_type) {
    std::size_t start = content_type.find(';');
    while (start != std::string_view::npos) {
        std::size_t end = content_type.find(';', start + 1);
        std::string_view param = trim(content_type.substr(
            start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1));
        std::size_t equals = param.find('=');
        if (equals != std::string_view::npos &&
            lower_ascii(trim(param.substr(0, equals))) == "charset") {
            std::string_view value = trim(param.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return lower_ascii(value);
        }
        start = end;
    }
    return "";
}

std::string utf8_with_replacement(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead == 0xE0) {
            length = 3, low = 0xA0;
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            length = 3;
        } else if (lead == 0xED) {
            length = 3, high = 0x9F;
        } else if (lead == 0xF0) {
            length = 4, low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            length = 4;
        } else if (lead == 0xF4) {
            length = 4, high = 0x8F;
        } else {
            out.append(kReplacement);
            ++i;
            continue;
        }
        std::size_t valid = 1;
        if (i + 1 < n) {
            const auto second = static_cast<unsigned char>(bytes[i + 1]);
            if (second >= low && second <= high) {
                valid = 2;
                while (valid < length && i + valid < n &&
                       is_continuation(static_cast<unsigned char>(bytes[i + valid]))) {
                    ++valid;
                }
            }
        }
        if (valid == length) {
            out.append(bytes.substr(i, length));
        } else {
            out.append(kReplacement);  // one replacement for the maximal ill-formed prefix
        }
        i += valid;
    }
    return out;
}

std::string decode_to_utf8(std::string_view bytes, std::string_view charset) {
    const std::string label = lower_ascii(trim(charset));
    if (is_utf8_label(label)) return utf8_with_replacement(bytes);

    iconv_t converter = iconv_open("UTF-8", iconv_name_for(label).c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return utf8_with_replacement(bytes);

    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        char* dest = buffer;
        std::size_t dest_left = sizeof buffer;
        const std::size_t rc = iconv(converter, &in, &in_left, &dest, &dest_left);
        out.append(buffer, sizeof buffer - dest_left);
        if (rc != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ: a byte that starts no character; EINVAL: a character cut off at the end.
        out.append(kReplacement);
        if (errno == EINVAL) break;
        ++in;
        --in_left;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    char* dest = buffer;
    std::size_t dest_left = sizeof buffer;
    iconv(converter, nullptr, nullptr, &dest, &dest_left);  // flush a stateful decoder
    out.append(buffer, sizeof buffer - dest_left);
    iconv_close(converter);
    return out;
}

}  // namespace quillark
