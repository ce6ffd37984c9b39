#pragma once
// A scripted HTTP endpoint on 127.0.0.1:0 for tests and benchmarks. It records every raw
// request (head and body, byte for byte) and answers each connection with the same script.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillark::test {

struct ScriptStep {
    enum class Kind { send, pause, hold, stream, echo, quote_key, quote_key_as_sent } kind;
    std::string bytes;  // send; stream: the piece; echo, quote_key*: the reply's status line
    std::chrono::milliseconds wait;  // pause
    std::uint64_t times = 0;         // stream
};

inline ScriptStep send(std::string bytes) {
    return {ScriptStep::Kind::send, std::move(bytes), {}, 0};
}
inline ScriptStep pause(std::chrono::milliseconds wait) {
    return {ScriptStep::Kind::pause, {}, wait, 0};
}
// Keeps the connection open and silent until the client goes away or the endpoint stops.
inline ScriptStep hold() {
    return {ScriptStep::Kind::hold, {}, {}, 0};
}

// Sends `piece` `times` times over, holding no more than the piece: a reply as long as a test
// needs. It ends early when the client goes away or the endpoint stops.
inline ScriptStep stream(std::string piece, std::uint64_t times) {
    return {ScriptStep::Kind::stream, std::move(piece), {}, times};
}
// A reply with the given status line whose text/plain body is the request as it arrived, head
// and body: an endpoint that echoes whatever it was sent, keys included.
inline ScriptStep echo(std::string status_line) {
    return {ScriptStep::Kind::echo, std::move(status_line), {}, 0};
}

// A reply with the given status line whose JSON body quotes, JSON-escaped, the key the request
// carried in "Authorization: Bearer …" or "x-api-key": an endpoint refusing a key names it.
// Header parsers drop the blanks (SP, HTAB) around a value, so this one quotes the key without
// them, as real servers do; quote_key_as_sent quotes the value as it stood on the wire.
inline ScriptStep quote_key(std::string status_line) {
    return {ScriptStep::Kind::quote_key, std::move(status_line), {}, 0};
}
inline ScriptStep quote_key_as_sent(std::string status_line) {
    return {ScriptStep::Kind::quote_key_as_sent, std::move(status_line), {}, 0};
}

// A complete reply with Content-Length and Connection: close.
std::string http_reply(int status, std::string_view reason, std::string_view content_type,
                       std::string_view body);

class FakeEndpoint {
  public:
    explicit FakeEndpoint(std::vector<ScriptStep> script);
    ~FakeEndpoint();
    FakeEndpoint(const FakeEndpoint&) = delete;
    FakeEndpoint& operator=(const FakeEndpoint&) = delete;

    std::uint16_t port() const { return port_; }
    std::string base_url() const;  // "http://127.0.0.1:{port}"
    std::string host() const;      // "127.0.0.1:{port}"

    // The raw requests received so far, in arrival order.
    std::vector<std::string> requests() const;
    // Waits until `count` requests have arrived. The bound (60 s) only ends a test whose
    // request never comes; false then.
    bool wait_for_requests(std::size_t count) const;
    // Ends every connection at once, held ones included, and accepts no more: a test can so
    // finish a stalled transfer at the moment it chooses instead of after a time-out.
    void stop();

  private:
    void accept_loop();
    void serve(int client);

    std::vector<ScriptStep> script_;
    int listener_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<std::string> requests_;
    std::vector<std::thread> connections_;
};

// The head (up to and including the blank line) and the body of a raw request.
struct SplitRequest {
    std::string head;
    std::string body;
};
SplitRequest split_request(const std::string& raw);

}  // namespace quillark::test
