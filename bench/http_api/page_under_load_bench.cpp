// The page's own commands while local tools read the API: get_prompt and get_latest_prompts
// through the dispatcher (as the window's bridge calls them) over 10,000 prompts, first on an
// idle program, then with every core busy computing and no API traffic (what the machine alone
// does to the page's latency), then with 16 and with 64 clients looping on /prompts/search?q=
// (every prompt) and /tags (half of them each) over loopback, each request on its own
// connection. An empty task posted to the same workers is timed beside them: under load it shows
// how much of a command's time is only the waking of threads. Prints each one's median and 99th
// percentile and the p99 against the idle one.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.hpp"
#include "http_api/http_server.hpp"
#include "platform/secrets/secret_box.hpp"
#include "runtime/runtime.hpp"
#include "seed_prompts.hpp"

namespace {

using namespace quillark;
using Clock = std::chrono::steady_clock;

unsigned short free_port() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

// One request on its own connection, read to the end; false when it failed.
bool fetch(unsigned short port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                  static_cast<ssize_t>(request.size());
    static thread_local std::vector<char> sink(1 << 16);
    std::size_t total = 0;
    while (ok) {
        const ssize_t got = ::recv(fd, sink.data(), sink.size(), 0);
        if (got < 0) ok = false;
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return ok && total > 0;
}

class Load {
  public:
    Load(unsigned short port, int clients) {
        for (int i = 0; i < clients; ++i) {
            const std::string target = i % 2 == 0 ? "/prompts/search?q=" : "/tags";
            threads_.emplace_back([this, port, target] {
                const std::string request =
                    "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                while (!stop_) {
                    if (fetch(port, request))
                        ++done_;
                    else
                        ++failed_;
                }
            });
        }
    }
    ~Load() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    long done() const { return done_; }
    long failed() const { return failed_; }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<long> done_{0};
    std::atomic<long> failed_{0};
    std::vector<std::thread> threads_;
};

// One thread per core, each computing without pause: a machine busy with other programs, with
// no request to the API at all.
class BusyCores {
  public:
    BusyCores() {
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
            threads_.emplace_back([this] {
                volatile std::uint64_t x = 0;
                while (!stop_.load(std::memory_order_relaxed)) x = x * 31 + 7;
            });
        }
    }
    ~BusyCores() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// An empty task posted to the workers and waited for: the two thread wake-ups that every page
// command also makes, with no command, lock or database behind them.
constexpr const char* kEmptyTask = "(empty task)";

double empty_task_ms(AppState& app) {
    std::mutex mutex;
    std::condition_variable done;
    bool ran = false;
    const auto start = Clock::now();
    boost::asio::post(app.executor, [&] {
        std::lock_guard lock(mutex);
        ran = true;
        done.notify_all();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return ran; });
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One call through the dispatcher, waited for; its wall time in ms.
double call_ms(AppState& app, const char* command, const nlohmann::json& args) {
    if (command == kEmptyTask) return empty_task_ms(app);
    std::mutex mutex;
    std::condition_variable done;
    bool replied = false;
    bool ok = false;
    const auto start = Clock::now();
    invoke_handler(app, command, Payload{args}, [&](CommandResult result) {
        std::lock_guard lock(mutex);
        ok = result.ok();
        replied = true;
        done.notify_all();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return replied; });
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!ok) std::fprintf(stderr, "%s failed\n", command);
    return ms;
}

struct Figures {
    double p50 = 0;
    double p99 = 0;
    std::size_t calls = 0;
};

// `rounds` calls, each after a short random pause so that they meet the load at every phase;
// fewer when they take longer than 15 s in all (a starved page), at least 10.
Figures measure(AppState& app, const char* command, const nlohmann::json& args, int rounds) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause_us(0, 2000);
    std::vector<double> times;
    const auto give_up = Clock::now() + std::chrono::seconds(15);
    for (int i = 0; i < rounds && (i < 10 || Clock::now() < give_up); ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
        times.push_back(call_ms(app, command, args));
    }
    std::sort(times.begin(), times.end());
    auto at = [&](double q) {
        return times[std::min(times.size() - 1, static_cast<std::size_t>(q * times.size()))];
    };
    return {at(0.5), at(0.99), times.size()};
}

}  // namespace

int main() {
    std::random_device random;
    const auto dir = std::filesystem::temp_directory_path() /
                     ("quillark-page-load-bench-" + std::to_string(random()));
    std::filesystem::create_directories(dir);
    std::int64_t middle = 0;
    {
        auto opened =
            Database::open(dir / "prompts.db", std::make_shared<SecretBox>(dir / "secret.key"));
        if (!opened) return 1;
        auto seeded = bench::seed(*opened);
        if (!seeded) return 1;
        middle = *seeded;
        runtime::Runtime runtime(4);  // the application's worker count
        AppState app{runtime.executor(),
                     std::make_shared<runtime::AsyncMutex<Database>>(std::move(opened).value()),
                     nullptr,
                     nullptr,
                     {}};
        auto listener = bind_listener(runtime.executor(), free_port());
        if (!listener) return 1;
        const unsigned short port = static_cast<unsigned short>((*listener)->port);
        auto [shutdown, shutdown_receiver] = runtime::make_oneshot<void>();
        // The server's console lines would mix with the table.
        std::fflush(stdout);
        const int saved_stdout = dup(1);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        spawn_http_server(*listener, std::move(shutdown_receiver), app.db);
        fetch(port, "GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");

        struct Command {
            const char* name;
            nlohmann::json args;
            int rounds;
        };
        const std::vector<Command> commands = {
            {"get_prompt", {{"id", middle}}, 1000},
            {"get_latest_prompts", nlohmann::json::object(), 100},
            {kEmptyTask, nullptr, 1000}};
        struct Phase {
            const char* name;
            int clients;  // API clients; -1: every core busy computing, no API traffic
        };
        const std::vector<Phase> phases = {
            {"idle", 0}, {"every core busy, no API", -1}, {"16 clients", 16}, {"64 clients", 64}};
        std::vector<std::vector<Figures>> figures(commands.size());
        std::vector<std::string> rates;
        for (const auto& phase : phases) {
            auto busy = phase.clients < 0 ? std::make_unique<BusyCores>() : nullptr;
            auto load = std::make_unique<Load>(port, std::max(phase.clients, 0));
            std::this_thread::sleep_for(std::chrono::milliseconds(phase.clients ? 500 : 0));
            const long before = load->done();
            const auto start = Clock::now();
            for (std::size_t c = 0; c < commands.size(); ++c) {
                for (int warm = 0; warm < 5; ++warm)
                    call_ms(app, commands[c].name, commands[c].args);
                figures[c].push_back(
                    measure(app, commands[c].name, commands[c].args, commands[c].rounds));
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            char rate[32] = "-";
            if (phase.clients > 0)
                std::snprintf(rate, sizeof rate, "%.0f", (load->done() - before) / seconds);
            rates.push_back(rate);
            if (load->failed() > 0)
                std::fprintf(stderr, "%ld failed API requests\n", load->failed());
        }
        shutdown.send();
        std::fflush(stdout);
        dup2(saved_stdout, 1);
        std::printf("| load |");
        for (const auto& command : commands)
            std::printf(command.name == kEmptyTask ? " %s p50 / p99 ms | p99 / idle p99 |"
                                                   : " `%s` p50 / p99 ms | p99 / idle p99 |",
                        command.name);
        std::printf(" API requests/s |\n|---|");
        for (std::size_t c = 0; c < commands.size(); ++c) std::printf("---|---|");
        std::printf("---|\n");
        for (std::size_t p = 0; p < phases.size(); ++p) {
            std::printf("| %s |", phases[p].name);
            for (std::size_t c = 0; c < commands.size(); ++c) {
                const auto& f = figures[c];
                std::printf(" %.2f / %.2f | %.2f |", f[p].p50, f[p].p99, f[p].p99 / f[0].p99);
            }
            std::printf(" %s |\n", rates[p].c_str());
        }
        for (std::size_t c = 0; c < commands.size(); ++c) {
            std::printf("(%s calls per phase:", commands[c].name);
            for (const auto& phase : figures[c]) std::printf(" %zu", phase.calls);
            std::printf(")\n");
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
