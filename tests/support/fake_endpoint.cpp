#include "support/fake_endpoint.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace quillark::test {
namespace {

std::size_t content_length(const std::string& head) {
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

// Waits until `fd` is readable or the stop pipe fires; false on stop.
bool wait_readable(int fd, int stop_fd, int timeout_ms) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    int rc = ::poll(fds, 2, timeout_ms);
    if (rc <= 0) return false;
    if (fds[1].revents) return false;
    return true;
}

// Sends all of `bytes` unless the client goes away or the stop pipe fires; false then.
bool send_all(int fd, int stop_fd, std::string_view bytes) {
    while (!bytes.empty()) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {stop_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || fds[1].revents) return false;
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// The value of the header `name` (matched without regard to case) as it stood on the wire
// after "name:", blanks included; empty when the head has no such header.
std::string header_value(const std::string& head, std::string_view name) {
    for (std::size_t line = head.find("\r\n"); line != std::string::npos;
         line = head.find("\r\n", line + 2)) {
        const std::size_t start = line + 2;
        const std::size_t colon = start + name.size();
        if (colon >= head.size() || head[colon] != ':') continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(head[start + i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        }
        if (same) return head.substr(colon + 1, head.find("\r\n", colon) - colon - 1);
    }
    return "";
}

// The key of an OpenAI-style or Anthropic-style request: what follows "Bearer " in the
// Authorization header, else the x-api-key header; `trimmed` drops the blanks around it.
std::string received_key(const std::string& head, bool trimmed) {
    std::string value = header_value(head, "authorization");
    if (const std::size_t bearer = value.find("Bearer "); bearer != std::string::npos) {
        value.erase(0, bearer + 7);
    } else {
        value = header_value(head, "x-api-key");
        // libcurl writes "Name: value": the one blank after the colon is not the value's.
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    }
    if (!trimmed) return value;
    const std::size_t first = value.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

// `text` as a JSON string's content, the way servers write it.
std::string json_escaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string http_reply(int status, std::string_view reason, std::string_view content_type,
                       std::string_view body) {
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    if (!content_type.empty()) reply += "Content-Type: " + std::string(content_type) + "\r\n";
    reply += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    reply += body;
    return reply;
}

SplitRequest split_request(const std::string& raw) {
    std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return {raw, ""};
    return {raw.substr(0, end + 4), raw.substr(end + 4)};
}

FakeEndpoint::FakeEndpoint(std::vector<ScriptStep> script) : script_(std::move(script)) {
    if (::pipe(stop_pipe_) != 0) throw std::runtime_error("pipe");
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
        throw std::runtime_error("bind/listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

void FakeEndpoint::stop() {
    // The byte is never read: the pipe stays readable for every waiter from now on.
    char byte = 1;
    [[maybe_unused]] auto written = ::write(stop_pipe_[1], &byte, 1);
}

FakeEndpoint::~FakeEndpoint() {
    stop();
    acceptor_.join();
    for (std::thread& connection : connections_) connection.join();
    ::close(listener_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
}

std::string FakeEndpoint::base_url() const {
    return "http://" + host();
}
std::string FakeEndpoint::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> FakeEndpoint::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool FakeEndpoint::wait_for_requests(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(60),
                             [&] { return requests_.size() >= count; });
}

void FakeEndpoint::accept_loop() {
    for (;;) {
        if (!wait_readable(listener_, stop_pipe_[0], -1)) return;
        int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, client] { serve(client); });
    }
}

void FakeEndpoint::serve(int client) {
    std::string raw;
    char buffer[8192];
    for (;;) {
        std::size_t head_end = raw.find("\r\n\r\n");
        if (head_end != std::string::npos &&
            raw.size() >= head_end + 4 + content_length(raw.substr(0, head_end + 2))) {
            break;
        }
        // However slowly a busy machine lets the client send, only the end of the request,
        // the client closing or the endpoint stopping ends this wait.
        if (!wait_readable(client, stop_pipe_[0], -1)) {
            ::close(client);
            return;
        }
        ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) {
            ::close(client);
            return;
        }
        raw.append(buffer, static_cast<std::size_t>(got));
    }
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(raw);
    }
    arrived_.notify_all();

    for (const ScriptStep& step : script_) {
        if (step.kind == ScriptStep::Kind::send) {
            ::send(client, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL);
        } else if (step.kind == ScriptStep::Kind::stream) {
            bool going = true;
            for (std::uint64_t i = 0; going && i < step.times; ++i) {
                going = send_all(client, stop_pipe_[0], step.bytes);
            }
            if (!going) break;
        } else if (step.kind == ScriptStep::Kind::echo) {
            const std::string reply =
                step.bytes +
                "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(raw.size()) +
                "\r\nConnection: close\r\n\r\n" + raw;
            if (!send_all(client, stop_pipe_[0], reply)) break;
        } else if (step.kind == ScriptStep::Kind::quote_key ||
                   step.kind == ScriptStep::Kind::quote_key_as_sent) {
            const std::string key =
                received_key(split_request(raw).head, step.kind == ScriptStep::Kind::quote_key);
            const std::string body = R"({"error":{"message":"Incorrect API key provided: )" +
                                     json_escaped(key) + R"(","type":"invalid_request_error"}})";
            const std::string reply =
                step.bytes + "\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            if (!send_all(client, stop_pipe_[0], reply)) break;
        } else if (step.kind == ScriptStep::Kind::pause) {
            pollfd stop{stop_pipe_[0], POLLIN, 0};
            if (::poll(&stop, 1, static_cast<int>(step.wait.count())) > 0) break;
        } else {
            // Silent until the peer closes (recv returns 0) or the endpoint stops.
            while (wait_readable(client, stop_pipe_[0], -1)) {
                if (::recv(client, buffer, sizeof buffer, 0) <= 0) break;
            }
            break;
        }
    }
    ::shutdown(client, SHUT_WR);
    // Drain until the client closes, so it reads the whole reply before any reset.
    while (wait_readable(client, stop_pipe_[0], 1000)) {
        if (::recv(client, buffer, sizeof buffer, 0) <= 0) break;
    }
    ::close(client);
}

}  // namespace quillark::test
