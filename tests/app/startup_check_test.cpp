// Start-up's check of the whole file, through the real start-up: a library with one page zeroed
// takes no write before the check has answered, whichever page it is and whichever command comes
// first, and stays byte for byte as it was; an intact library's first write waits for the check
// and goes through; the damage is said once on standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "app/store_check.hpp"
#include "support/app_fixture.hpp"
#include "support/damaged_library.hpp"
#include "support/file_snapshot.hpp"
#include "support/folder_lookups.hpp"

namespace quillark::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

// The library: 300 prompts.
const LibraryBytes& library() {
    static const LibraryBytes made = make_library(300);
    return made;
}

std::string damaged_text(const fs::path& file) {
    return file.string() + " is damaged; nothing more is written to it";
}

json new_prompt() {
    return {{"promptData",
             {{"name", "written first"},
              {"content", "a new prompt"},
              {"tags", json::array()},
              {"variables", json::object()},
              {"default_values", json::object()}}}};
}

// A data folder in `temp` holding the library with one page zeroed.
fs::path data_with_zeroed_page(const TempFolder& temp, const LibraryBytes& lib, std::int64_t page) {
    const fs::path data = temp.path() / "data";
    fs::create_directories(data);
    lib.write_with_zeroed_page(data / "prompts.db", page);
    return data;
}

// Waits until start-up has nothing more to say: its check of the whole file has answered.
void wait_until_settled(AppCore& core) {
    auto settled = std::make_shared<std::promise<void>>();
    auto done = settled->get_future();
    core.later_notices->listen([](const std::string&) {}, [settled] { settled->set_value(); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

// Every page but the first (whose loss leaves no database at all) zeroed in turn. Before the
// check, most of them let a first write through: only a write or read that met the page found
// the damage. Now either start-up refuses the file, when its own first look meets the page, or
// the first write is refused; the file is never changed.
TEST(DamagedLibraryStart, NoZeroedPageLetsTheFirstWriteThrough) {
    const LibraryBytes& lib = library();
    ASSERT_GT(lib.pages, 20);
    int started = 0;
    int missed_by_first_read = 0;
    std::vector<std::int64_t> let_through;  // pages whose file took the first write
    for (std::int64_t page = 2; page <= lib.pages; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        TempFolder temp;
        const fs::path data = data_with_zeroed_page(temp, lib, page);
        const auto before = snapshot(data);
        {
            auto core = start_core_in(data, test_secrets(temp.path()));
            if (!core.ok()) {
                EXPECT_THAT(core.error(), HasSubstr(" is damaged or not a database ("));
            } else {
                ++started;
                auto written = call_command((*core)->state, "create_prompt", Payload{new_prompt()});
                ASSERT_TRUE(written.reply);
                if (written.reply->ok()) {
                    let_through.push_back(page);
                } else {
                    EXPECT_EQ(written.reply->error(), damaged_text(data / "prompts.db"));
                }
                // Reads go on where they can: the first screen's list still reads when the page
                // lies where it does not go.
                auto listed = call_command((*core)->state, "get_latest_prompts", Payload{});
                if (listed.reply && listed.reply->ok()) ++missed_by_first_read;
            }
        }
        if (let_through.empty() || let_through.back() != page) {
            EXPECT_EQ(snapshot(data), before);
        }
    }
    EXPECT_EQ(let_through, std::vector<std::int64_t>{}) << "of " << lib.pages << " pages";
    EXPECT_GT(started, lib.pages / 2);
    EXPECT_GT(missed_by_first_read, 0);
}

// Each command that writes, sent first after start-up, waits for the check and is refused; a page
// of the prompts table is zeroed, which none of the settings, category or backend writes meets.
TEST(DamagedLibraryStart, EveryWriteThatComesFirstIsRefused) {
    const LibraryBytes& lib = library();
    ASSERT_GT(lib.prompt_pages.size(), 4u);
    const std::int64_t page = lib.prompt_pages[lib.prompt_pages.size() / 2];
    const json backend = {
        {"name", "b"},      {"provider", "openai"}, {"base_url", "http://127.0.0.1:9/v1"},
        {"api_key", ""},    {"model", "m"},         {"api_type", "openai"},
        {"is_active", true}};
    json version = new_prompt();
    version["promptData"]["origin"] = 2;
    const std::pair<const char*, json> writes[] = {
        {"create_prompt", new_prompt()},
        {"create_prompt_version", version},
        {"update_prompt", {{"id", 2}, {"promptData", new_prompt()["promptData"]}}},
        {"delete_prompt", {{"id", 3}}},
        {"create_category", {{"categoryData", {{"name", "c"}, {"color", "#123456"}}}}},
        {"create_model_backend", {{"backendData", backend}}},
        {"update_model_backend", {{"id", 1}, {"backendData", backend}}},
        {"delete_model_backend", {{"id", 1}}},
        {"update_setting", {{"key", "language"}, {"value", "ja"}}},
        {"batch_update_settings", {{"settings", json::array({json::array({"language", "ja"})})}}},
        {"update_local_server_settings", {{"port", 30018}, {"autoStart", true}, {"enabled", true}}},
    };
    for (const auto& [command, args] : writes) {
        SCOPED_TRACE(command);
        TempFolder temp;
        const fs::path data = data_with_zeroed_page(temp, lib, page);
        const auto before = snapshot(data);
        {
            auto core = start_core_in(data, test_secrets(temp.path()));
            ASSERT_TRUE(core.ok()) << core.error();
            auto written = call_command((*core)->state, command, Payload{args});
            ASSERT_TRUE(written.reply);
            EXPECT_FALSE(written.reply->ok()) << written.reply->value();
            if (!written.reply->ok()) {
                EXPECT_THAT(written.reply->error(), HasSubstr(damaged_text(data / "prompts.db")));
            }
        }
        EXPECT_EQ(snapshot(data), before);
    }
}

TEST(IntactLibraryStart, TheFirstWriteWaitsForTheCheckAndGoesThrough) {
    TempFolder temp;
    const fs::path data = temp.path() / "data";
    fs::create_directories(data);
    std::ofstream(data / "prompts.db", std::ios::binary) << library().bytes;
    auto core = start_core_in(data, test_secrets(temp.path()));
    ASSERT_TRUE(core.ok()) << core.error();
    ASSERT_TRUE((*core)->state.writes);
    auto written = call_command((*core)->state, "create_prompt", Payload{new_prompt()});
    ASSERT_TRUE(written.reply);
    ASSERT_TRUE(written.reply->ok()) << written.reply->error();
    EXPECT_EQ(json::parse(written.reply->value()), 301);
    // It went through the gate, which opens only once the check has answered.
    EXPECT_TRUE((*core)->state.writes->is_open());
    wait_until_settled(**core);
}

// A new library is checked, empty, before its schema is written: no second check in that run.
TEST(NewLibraryStart, TheCheckAtOpenIsTheRunsCheck) {
    TempFolder temp;
    auto core = start_core_in(temp.path() / "data", test_secrets(temp.path()));
    ASSERT_TRUE(core.ok()) << core.error();
    EXPECT_EQ((*core)->store_check, nullptr);
    EXPECT_TRUE((*core)->state.writes->is_open());
    wait_until_settled(**core);
}

TEST(DamagedLibraryStart, RunSaysItOnceOnStandardError) {
    TempFolder temp;
    const auto lookups = fake_lookups({{"XDG_DATA_HOME", (temp / "share").string()},
                                       {"XDG_CONFIG_HOME", (temp / "config").string()}},
                                      std::nullopt);
    const fs::path data = temp / "share" / "quillark";
    fs::create_directories(data);
    const LibraryBytes& lib = library();
    lib.write_with_zeroed_page(data / "prompts.db", lib.prompt_pages[lib.prompt_pages.size() / 2]);

    std::mutex lines;
    std::string errors;
    const FailureReport report = [&](std::string_view line) {
        std::lock_guard lock(lines);
        (errors += line) += '\n';
    };
    ShellSteps shell{nullptr, [&](AppCore& core) -> Result<void> {
                         wait_until_settled(core);
                         return {};
                     }};
    ASSERT_EQ(run(shell, lookups, report), 0);
    std::lock_guard lock(lines);
    EXPECT_EQ(errors, damaged_file_notice(data / "prompts.db") + "\n");
    EXPECT_EQ(damaged_file_notice("/home/ann/.local/share/quillark/prompts.db"),
              "The database file /home/ann/.local/share/quillark/prompts.db is damaged: nothing "
              "more is written to it, and Quillark reads from it what it still can, so changes "
              "made now are not saved.");
}

}  // namespace
}  // namespace quillark::test
