#pragma once
// The bytes of the local API's two kinds of reply and the fixed documents they carry. Each reply
// is built whole in memory before the first byte is written.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quillark {

// "HTTP/1.1 200 OK", Content-Type: application/json, Content-Length, then the JSON text.
std::string json_text_response(std::string_view json_text);
std::string json_response(const nlohmann::json& value);

// "HTTP/1.1 {status} {message}", Content-Type: text/plain, Content-Length, then the message as
// the body. Control characters become spaces in the status line only, so a message can never
// break the header block; the body keeps the text as it is.
std::string error_response(std::uint16_t status, std::string_view message);

// {"data": data, "success": true}
nlohmann::json api_envelope(nlohmann::json data);

// The body of GET /: the application's name, version, status, welcome text and six routes.
const nlohmann::json& welcome_document();

}  // namespace quillark
