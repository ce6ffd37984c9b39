/*
 * Drives start-up from end to end against fake folder lookups in a temporary folder. start_core
 * builds the data folder, the database and the shared server state, and start_core_in opens a
 * given data folder. run wraps start-up with the shell's prepare and window steps and turns any
 * failure into exit status 101 and one line handed to the FailureReport. The tests check where the
 * folder lands when variables are missing, that rows survive a second start, the exact failure
 * texts, and that run_on_context_thread works on another thread with a large stack.
 */
#include "app/startup.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sqlite3.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <fstream>
#include <map>

#include "support/app_fixture.hpp"
#include "support/folder_lookups.hpp"

namespace quillark::test {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh TempFolder, and lookups_under sets only XDG_DATA_HOME, so the data folder
// becomes that path plus quillark.
class StartUp : public ::testing::Test {
  protected:
    FolderLookups lookups_under(const fs::path& data_home) {
        return fake_lookups({{"XDG_DATA_HOME", data_home.string()}}, std::nullopt);
    }
    TempFolder temp_;
};

TEST_F(StartUp, CreatesTheFolderAndDatabaseAndSharedState) {
    auto core = start_core(lookups_under(temp_.path() / "share"));
    ASSERT_TRUE(core.ok()) << core.error();
    // The permission checks below compare exact masks, so any extra group or other bit fails them.
    EXPECT_TRUE(fs::is_regular_file(temp_.path() / "share" / "quillark" / "prompts.db"));
    // Private to the user.
    EXPECT_EQ(fs::status(temp_.path() / "share" / "quillark").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(temp_.path() / "share" / "quillark" / "prompts.db").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);

    // The server state is reached only through an awaitable read, so a local io_context drives it.
    // io.run returns once the detached coroutine has finished, which is why seen can be checked
    // straight after.
    boost::asio::io_context io;
    std::optional<std::pair<std::int32_t, bool>> seen;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            auto state = co_await (*core)->state.server->read();
            seen.emplace(state->port, state->running);
            EXPECT_FALSE(state->shutdown_sender.has_value());
        },
        boost::asio::detached);
    io.run();
    ASSERT_TRUE(seen);
    // A fresh start stores port 30017 and a server that is not running.
    EXPECT_EQ(seen->first, 30017);
    EXPECT_FALSE(seen->second);
}

TEST_F(StartUp, CreatesTheWholeChainUnderHomeOrTheWorkingFolder) {
    const fs::path home = temp_.path() / "home";
    {
        // With only HOME set, and that home not yet on disk, the whole chain .local/share/quillark
        // is created. The block closes this core before the next start.
        auto core = start_core(fake_lookups({{"HOME", home.string()}}, "/nonexistent"));
        ASSERT_TRUE(core.ok()) << core.error();
    }
    EXPECT_TRUE(fs::is_regular_file(home / ".local" / "share" / "quillark" / "prompts.db"));

    // The working folder is restored right after start_core and before any ASSERT, so a failing
    // check cannot leave the process in the test folder.
    const fs::path before = fs::current_path();
    fs::create_directories(temp_.path() / "work");
    fs::current_path(temp_.path() / "work");
    // With no variables at all, the data folder falls back to .quillark in the working folder.
    auto core = start_core(fake_lookups({}, std::nullopt));
    fs::current_path(before);
    ASSERT_TRUE(core.ok()) << core.error();
    EXPECT_TRUE(fs::is_regular_file(temp_.path() / "work" / ".quillark" / "prompts.db"));
}

TEST_F(StartUp, ASecondStartKeepsStoredRows) {
    {
        auto core = start_core_in(temp_.path() / "data", test_secrets(temp_.path()));
        ASSERT_TRUE(core.ok()) << core.error();
        auto outcome = call_command((*core)->state, "update_setting",
                                    Payload{nlohmann::json{{"key", "language"}, {"value", "ja"}}});
        ASSERT_TRUE(outcome.reply && outcome.reply->ok());
    }
    auto again = start_core_in(temp_.path() / "data", test_secrets(temp_.path()));
    ASSERT_TRUE(again.ok()) << again.error();
    auto outcome =
        call_command((*again)->state, "get_setting", Payload{nlohmann::json{{"key", "language"}}});
    ASSERT_TRUE(outcome.reply && outcome.reply->ok());
    EXPECT_EQ(nlohmann::json::parse(outcome.reply->value())["value"], "ja");
}

TEST_F(StartUp, FailuresEndWithStatus101AndTheirText) {
    // A plain file named quillark sits where the data folder must go, so creating the folder fails
    // with "File exists" and run stops before the window step.
    std::ofstream(temp_.path() / "quillark") << "in the way";
    std::string errors;
    const FailureReport report = [&](std::string_view line) { (errors += line) += '\n'; };
    bool window_ran = false;
    ShellSteps shell{nullptr, [&](AppCore&) -> Result<void> {
                         window_ran = true;
                         return {};
                     }};
    EXPECT_EQ(run(shell, lookups_under(temp_.path()), report), 101);
    EXPECT_EQ(errors, "failed to create data directory: File exists\n");
    EXPECT_FALSE(window_ran);

    fs::create_directories(temp_.path() / "other" / "quillark");
    const fs::path junk = temp_.path() / "other" / "quillark" / "prompts.db";
    std::ofstream(junk) << std::string(4096, 'x');  // not a database
    errors.clear();
    // SQLite's own reason appears in parentheses, and the whole message is quoted after the step's
    // prefix.
    EXPECT_EQ(run(shell, lookups_under(temp_.path() / "other"), report), 101);
    EXPECT_EQ(errors, "failed to initialize database: \"" + junk.string() +
                          " is damaged or not a database (file is not a database); it was left "
                          "as it is\"\n");
    EXPECT_FALSE(window_ran);

    // Another program's database under our name.
    const fs::path foreign = temp_.path() / "third" / "quillark" / "prompts.db";
    fs::create_directories(foreign.parent_path());
    // This builds a valid SQLite file without a prompts table, which start-up must refuse rather
    // than give this program's schema.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE notes (body TEXT)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    errors.clear();
    EXPECT_EQ(run(shell, lookups_under(temp_.path() / "third"), report), 101);
    EXPECT_EQ(errors, "failed to initialize database: \"" + foreign.string() +
                          " is not a database of this program (it has no prompts table); it was "
                          "left as it is\"\n");
    EXPECT_FALSE(window_ran);
}

// run calls prepare before run_window, and run_window receives a core whose state already holds
// the open database.
TEST_F(StartUp, RunsTheShellStepsInOrder) {
    std::vector<std::string> steps;
    ShellSteps shell{[&] { steps.push_back("prepare"); },
                     [&](AppCore& core) -> Result<void> {
                         steps.push_back(core.state.db ? "window with database" : "no database");
                         return {};
                     }};
    std::string errors;
    const FailureReport report = [&](std::string_view line) { (errors += line) += '\n'; };
    EXPECT_EQ(run(shell, lookups_under(temp_.path()), report), 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"prepare", "window with database"}));
    EXPECT_EQ(errors, "");

    // An error returned by the window step ends run with 101 and makes its text the only line.
    // errors is not cleared first because the first run left it empty.
    shell.run_window = [](AppCore&) -> Result<void> {
        return make_error("error while running the application: no display");
    };
    EXPECT_EQ(run(shell, lookups_under(temp_.path()), report), 101);
    EXPECT_EQ(errors, "error while running the application: no display\n");
}

TEST(ContextThread, RunsOnAnEightMebibyteStackAndHandsBackTheValue) {
    auto context = run_on_context_thread([] {
        // If pthread_getattr_np fails, stack stays 0 and the size check fails. pthread_equal being
        // false shows that the work ran off the calling thread.
        pthread_attr_t attributes;
        std::size_t stack = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &stack);
            pthread_attr_destroy(&attributes);
        }
        return std::make_pair(stack, pthread_self());
    });
    ASSERT_TRUE(context.ok()) << context.error();
    EXPECT_GE(context->first, 8u * 1024 * 1024);
    EXPECT_FALSE(pthread_equal(context->second, pthread_self()));

    // An exception thrown inside the work comes back as a failed Result with a fixed text; the
    // exception's own message is not passed on.
    auto failed = run_on_context_thread([]() -> int { throw std::runtime_error("no icon"); });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "the generated application context failed during creation");
}

}  // namespace
}  // namespace quillark::test
