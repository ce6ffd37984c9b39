#include "platform/http/charset.hpp"

#include <iconv.h>

#include <cerrno>
#include <string_view>

#include "json/utf8.hpp"

namespace quillark {
namespace {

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

std::string decode_to_utf8(std::string_view bytes, std::string_view charset) {
    const std::string label = lower_ascii(trim(charset));
    if (is_utf8_label(label)) return json::decode_utf8_lossy(bytes);

    iconv_t converter = iconv_open("UTF-8", iconv_name_for(label).c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return json::decode_utf8_lossy(bytes);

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
        out.append(json::kReplacementCharacter);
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
