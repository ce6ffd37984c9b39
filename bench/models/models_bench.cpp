// Model-call benchmarks against a loopback fake endpoint:
//  1. eight call_model calls at once through the dispatcher to an endpoint that answers after
//     200 ms; the wall time of all eight against the 200 ms of one (target <= 1.15x);
//  2. the per-call cost of call_model (and of the bare client) against a `curl` process doing
//     the same request to an endpoint that answers at once.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "platform/http/http_client.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_endpoint.hpp"

// Declared for posix_spawnp, which passes it so the spawned curl gets this process's environment,
// PATH included.
extern char** environ;

namespace {

using namespace quillark;
using Clock = std::chrono::steady_clock;

// The body both fake endpoints answer with: one choice whose message content is "ok", plus token
// usage.
constexpr const char* kReply =
    R"({"choices":[{"message":{"content":"ok"}}],"usage":{"prompt_tokens":1,"completion_tokens":1,"total_tokens":2}})";

// The argument object call_model receives; base is the fake endpoint's base URL. The bare-client
// test also sends it, dumped with an empty base, as its request body.
nlohmann::json call_args(const std::string& base) {
    return {{"backend",
             {{"name", "bench"},
              {"provider", "openai"},
              {"base_url", base},
              {"api_key", "sk-bench"},
              {"model", "m"},
              {"api_type", "openai"},
              {"is_active", true}}},
            {"prompt", "Say ok."},
            {"promptTimeout", 10}};
}

// Starts `count` calls through the dispatcher at once and waits for every reply.
double run_calls_at_once(AppState& app, const std::string& base, int count, int* failures) {
    // The mutex, condition variable and counter are captured by reference in every reply callback,
    // so the function must not return before all count replies have come in.
    std::mutex mutex;
    std::condition_variable done;
    int replies = 0;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        invoke_handler(app, "call_model", Payload{call_args(base)}, [&](CommandResult result) {
            std::lock_guard lock(mutex);
            // Replies may come in on different worker threads, so the failure count and the reply
            // count are only changed under the lock.
            if (!result.ok()) ++*failures;
            ++replies;
            done.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    // The predicate covers replies that all came in before the wait began, as well as spurious
    // wake-ups.
    done.wait(lock, [&] { return replies == count; });
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Mean wall time of one curl process, including its start-up, over rounds runs; -1 if a spawn
// fails. rounds must be above zero, since it divides the total.
double curl_process_ms(const std::string& url, int rounds) {
    const std::string body =
        R"({"max_tokens":4096,"messages":[{"content":"Say ok.","role":"user"}],"model":"m","temperature":0.7})";
    std::vector<std::string> argv_text = {"curl",
                                          "-s",
                                          "-o",
                                          "/dev/null",
                                          "-X",
                                          "POST",
                                          "-H",
                                          "Content-Type: application/json",
                                          "-H",
                                          "Authorization: Bearer sk-bench",
                                          "--data-binary",
                                          body,
                                          url};
    // argv points into argv_text's own buffers, so argv_text must outlive every spawn; execution
    // needs the closing nullptr.
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds;
}

}  // namespace

int main() {
    // The console lines of call_model would drown the figures.
    std::fflush(stdout);
    // The real stdout is kept here so unmute can restore it once mute has pointed fd 1 at
    // /dev/null.
    const int saved_stdout = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    auto mute = [&] { dup2(null_fd, 1); };
    auto unmute = [&] {
        // Flushing first sends text buffered while muted to /dev/null rather than to the console.
        std::fflush(stdout);
        dup2(saved_stdout, 1);
    };

    // With four workers, if each call held a worker for its whole 200 ms, eight calls would run in
    // two waves, about 400 ms, a ratio near 2.0.
    runtime::Runtime runtime(4);
    // No database is given: call_model is the only command this benchmark sends.
    AppState app{runtime.executor(), nullptr, nullptr, nullptr, {}};

    using test::FakeEndpoint;
    using test::http_reply;
    // The slow endpoint waits 200 ms before replying; the fast one replies at once.
    FakeEndpoint slow({test::pause(std::chrono::milliseconds(200)),
                       test::send(http_reply(200, "OK", "application/json", kReply))});
    FakeEndpoint fast({test::send(http_reply(200, "OK", "application/json", kReply))});

    mute();
    int failures = 0;
    run_calls_at_once(app, slow.base_url(), 1, &failures);  // warm-up: threads, TLS init
    double one = 0;
    // The mean of three runs, taken after the warm-up call above.
    for (int i = 0; i < 3; ++i) one += run_calls_at_once(app, slow.base_url(), 1, &failures);
    one /= 3;
    double eight = 0;
    for (int i = 0; i < 3; ++i) eight += run_calls_at_once(app, slow.base_url(), 8, &failures);
    eight /= 3;

    constexpr int kRounds = 200;
    // One untimed call to the fast endpoint first, so that the timed rounds do not include its
    // first connection.
    run_calls_at_once(app, fast.base_url(), 1, &failures);
    double command_total = 0;
    for (int i = 0; i < kRounds; ++i) {
        command_total += run_calls_at_once(app, fast.base_url(), 1, &failures);
    }
    HttpRequest request;
    request.url = fast.base_url() + "/chat/completions";
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer sk-bench"}};
    request.body = call_args("").dump();
    request.timeout_seconds = 10;
    const auto client_start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        if (!perform_post(request).ok()) ++failures;
    }
    const double client_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - client_start).count() / kRounds;
    const double curl_ms = curl_process_ms(fast.base_url() + "/chat/completions", kRounds);
    unmute();

    std::printf("call_model: 1 call to a 200 ms endpoint        %8.1f ms\n", one);
    std::printf("call_model: 8 calls at once, wall time         %8.1f ms\n", eight);
    // The ratio is taken against the nominal 200 ms, not the measured single call: an eight-call
    // wall time of 220 ms gives 1.100.
    std::printf("call_model: ratio 8-at-once / 200 ms           %8.3f x (target <= 1.15)\n",
                eight / 200.0);
    std::printf("call_model via dispatcher, immediate endpoint  %8.3f ms per call\n",
                command_total / kRounds);
    std::printf("bare client (perform_post), same endpoint      %8.3f ms per call\n", client_ms);
    std::printf("curl process, same request                     %8.3f ms per call\n", curl_ms);
    std::printf("failed calls: %d\n", failures);
    // The exit status is non-zero if any call, through the dispatcher or the bare client, failed.
    return failures == 0 ? 0 : 1;
}
