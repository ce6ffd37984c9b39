// A normal client of the local API while about a thousand slow clients flood it. Four floods,
// one after the other: clients that send a header line every few seconds, clients that send a
// byte every 200 ms, idle sockets that send nothing (each of these three comes back a second
// after the server drops it), and idle sockets that reconnect at once when dropped. Meanwhile a
// normal client sends 1,000 requests for /tags, each on a connection of its own, one after the
// other. Prints, per flood and without one, how many of them were answered and their latency
// from connect to the last byte of the reply. The server runs with the application's limits
// and worker count; the flood runs on a thread of its own in the same process.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "database/database.hpp"
#include "http_api/http_server.hpp"
#include "platform/secrets/secret_box.hpp"
#include "runtime/runtime.hpp"

namespace {

using namespace quillark;
namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kFloodClients = 1000;
constexpr int kNormalRequests = 1000;
constexpr auto kNormalPause = 5ms;
// Long enough for every flood client to have connected and the server to be at its cap.
constexpr auto kFloodHeadStart = 3s;
constexpr auto kAnsweredTarget = 1.0;
constexpr double kP99TargetMs = 250;

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

enum class Flood { none, header_lines, byte_trickle, idle, reconnecting };

const char* name_of(Flood flood) {
    switch (flood) {
        case Flood::none:
            return "no flood";
        case Flood::header_lines:
            return "a header line every 2-4 s";
        case Flood::byte_trickle:
            return "a byte every 200 ms";
        case Flood::idle:
            return "idle sockets";
        case Flood::reconnecting:
            return "idle, reconnecting at once";
    }
    return "";
}

unsigned short free_port() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

// A thousand sockets, a listener's worth of accepted ones and those on their way out: more than
// the usual soft limit of 1,024 descriptors.
void raise_descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 16384);
    setrlimit(RLIMIT_NOFILE, &limit);
}

struct FloodCounts {
    std::atomic<long> connections{0};
    std::atomic<long> dropped{0};
};

// Ends when the server drops the connection: it never answers a head that does not end.
asio::awaitable<void> until_dropped(tcp::socket& socket) {
    char byte;
    co_await socket.async_read_some(asio::buffer(&byte, 1), kNoThrow);
}

asio::awaitable<void> send_slowly(tcp::socket& socket, Flood flood, std::mt19937& random) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    if (flood == Flood::header_lines) {
        auto [error, sent] = co_await asio::async_write(
            socket, asio::buffer(std::string_view("GET /tags HTTP/1.1\r\n")), kNoThrow);
        std::uniform_int_distribution<int> gap_ms(2000, 4000);
        for (int line = 0; !error; ++line) {
            timer.expires_after(std::chrono::milliseconds(gap_ms(random)));
            co_await timer.async_wait(kNoThrow);
            const std::string header = "X-Slow-" + std::to_string(line) + ": 1\r\n";
            std::tie(error, sent) =
                co_await asio::async_write(socket, asio::buffer(header), kNoThrow);
        }
    } else if (flood == Flood::byte_trickle) {
        const std::string head = "GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        for (std::size_t i = 0;; ++i) {
            const char byte = i < head.size() ? head[i] : 'x';
            auto [error, sent] =
                co_await asio::async_write(socket, asio::buffer(&byte, 1), kNoThrow);
            if (error) break;
            timer.expires_after(200ms);
            co_await timer.async_wait(kNoThrow);
        }
    } else {
        timer.expires_at(Clock::time_point::max());
        co_await timer.async_wait(kNoThrow);
    }
}

asio::awaitable<void> flood_client(tcp::endpoint server, Flood flood, FloodCounts& counts,
                                   unsigned seed) {
    std::mt19937 random(seed);
    asio::steady_timer pause(co_await asio::this_coro::executor);
    // The first connections spread over a second, as clients of a page would arrive.
    pause.expires_after(std::chrono::milliseconds(random() % 1000));
    co_await pause.async_wait(kNoThrow);
    while (true) {
        tcp::socket socket(co_await asio::this_coro::executor);
        auto [error] = co_await socket.async_connect(server, kNoThrow);
        if (!error) {
            ++counts.connections;
            co_await (until_dropped(socket) || send_slowly(socket, flood, random));
            ++counts.dropped;
        }
        if (flood == Flood::reconnecting && !error) continue;
        pause.expires_after(1s);
        co_await pause.async_wait(kNoThrow);
    }
}

// The flood, on its own thread, until destroyed.
class FloodClients {
  public:
    FloodClients(unsigned short port, Flood flood) {
        const tcp::endpoint server(asio::ip::address_v4::loopback(), port);
        if (flood != Flood::none) {
            for (int i = 0; i < kFloodClients; ++i) {
                asio::co_spawn(io_, flood_client(server, flood, counts_, static_cast<unsigned>(i)),
                               asio::detached);
            }
        }
        thread_ = std::thread([this] { io_.run(); });
    }
    ~FloodClients() {
        io_.stop();
        thread_.join();
    }
    const FloodCounts& counts() const { return counts_; }

  private:
    asio::io_context io_;
    FloodCounts counts_;
    std::thread thread_;
    asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
};

// One request on its own connection; the whole reply, or nothing when the connection failed or
// stayed silent for 10 s.
std::string fetch(unsigned short port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        ssize_t got;
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            reply.append(buffer, static_cast<std::size_t>(got));
        }
        if (got < 0) reply.clear();
    }
    ::close(fd);
    return reply;
}

struct Figures {
    int answered = 0;
    double p50 = 0, p99 = 0, max = 0;
    long flood_connections = 0, flood_dropped = 0;
};

Figures measure(unsigned short port, Flood flood, const std::string& expected) {
    const std::string request = "GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    FloodClients clients(port, flood);
    if (flood != Flood::none) std::this_thread::sleep_for(kFloodHeadStart);
    Figures figures;
    std::vector<double> ms;
    for (int i = 0; i < kNormalRequests; ++i) {
        const auto start = Clock::now();
        const bool answered = fetch(port, request) == expected;
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (answered) ++figures.answered;
        ms.push_back(took);
        std::this_thread::sleep_for(kNormalPause);
    }
    std::sort(ms.begin(), ms.end());
    figures.p50 = ms[ms.size() / 2];
    figures.p99 = ms[ms.size() * 99 / 100];
    figures.max = ms.back();
    figures.flood_connections = clients.counts().connections;
    figures.flood_dropped = clients.counts().dropped;
    return figures;
}

}  // namespace

int main() {
    raise_descriptor_limit();
    std::random_device random;
    const auto dir = std::filesystem::temp_directory_path() /
                     ("quillark-flood-bench-" + std::to_string(random()));
    std::filesystem::create_directories(dir);
    const std::vector<Flood> floods = {Flood::none, Flood::header_lines, Flood::byte_trickle,
                                       Flood::idle, Flood::reconnecting};
    std::vector<Figures> figures;
    // The server's console lines would mix with the table; its error lines (one per head that
    // did not arrive in time) are counted instead. Both are back once its threads have ended.
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_stdout = dup(1);
    const int saved_stderr = dup(2);
    const int null_fd = open("/dev/null", O_WRONLY);
    const auto log = dir / "server.err";
    const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null_fd, 1);
    dup2(log_fd, 2);
    {
        auto opened =
            Database::open(dir / "prompts.db", std::make_shared<SecretBox>(dir / "secret.key"));
        if (!opened) return 1;
        auto db = std::make_shared<runtime::AsyncMutex<Database>>(std::move(opened).value());
        runtime::Runtime runtime(4);  // the application's worker count
        auto listener = bind_listener(runtime.executor(), free_port());
        if (!listener) return 1;
        const unsigned short port = static_cast<unsigned short>((*listener)->port);
        auto [shutdown, shutdown_receiver] = runtime::make_oneshot<void>();
        spawn_http_server(*listener, std::move(shutdown_receiver), db);
        const std::string expected = fetch(port, "GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        for (const Flood flood : floods) {
            figures.push_back(measure(port, flood, expected));
            // The next flood starts on an empty server.
            while ((*listener)->connections->live() > 0) std::this_thread::sleep_for(10ms);
        }
        shutdown.send();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_stdout, 1);
    dup2(saved_stderr, 2);
    long timed_out = 0;
    std::ifstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Connection timed out") != std::string::npos) ++timed_out;
    }
    std::printf(
        "| flood | normal requests answered | p50 / p99 / max ms | flood connections made / "
        "dropped | met |\n|---|---|---|---|---|\n");
    for (std::size_t i = 0; i < floods.size(); ++i) {
        const Figures& f = figures[i];
        const bool met = f.answered >= kAnsweredTarget * kNormalRequests && f.p99 <= kP99TargetMs;
        std::printf("| %s | %d / %d | %.2f / %.2f / %.2f | %ld / %ld | %s |\n", name_of(floods[i]),
                    f.answered, kNormalRequests, f.p50, f.p99, f.max, f.flood_connections,
                    f.flood_dropped, met ? "yes" : "no");
    }
    std::printf(
        "(%d flood clients, %d normal requests per flood %lld ms apart; %ld heads timed out in "
        "all; target: every request answered, p99 <= %.0f ms)\n",
        kFloodClients, kNormalRequests, static_cast<long long>(kNormalPause.count()), timed_out,
        kP99TargetMs);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
