/*
 * Builds each reply whole as one string: head writes the status line and the Content-Type and
 * Content-Length headers, and every public builder appends its body after that. json_response
 * serialises through the compact writer and hands the text to json_text_response; error_response
 * cleans its status line first.
 */
#include "http_api/replies.hpp"

#include "common/version.hpp"
#include "json/json_writer.hpp"

namespace quillark {
namespace {

// `length` is the body's size in bytes, which is what Content-Length counts; the extra 96 bytes of
// room let the short head and the body the caller appends usually fit without a reallocation.
std::string head(std::string_view status_line, std::string_view content_type, std::size_t length) {
    std::string out;
    out.reserve(96 + length);
    out.append(status_line);
    out.append("\r\nContent-Type: ");
    out.append(content_type);
    out.append("\r\nContent-Length: ");
    out.append(std::to_string(length));
    out.append("\r\n\r\n");
    return out;
}

nlohmann::json route_entry(const char* path, const char* description) {
    return {{"method", "GET"}, {"path", path}, {"description", description}};
}

}  // namespace

std::string json_text_response(std::string_view json_text) {
    std::string out = head("HTTP/1.1 200 OK", "application/json", json_text.size());
    out.append(json_text);
    return out;
}

std::string json_response(const nlohmann::json& value) {
    return json_text_response(json::write_compact(value));
}

std::string error_response(std::uint16_t status, std::string_view message) {
    std::string status_line = "HTTP/1.1 " + std::to_string(status) + " ";
    // Each byte below 0x20, and 0x7F, becomes a space, so the message "a\r\nX: y" gives the status
    // line "a  X: y" and cannot open a header of its own; UTF-8 bytes, all 0x80 or above, pass
    // unchanged.
    for (char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        status_line.push_back(byte < 0x20 || byte == 0x7F ? ' ' : c);
    }
    std::string out = head(status_line, "text/plain", message.size());
    out.append(message);
    return out;
}

nlohmann::json api_envelope(nlohmann::json data) {
    nlohmann::json envelope = nlohmann::json::object();
    envelope["data"] = std::move(data);
    envelope["success"] = true;
    return envelope;
}

const nlohmann::json& welcome_document() {
    // A function-local static, built on the first call and shared by every later one.
    static const nlohmann::json document = {
        {"app_name", "Quillark"},
        {"version", QUILLARK_VERSION},
        {"status", "running"},
        {"message", "Welcome to Quillark HTTP API"},
        {"apis", nlohmann::json::array({
                     route_entry("/categories", "Get all categories"),
                     route_entry("/tags", "Get all tags"),
                     route_entry("/prompts/search", "Search prompts by keyword"),
                     route_entry("/prompts/{id}", "Get prompt details by ID"),
                     route_entry("/prompts/category/{category_id}", "Get prompts by category"),
                     route_entry("/prompts/tag/{tag}", "Get prompts by tag"),
                 })},
    };
    return document;
}

}  // namespace quillark
