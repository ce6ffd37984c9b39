#pragma once
// A real application core over a fresh data folder, and a way to call its commands as the
// page does and wait for the one reply.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "support/temp_folder.hpp"
#include "support/test_secrets.hpp"

namespace quillark::test {

// The outcome of one call as the page sees it: accepted or not, and the reply.
struct CallOutcome {
    bool accepted = false;
    std::optional<CommandResult> reply;
};

inline CallOutcome call_command(AppState& app, const std::string& name, Payload payload) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto future = promise->get_future();
    CallOutcome outcome;
    outcome.accepted = invoke_handler(app, name, std::move(payload),
                                      [promise](CommandResult r) { promise->set_value(r); });
    if (!outcome.accepted) return outcome;
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << name << " never replied";
        return outcome;
    }
    outcome.reply.emplace(future.get());
    return outcome;
}

class AppCoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto started = start_core_in(temp_.path() / "data", test_secrets(temp_.path()));
        ASSERT_TRUE(started.ok()) << started.error();
        core_ = std::move(*started);
    }

    AppState& app() { return core_->state; }

    // The reply value parsed as JSON; fails the test on a rejection.
    nlohmann::json value(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        auto outcome = call_command(app(), name, Payload{std::move(args)});
        if (!outcome.reply) return nullptr;
        if (!outcome.reply->ok()) {
            ADD_FAILURE() << name << " rejected: " << outcome.reply->error();
            return nullptr;
        }
        return nlohmann::json::parse(outcome.reply->value());
    }

    // The raw reply text (compact JSON) of a resolved call.
    std::string text(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        auto outcome = call_command(app(), name, Payload{std::move(args)});
        if (!outcome.reply || !outcome.reply->ok()) {
            ADD_FAILURE() << name << " did not resolve";
            return {};
        }
        return outcome.reply->value();
    }

    // The rejection text; fails the test when the call resolved.
    std::string rejection(const std::string& name, Payload payload) {
        auto outcome = call_command(app(), name, std::move(payload));
        if (!outcome.reply) return {};
        if (outcome.reply->ok()) {
            ADD_FAILURE() << name << " resolved with " << outcome.reply->value();
            return {};
        }
        return outcome.reply->error();
    }
    std::string rejection(const std::string& name, nlohmann::json args) {
        return rejection(name, Payload{std::move(args)});
    }

    TempFolder temp_;
    std::unique_ptr<AppCore> core_;
};

}  // namespace quillark::test
