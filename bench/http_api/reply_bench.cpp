// What one data request costs inside the server, without sockets: the database reads under the
// lock and the building of the reply bytes, over 10,000 stored prompts.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>

#include "database/database.hpp"
#include "http_api/data_replies.hpp"
#include "http_api/routes.hpp"
#include "platform/secrets/secret_box.hpp"
#include "seed_prompts.hpp"

namespace {

using namespace quillark;

struct Fixture {
    Fixture() {
        std::random_device random;
        dir = std::filesystem::temp_directory_path() /
              ("quillark-reply-bench-" + std::to_string(random()));
        std::filesystem::create_directories(dir);
        auto opened =
            Database::open(dir / "prompts.db", std::make_shared<SecretBox>(dir / "secret.key"));
        if (!opened) std::abort();
        db = std::make_unique<Database>(std::move(opened).value());
        auto seeded = bench::seed(*db);
        if (!seeded) std::abort();
        middle_id = *seeded;
    }
    ~Fixture() {
        db.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::filesystem::path dir;
    std::unique_ptr<Database> db;
    std::int64_t middle_id = 0;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void run(benchmark::State& state, const std::string& target) {
    Fixture& f = fixture();
    const RoutedRequest routed =
        route_request("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string reply = build_data_reply(*f.db, routed);
        bytes = reply.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}

void BM_OnePrompt(benchmark::State& state) {
    run(state, "/prompts/" + std::to_string(fixture().middle_id));
}
// The share of BM_OnePrompt spent in the database, i.e. under the lock.
void BM_OnePromptDatabaseReads(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto prompt = f.db->get_prompt(f.middle_id);
        auto versions = f.db->get_prompt_versions(f.middle_id);
        benchmark::DoNotOptimize(versions);
    }
}
void BM_Tags(benchmark::State& state) {
    run(state, "/tags");
}
void BM_Search(benchmark::State& state) {
    run(state, "/prompts/search?q=prompt%20123");
}

// What a request answered from a kept reply holds the lock for: the file's change check.
void BM_DataVersionCheck(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto version = f.db->data_version();
        benchmark::DoNotOptimize(version);
    }
}

BENCHMARK(BM_OnePrompt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OnePromptDatabaseReads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tags)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Search)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DataVersionCheck)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
