// The prompt library at scale: 100,000 prompt rows in 20,000 version families. The latest-
// versions list is measured end to end (query, rows to records, compact JSON text) against a
// bare C-API scan of the same statement that only touches every column, in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/malloc_tuning.hpp"
#include "database/database.hpp"
#include "database/prompt_sql.hpp"
#include "database/records_json.hpp"
#include "platform/secrets/secret_box.hpp"

namespace {

using namespace quillark;

// 20,000 families of 5 versions each gives the 100,000 rows.
constexpr int kFamilies = 20000;
constexpr int kVersions = 5;

// The "{{topic}}" entry puts a template placeholder into some of the generated text.
const char* const kWords[] = {
    "summarise", "the",         "following", "customer", "email",    "and",       "extract",
    "every",     "action",      "item",      "with",     "owner",    "due",       "date",
    "tone",      "formal",      "reply",     "in",       "language", "{{topic}}", "translate",
    "product",   "description", "into",      "bullet",   "points"};

// Appends whole random words until the length reaches at least bytes, so the result can run over
// by up to one word plus its space.
std::string words(std::mt19937& rng, std::size_t bytes) {
    std::string out;
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
    while (out.size() < bytes) {
        if (!out.empty()) out += ' ';
        out += kWords[pick(rng)];
    }
    return out;
}

class Library {
  public:
    Library() {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/quillark-bench-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        auto opened = Database::open(folder_ / "prompts.db",
                                     std::make_shared<SecretBox>(folder_ / "secret.key"));
        if (!opened) {
            std::fprintf(stderr, "open failed: %s\n", opened.error().c_str());
            std::exit(1);
        }
        db_ = std::make_unique<Database>(std::move(opened).value());
        fill();
    }
    // The database is closed before its folder is deleted, so no open handle points into the
    // removed files.
    ~Library() {
        db_.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    Database& db() { return *db_; }
    std::filesystem::path file() const { return folder_ / "prompts.db"; }

  private:
    // The rows are inserted through the raw handle in a single transaction, so the 100,000 inserts
    // commit once. ANALYZE afterwards gathers statistics that SQLite's planner uses for the
    // measured queries.
    void fill() {
        sqlite3* raw = db_->native_handle();
        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(raw,
                           "INSERT INTO prompts (name, description, content, category, tags, "
                           "variables, default_values, score, timeout, version, origin, "
                           "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                           "?10, ?11, ?12, ?13)",
                           -1, &stmt, nullptr);
        // A fixed seed gives the same library, and so comparable figures, on every run.
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> tag_pick(0, 49), category(1, 4), second(0, 86399 * 365);
        for (int family = 0; family < kFamilies; ++family) {
            // All five versions of a family share this origin, for example family 3 gives 3 * 5 +
            // 1 = 16.
            const std::int64_t origin = std::int64_t{family} * kVersions + 1;
            for (int version = 1; version <= kVersions; ++version) {
                // Every name begins "Prompt <family> ", and the search benchmark relies on this.
                std::string name = "Prompt " + std::to_string(family) + " " + words(rng, 20);
                std::string description = words(rng, 120);
                std::string content = words(rng, 800);
                // Three tags per row: two "tagN" and one non-ASCII "用例N", with N from 0 to 49.
                // Because N never exceeds 49, no other tag begins with "tag7".
                std::string tags = "[\"tag" + std::to_string(tag_pick(rng)) + "\",\"tag" +
                                   std::to_string(tag_pick(rng)) + "\",\"用例" +
                                   std::to_string(tag_pick(rng)) + "\"]";
                std::string variables =
                    R"({"topic":"quarterly report","language":"English","tone":"formal"})";
                std::string defaults = R"({"topic":"","language":"English","tone":"neutral"})";
                int s = second(rng);
                char stamp[32];
                // Day and month both come from s / 86400, with the month taken mod 12 and the day
                // mod 28, so every stamp is a valid 2024 date. For example s = 100000 gives
                // "2024-02-02 03:46:40". created_at and updated_at get the same stamp.
                std::snprintf(stamp, sizeof stamp, "2024-%02d-%02d %02d:%02d:%02d",
                              1 + (s / 86400) % 12, 1 + (s / 86400) % 28, (s / 3600) % 24,
                              (s / 60) % 60, s % 60);
                // SQLITE_TRANSIENT makes SQLite copy the bytes at bind time, because these strings
                // are destroyed at the end of each loop pass, before the next step.
                auto text = [&](int i, const std::string& v) {
                    sqlite3_bind_text(stmt, i, v.c_str(), static_cast<int>(v.size()),
                                      SQLITE_TRANSIENT);
                };
                text(1, name);
                text(2, description);
                text(3, content);
                sqlite3_bind_int64(stmt, 4, category(rng));
                text(5, tags);
                text(6, variables);
                text(7, defaults);
                sqlite3_bind_double(stmt, 8, 7.5);
                sqlite3_bind_int64(stmt, 9, 60);
                sqlite3_bind_int64(stmt, 10, version);
                sqlite3_bind_int64(stmt, 11, origin);
                text(12, stamp);
                text(13, stamp);
                // Reset lets the one prepared statement run again. All 13 parameters are bound
                // again on each pass, so no value carries over from the previous row.
                sqlite3_step(stmt);
                sqlite3_reset(stmt);
            }
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_exec(raw, "ANALYZE", nullptr, nullptr, nullptr);
    }

    std::filesystem::path folder_;
    std::unique_ptr<Database> db_;
};

// A function-local static: the library is built and filled once, by whichever benchmark runs
// first, and is shared by all. Its destructor removes the temporary folder at exit.
Library& library() {
    static Library instance;
    return instance;
}

// What a bare scan does: step every row and take every column's bytes as SQLite holds them.
std::size_t bare_scan(sqlite3* raw) {
    // Runs the same SQL text as the end-to-end path, so the only difference between the two is the
    // conversion work.
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(raw, latest_prompts_sql().c_str(), -1, &stmt, nullptr);
    std::size_t touched = 0;
    // Summing integer and float values and text lengths gives the loop a result to return, so the
    // column reads cannot be optimised away.
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int i = 0; i < static_cast<int>(kPromptColumns.size()); ++i) {
            switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_INTEGER:
                    touched += static_cast<std::size_t>(sqlite3_column_int64(stmt, i));
                    break;
                case SQLITE_FLOAT:
                    touched += static_cast<std::size_t>(sqlite3_column_double(stmt, i));
                    break;
                case SQLITE_TEXT:
                    // Fetching the text first makes SQLite hold it in UTF-8, and the byte count
                    // that follows is then measured on that form.
                    sqlite3_column_text(stmt, i);
                    touched += static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
                    break;
                default:
                    break;
            }
        }
    }
    sqlite3_finalize(stmt);
    return touched;
}

// The page's answer, as the command produces it: rows written straight as JSON text.
std::string latest_as_json(Database& db) {
    auto json = db.get_latest_prompts_json();
    if (!json) {
        std::fprintf(stderr, "query failed: %s\n", json.error().c_str());
        std::exit(1);
    }
    return std::move(json).value();
}

// The same text through the records (get_latest_prompts, then write_json): the earlier path.
std::string latest_via_records(Database& db) {
    auto prompts = db.get_latest_prompts();
    if (!prompts) {
        std::fprintf(stderr, "query failed: %s\n", prompts.error().c_str());
        std::exit(1);
    }
    std::string out;
    write_json(out, *prompts);
    return out;
}

void BM_LatestPromptsEndToEnd(benchmark::State& state) {
    auto& db = library().db();
    std::size_t rows = 0;
    for (auto _ : state) {
        std::string json = latest_as_json(db);
        benchmark::DoNotOptimize(json.data());
        // Reports kFamilies, the number of families filled in; the count is not taken from the
        // JSON.
        rows = static_cast<std::size_t>(kFamilies);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_LatestPromptsViaRecords(benchmark::State& state) {
    auto& db = library().db();
    for (auto _ : state) {
        std::string json = latest_via_records(db);
        benchmark::DoNotOptimize(json.data());
    }
}

void BM_LatestPromptsBareScan(benchmark::State& state) {
    sqlite3* raw = library().db().native_handle();
    for (auto _ : state) benchmark::DoNotOptimize(bare_scan(raw));
}

// Both measured alternately in the same iterations, so the ratio is not skewed by when each
// ran. Thread CPU time, not wall time: other work on a shared machine then barely moves the
// ratio (SQLite's reads of the file are system time of this thread and count on both sides).
double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_LatestPromptsRatio(benchmark::State& state) {
    auto& db = library().db();
    // Each iteration runs the bare scan and then the end-to-end path, timed back to back around
    // the shared t1, so both see the same cache and machine state.
    double end_to_end = 0, bare = 0;
    for (auto _ : state) {
        double t0 = thread_cpu_seconds();
        benchmark::DoNotOptimize(bare_scan(db.native_handle()));
        double t1 = thread_cpu_seconds();
        std::string json = latest_as_json(db);
        benchmark::DoNotOptimize(json.data());
        double t2 = thread_cpu_seconds();
        bare += t1 - t0;
        end_to_end += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bare_cpu_ms"] = bare * 1000 / n;
    state.counters["end_to_end_cpu_ms"] = end_to_end * 1000 / n;
    // Built from totals rather than a mean of per-iteration ratios. For example, 40 ms bare and
    // 120 ms end to end give a ratio of 3.0.
    state.counters["ratio"] = end_to_end / bare;
}

// The two halves of the records path, to show where its time went.
void BM_LatestPromptsRecordsOnly(benchmark::State& state) {
    auto& db = library().db();
    for (auto _ : state) {
        auto prompts = db.get_latest_prompts();
        benchmark::DoNotOptimize(prompts.ok());
    }
}

void BM_LatestPromptsJsonOnly(benchmark::State& state) {
    // The query runs once, outside the timed loop, so only write_json is measured.
    auto prompts = library().db().get_latest_prompts();
    for (auto _ : state) {
        std::string out;
        write_json(out, *prompts);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_SearchPrompts(benchmark::State& state) {
    auto& db = library().db();
    std::size_t found = 0;
    for (auto _ : state) {
        // The trailing space makes this match family 1999 only: "Prompt 19990 " differs at the
        // character after "1999", where it has '0' instead of a space.
        auto rows = db.search_prompts("Prompt 1999 ");
        found = rows ? rows->size() : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["rows"] = static_cast<double>(found);
}

// The command's form: the same search written straight as JSON text.
void BM_SearchPromptsJson(benchmark::State& state) {
    auto& db = library().db();
    for (auto _ : state) {
        auto json = db.search_prompts_json("Prompt 1999 ");
        benchmark::DoNotOptimize(json.ok());
    }
}

void BM_PromptsByTag(benchmark::State& state) {
    auto& db = library().db();
    std::size_t found = 0;
    for (auto _ : state) {
        // Upper case, while the stored tags are lower case, so the row count also shows how
        // get_prompts_by_tag compares case.
        auto rows = db.get_prompts_by_tag("TAG7");
        found = rows ? rows->size() : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["rows"] = static_cast<double>(found);
}

// Start-up's open of an intact library: the survey of the schema and the default rows, no write.
void BM_OpenIntactLibrary(benchmark::State& state) {
    // Opens a second connection to the file while the library's own connection stays open, passing
    // no SecretBox. Each iteration's Database is destroyed at the end of the loop body, before the
    // next open.
    const auto file = library().file();
    for (auto _ : state) {
        auto opened = Database::open(file, nullptr);
        if (!opened) {
            state.SkipWithError(opened.error().c_str());
            return;
        }
    }
}

// What start-up's check of the whole file costs, on its own thread beside the window: SQLite's
// quick_check reads every page of the 100,000 rows (~140 MB).
void BM_QuickCheck(benchmark::State& state) {
    sqlite3* raw = library().db().native_handle();
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        // A quick_check answers with a single row "ok" when it finds nothing wrong, and otherwise
        // with rows describing the problems, so only the first row is looked at.
        sqlite3_prepare_v2(raw, "PRAGMA quick_check", -1, &stmt, nullptr);
        const unsigned char* answer =
            sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_text(stmt, 0) : nullptr;
        const bool ok =
            answer != nullptr && std::string_view(reinterpret_cast<const char*>(answer)) == "ok";
        sqlite3_finalize(stmt);
        if (!ok) {
            state.SkipWithError("quick_check did not answer ok");
            return;
        }
    }
}

// Every figure is reported in milliseconds, to suit the 100,000-row library.
BENCHMARK(BM_LatestPromptsEndToEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatestPromptsViaRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatestPromptsBareScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatestPromptsRatio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatestPromptsRecordsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatestPromptsJsonOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPrompts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPromptsJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PromptsByTag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenIntactLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickCheck)->Unit(benchmark::kMillisecond);

}  // namespace

// The application's own allocator settings (src/main.cpp), so that the end-to-end figure is
// the one the program sees.
int main(int argc, char** argv) {
    // Runs before any benchmark, so the shared library is filled under the same allocator
    // settings.
    quillark::keep_freed_memory_for_reuse();
    benchmark::Initialize(&argc, argv);
    // Any flag Google Benchmark does not recognise ends the run with status 1 before anything is
    // measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
