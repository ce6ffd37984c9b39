// The local API's request reader and router over any bytes a client can send, and the reply
// each route builds from a small real database: every reply is a well-formed HTTP/1.1 head with
// a Content-Length that matches its body, and every JSON body is JSON.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/decimal.hpp"
#include "database/database.hpp"
#include "fuzz_support.hpp"
#include "http_api/data_replies.hpp"
#include "http_api/replies.hpp"
#include "http_api/request_text.hpp"
#include "http_api/routes.hpp"
#include "http_api/utf8_text.hpp"
#include "platform/secrets/secret_box.hpp"

namespace {

using namespace quillark;

// The optional lets the exit handler close the database before its folder is removed. Being
// function-local, it is reachable from that handler.
std::optional<Database>& database() {
    static std::optional<Database> db;
    return db;
}

// A store with prompts, tags, versions and categories, so the data routes find rows.
void open_database() {
    // The folder name includes the process id, so parallel fuzzing processes do not share one
    // database file.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("quillark-fuzz-http-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // A static copy, because a lambda passed to atexit cannot capture and must convert to a plain
    // function pointer.
    static const std::filesystem::path removed_at_exit = folder;
    std::atexit([] {
        // Closing the database first means its files are no longer open when the folder is
        // deleted.
        database().reset();
        std::error_code ignored;
        std::filesystem::remove_all(removed_at_exit, ignored);
    });
    auto secrets = std::make_shared<SecretBox>(folder / "secret.key");
    auto opened = Database::open(folder / "prompts.db", secrets);
    if (!opened) fuzz::fail("cannot open the fuzz database", opened.error());
    database().emplace(std::move(*opened));
    // Names with non-ASCII text, a percent sign, an underscore, a quote and a newline. Each reply
    // that lists them then carries these characters.
    const char* names[] = {"写一首诗", "100% off", "a_b", "tag \"q\"", "line\nbreak"};
    for (const char* name : names) {
        Prompt prompt;
        prompt.name = name;
        prompt.content = std::string("content of ") + name + " {{topic}}";
        prompt.tags = {name, "共享", " spaced "};
        prompt.category = 1;
        prompt.variables = {{"topic", "主题"}};
        // Any seeding failure ends the run before the first input.
        auto id = database()->create_prompt(prompt);
        if (!id) fuzz::fail("cannot seed the fuzz database", id.error());
    }
}

void check_reply(std::string_view reply) {
    fuzz::check(reply.starts_with("HTTP/1.1 "), "reply without a status line", reply);
    const std::size_t head_end = reply.find("\r\n\r\n");
    fuzz::check(head_end != std::string_view::npos, "reply without the end of its head", reply);
    const std::string_view head = reply.substr(0, head_end);
    const std::string_view body = reply.substr(head_end + 4);
    // Only CR and LF may appear below 0x20 in the head, so no request byte copied into a header
    // can break a header line.
    for (char c : head) {
        const auto byte = static_cast<unsigned char>(c);
        fuzz::check(byte >= 0x20 || c == '\r' || c == '\n', "control byte in the head", head);
    }
    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // The head ends without its last CRLF, which is the first half of "\r\n\r\n". The matching
    // header line must therefore start before head_end + 2. For example, a 5-byte body needs
    // "Content-Length: 5\r\n" to be in the head. npos always fails this test.
    fuzz::check(reply.find(length) < head_end + 2, "Content-Length does not match the body", head);
    // Only bodies declared as JSON are tested as JSON.
    if (head.find("Content-Type: application/json") != std::string_view::npos) {
        fuzz::check(fuzz::is_json(body), "a JSON reply body that is not JSON", body);
    }
}

}  // namespace

// Runs once, before the first input, so every input sees the same seeded rows.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    open_database();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // What the connection does with what it read: the head's end is found the same whether the
    // bytes arrive at once or in two pieces.
    std::size_t whole_start = 0;
    const std::size_t head_end = find_head_end(bytes, whole_start);
    std::size_t piece_start = 0;
    // The second call reuses piece_start as the first one left it. The resumed search must end
    // where the one-pass search did.
    std::size_t piece_end = find_head_end(bytes.substr(0, size / 2), piece_start);
    if (piece_end == std::string_view::npos) piece_end = find_head_end(bytes, piece_start);
    fuzz::check(piece_end == head_end, "the head's end depends on how the bytes arrive", bytes);
    (void)head_announces_body(bytes);
    // The lossy decoding must always yield valid UTF-8, because everything after this point reads
    // the decoded text.
    const std::string text = decode_utf8_lossy(bytes);
    fuzz::check(is_valid_utf8(text), "the lossy decoding left invalid UTF-8");

    const auto lines = split_request_lines(text);
    (void)request_host_is_loopback(lines);
    if (auto query = get_query_param(text, "q")) {
        fuzz::check(is_valid_utf8(*query), "a query value that is not UTF-8", *query);
    }
    (void)percent_decode(text);
    (void)parse_i64(text);

    const RoutedRequest routed = route_request(text);
    fuzz::check(is_valid_utf8(routed.text), "a routed text that is not UTF-8", routed.text);
    switch (routed.route) {
        case ApiRoute::bad_request:
            check_reply(error_response(400, "Bad Request"));
            break;
        case ApiRoute::forbidden:
            check_reply(error_response(403, "Forbidden"));
            break;
        case ApiRoute::not_found:
            check_reply(error_response(404, "Not Found"));
            break;
        case ApiRoute::welcome:
            check_reply(json_response(welcome_document()));
            break;
        // Every other route reads from the seeded database.
        default: {
            check_reply(build_data_reply(*database(), routed));
        }
    }
    return 0;
}
