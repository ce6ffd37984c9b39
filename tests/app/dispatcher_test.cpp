/*
 * Covers what the dispatcher does with a call: exact name lookup, argument reading, the table of
 * task commands, and the calls the front-end sources make. It also covers how command tasks share
 * the database mutex. The fixture can park a task on that mutex until release() and can poll the
 * mutex's waiter count, so tests can line callers up behind a holder. With this they check arrival
 * order, that a refused argument never waits, that a slow task without the lock blocks nobody, and
 * what happens at shutdown with callers still parked. slow_command reads the global slow_answer,
 * which a test must set before starting it.
 */
#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/command_table.hpp"
#include "app/with_database.hpp"
#include "database/database.hpp"
#include "runtime/oneshot.hpp"
#include "support/app_fixture.hpp"

namespace quillark::test {
namespace {

namespace asio = boost::asio;
using nlohmann::json;

class Dispatcher : public AppCoreTest {
  protected:
    // Holds the database mutex from a task of its own until release() is called.
    void hold_database() {
        // The sender is kept in release_ for release(), and the receiver moves into the holding
        // task.
        auto [release, released] = runtime::make_oneshot<void>();
        release_ = std::make_unique<runtime::OneshotSender<void>>(std::move(release));
        // The test thread blocks on this future until the task owns the lock, so every later call
        // is sure to find the mutex held. The wait can only end if the executor runs on a thread
        // other than this one.
        auto held = std::make_shared<std::promise<void>>();
        runtime::spawn(app().executor, hold(app().db, std::move(released), held));
        held->get_future().wait();
    }
    // This is only valid after hold_database, since release_ is empty before that.
    void release() { release_->send(); }

    // Waits until `count` callers queue behind the holder of the database mutex.
    void wait_for_queue(std::size_t count) {
        // Polls for up to thirty seconds, then asserts the exact count, so both a timeout and an
        // overshoot fail.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (app().db->waiting() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        ASSERT_EQ(app().db->waiting(), count);
    }

    static asio::awaitable<void> hold(SharedDatabase db, runtime::OneshotReceiver<void> released,
                                      std::shared_ptr<std::promise<void>> held) {
        // The guard lives until the coroutine ends, which keeps the lock held across the wait for
        // the release signal.
        auto guard = co_await db->lock();
        held->set_value();
        co_await released.receive();
    }

    std::unique_ptr<runtime::OneshotSender<void>> release_;
};

TEST_F(Dispatcher, GreetRepliesBeforeInvokeHandlerReturns) {
    std::optional<CommandResult> reply;
    std::thread::id replied_on;
    // For greet, the callback runs before invoke_handler returns and on the calling thread. The
    // quotes inside the name come back intact inside the JSON string.
    bool accepted =
        invoke_handler(app(), "greet", Payload{json{{"name", "Ada \"L\""}}}, [&](CommandResult r) {
            replied_on = std::this_thread::get_id();
            reply.emplace(std::move(r));
        });
    EXPECT_TRUE(accepted);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(replied_on, std::this_thread::get_id());
    ASSERT_TRUE(reply->ok());
    EXPECT_EQ(json::parse(reply->value()), "Hello, Ada \"L\"! Welcome to Quillark!");

    EXPECT_EQ(rejection("greet", json::object()),
              "invalid args `name` for command `greet`: command greet missing required key name");
}

TEST_F(Dispatcher, OnlyExactNamesAreCommands) {
    // Case, spaces on either side, a trailing newline, the empty name, an extra suffix and
    // open_url all fail the lookup. invoke_handler returns false and the callback never runs.
    for (const char* name : {"Greet", "greet ", "GET_PROMPTS", "get_prompts ", " get_prompts",
                             "get_prompt\n", "", "get_promptsx", "open_url"}) {
        bool replied = false;
        EXPECT_FALSE(invoke_handler(app(), name, Payload{json::object()},
                                    [&](CommandResult) { replied = true; }))
            << '"' << name << '"';
        EXPECT_FALSE(replied);
    }
}

// The program's command names in their listed order; greet runs synchronously and is not in
// the table of tasks.
const std::vector<std::string> kCommandNames = {"get_prompt",
                                                "get_prompts",
                                                "create_prompt",
                                                "update_prompt",
                                                "delete_prompt",
                                                "search_prompts",
                                                "get_latest_prompts",
                                                "get_prompt_versions",
                                                "create_prompt_version",
                                                "get_prompts_by_category",
                                                "get_categories",
                                                "create_category",
                                                "get_model_backend",
                                                "get_model_backends",
                                                "create_model_backend",
                                                "update_model_backend",
                                                "delete_model_backend",
                                                "search_model_backends",
                                                "get_setting",
                                                "get_settings",
                                                "update_setting",
                                                "batch_update_settings",
                                                "call_model",
                                                "evaluate_prompt",
                                                "start_http_server",
                                                "stop_http_server",
                                                "get_http_server_status",
                                                "check_auto_start_server",
                                                "update_local_server_settings"};

TEST_F(Dispatcher, TheTableHoldsEveryTaskCommandOnceInTheProgramsOrder) {
    std::vector<std::string> listed;
    for (const auto& entry : command_table()) listed.emplace_back(entry.name);
    // Comparing whole vectors checks the order and that no name is listed twice. find_command must
    // then find each one.
    EXPECT_EQ(listed, kCommandNames);
    for (const auto& name : kCommandNames) EXPECT_NE(find_command(name), nullptr) << name;
}

// The names the front-end's services call (frontend/src/api/*.ts, tests aside): every one must be
// a command of the program, or the page would only ever hear "Command … not found".
std::set<std::string> commands_the_front_end_calls() {
    // Matches the word invoke, then any run of characters other than "(" or ";" (a type argument,
    // newlines included), then "(" and a quoted name, which is capture 1. For example,
    // invoke<Prompt[]>(\n 'get_prompts' yields get_prompts.
    const std::regex call(R"(\binvoke\b[^(;]*\(\s*['"]([^'"]+)['"])");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FRONTEND_API_DIR)) {
        const std::string file = entry.path().filename().string();
        // Only TypeScript sources count, and test files are skipped.
        if (entry.path().extension() != ".ts" || file.ends_with(".test.ts")) continue;
        std::ifstream in(entry.path());
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
            names.insert((*it)[1].str());
        }
    }
    return names;
}

TEST_F(Dispatcher, EveryCommandTheFrontEndCallsIsOneOfTheProgramsCommands) {
    const std::set<std::string> called = commands_the_front_end_calls();
    // The scan finds calls of every shape the services write (one line, several lines, typed).
    for (const char* sure : {"get_prompts", "evaluate_prompt", "get_http_server_status"}) {
        EXPECT_TRUE(called.contains(sure)) << sure << " was not found in frontend/src/api";
    }
    for (const std::string& name : called) {
        // greet is allowed because it is served outside the table.
        EXPECT_TRUE(name == "greet" || find_command(name) != nullptr)
            << "the front-end calls " << name << ", which is no command";
    }
}

TEST_F(Dispatcher, EveryTableCommandIsAcceptedAndRepliesOnce) {
    // With no arguments each command either works or refuses an argument; none reaches out.
    for (const auto& entry : command_table()) {
        std::string name(entry.name);
        // Every entry in the table, called with an empty object, must be accepted and must leave a
        // reply.
        auto outcome = call_command(app(), name, Payload{json::object()});
        EXPECT_TRUE(outcome.accepted) << name;
        EXPECT_TRUE(outcome.reply.has_value()) << name;
    }
}

TEST_F(Dispatcher, ArgumentsAreReadInDeclaredOrder) {
    // Both arguments are bad, yet only id is reported: arguments are read in declared order and
    // the first failure ends reading.
    EXPECT_EQ(rejection("update_prompt", json{{"id", "1"}, {"promptData", 5}}),
              "invalid args `id` for command `update_prompt`: invalid type: string \"1\", "
              "expected i64");
    // The record has its name, so the next field, content, is the one reported as missing.
    EXPECT_EQ(rejection("update_prompt", json{{"id", 1}, {"promptData", json{{"name", "n"}}}}),
              "invalid args `promptData` for command `update_prompt`: missing field `content`");
    EXPECT_EQ(rejection("update_setting", json{{"key", "language"}, {"value", 5}}),
              "invalid args `value` for command `update_setting`: invalid type: integer `5`, "
              "expected a string");
    // A snake_case key does not stand in for categoryId.
    EXPECT_EQ(rejection("get_prompts_by_category", json{{"category_id", 1}}),
              "invalid args `categoryId` for command `get_prompts_by_category`: command "
              "get_prompts_by_category missing required key categoryId");
    // A call with no JSON value is reported as a bytes payload.
    EXPECT_EQ(rejection("get_prompt", Payload{std::nullopt}),
              "invalid args `id` for command `get_prompt`: command get_prompt expected a value "
              "for key id but the IPC call used a bytes payload");
    // Keys that no parameter names are ignored.
    EXPECT_EQ(text("get_latest_prompts", json{{"unused", 1}}), "[]");
}

TEST_F(Dispatcher, ARefusedArgumentNeverWaitsForTheDatabase) {
    // The mutex is held until after this check. If argument reading waited for the lock, the
    // rejection would never arrive and the test would hang.
    hold_database();
    EXPECT_EQ(rejection("get_prompt", json{{"id", 1.5}}),
              "invalid args `id` for command `get_prompt`: invalid type: floating point `1.5`, "
              "expected i64");
    release();
}

TEST_F(Dispatcher, ADatabaseFailureTextPassesUnchanged) {
    // The store's own text for a duplicate category name, taken from a second database.
    TempFolder other;
    // This second database in a folder of its own is opened directly, to obtain the store's own
    // text for a duplicate name.
    auto direct = Database::open(other.path() / "direct.db", test_secrets(other.path()));
    ASSERT_TRUE(direct.ok()) << direct.error();
    Category category{std::nullopt, "Dup", "#fff", std::nullopt, std::nullopt};
    ASSERT_TRUE(direct->create_category(category).ok());
    auto failure = direct->create_category(category);
    ASSERT_FALSE(failure.ok());

    json data = {{"name", "Dup"}, {"color", "#fff"}};
    ASSERT_TRUE(value("create_category", json{{"categoryData", data}}).is_number_integer());
    // The dispatcher passes that text on word for word.
    EXPECT_EQ(rejection("create_category", json{{"categoryData", data}}), failure.error());
    // The mutex was released: the next call is served normally.
    EXPECT_TRUE(value("get_categories").is_array());
}

TEST_F(Dispatcher, CallsWaitingForTheDatabaseAreServedInArrivalOrder) {
    // The fresh store gives this first row id 1.
    auto origin = value("create_prompt", json{{"promptData",
                                               {{"name", "p"},
                                                {"content", "c"},
                                                {"tags", json::array()},
                                                {"variables", json::object()},
                                                {"default_values", json::object()}}}});
    hold_database();
    // std::async with launch::async runs the call on a thread of its own, leaving this thread free
    // to poll the queue.
    auto version = std::async(std::launch::async, [&] {
        json data = {{"name", "p2"},
                     {"content", "c2"},
                     {"tags", json::array()},
                     {"variables", json::object()},
                     {"default_values", json::object()},
                     {"origin", origin}};
        return value("create_prompt_version", json{{"promptData", data}});
    });
    // Waiting until the version call is parked before starting the list fixes the arrival order.
    wait_for_queue(1);
    auto latest = std::async(std::launch::async, [&] { return value("get_latest_prompts"); });
    wait_for_queue(2);
    release();
    // Had the list been served first, it would have shown p at version 1 instead of p2 at version
    // 2.
    EXPECT_EQ(version.get(), 2);  // the version row's id
    auto list = latest.get();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "p2");
    EXPECT_EQ(list[0]["version"], 2);
}

// A command body that waits for a slow outside answer without the database, then fails.
runtime::OneshotReceiver<void>* slow_answer = nullptr;

// This body never touches the database lock, so it parks only on slow_answer, which must be set
// before it starts.
asio::awaitable<CommandResult> slow_command(AppState&, std::string_view, const Payload&) {
    co_await slow_answer->receive();
    co_return make_error("slow done");
}

asio::awaitable<CommandResult> throwing_command(AppState& app, std::string_view, const Payload&) {
    // The exception leaves while the guard is held, so the guard's unwinding must be what frees
    // the lock.
    auto guard = co_await app.db->lock();
    throw std::runtime_error("disk on fire");
}

// While the slow task is parked on its receiver, get_prompts finishes. Its final error text then
// reaches the callback unchanged.
TEST_F(Dispatcher, ALongRunningTaskDoesNotHoldTheDatabase) {
    auto [answer, answered] = runtime::make_oneshot<void>();
    slow_answer = &answered;
    std::promise<CommandResult> slow_reply;
    start_command(app(), slow_command, "slow", Payload{json::object()},
                  [&](CommandResult r) { slow_reply.set_value(std::move(r)); });
    EXPECT_EQ(value("get_prompts"), json::array());
    answer.send();
    auto reply = slow_reply.get_future().get();
    EXPECT_EQ(reply.error(), "slow done");
    slow_answer = nullptr;
}

TEST_F(Dispatcher, AThrowingTaskRepliesOnceAndReleasesTheDatabase) {
    std::atomic<int> replies = 0;
    std::promise<CommandResult> reply;
    start_command(app(), throwing_command, "throwing", Payload{json::object()},
                  [&](CommandResult r) {
                      // Only the first reply sets the promise. Any further reply is still counted,
                      // and the final check catches it.
                      if (replies++ == 0) reply.set_value(std::move(r));
                  });
    auto result = reply.get_future().get();
    ASSERT_FALSE(result.ok());
    // The dispatcher prefixes the command name to the exception's text.
    EXPECT_EQ(result.error(), "command throwing failed: disk on fire");
    EXPECT_FALSE(app().db->is_locked());
    // The table is still readable afterwards and holds its eight starting settings.
    EXPECT_EQ(value("get_settings").size(), 8u);
    EXPECT_EQ(replies.load(), 1);
}

}  // namespace
}  // namespace quillark::test

namespace quillark::test {
namespace {

// Holds the database mutex for good: the timer outlasts the test.
asio::awaitable<void> hold_forever(SharedDatabase db, std::shared_ptr<std::promise<void>> held) {
    // The coroutine suspends on the hour-long timer while the guard is still held.
    auto guard = co_await db->lock();
    held->set_value();
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
    co_await timer.async_wait(asio::use_awaitable);
}

TEST_F(Dispatcher, ShuttingDownWithCallsStillWaitingForTheDatabaseIsClean) {
    auto held = std::make_shared<std::promise<void>>();
    runtime::spawn(app().executor, hold_forever(app().db, held));
    held->get_future().wait();
    std::atomic<int> replies = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(invoke_handler(app(), "get_prompts", Payload{json::object()},
                                   [&](CommandResult) { ++replies; }));
    }
    // All three calls are parked on the mutex before the core is destroyed.
    wait_for_queue(3);
    // The holder never releases: the core goes away with three callers parked on the mutex.
    core_.reset();
    // None of the three callbacks ran while the core was torn down.
    EXPECT_EQ(replies.load(), 0);
}

}  // namespace
}  // namespace quillark::test
