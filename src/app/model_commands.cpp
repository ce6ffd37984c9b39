/*
 * Runs the model subsystem's two commands. call_model reads a backend, a prompt and an optional
 * timeout, then replies with the model call's outcome. evaluate_prompt sends the prompt and the
 * given model results to the evaluator and, only when a promptId came with them, stores the
 * rounded average score on that prompt before replying. In both, arguments are read in order and
 * the first bad one becomes the reply before any transfer starts.
 */
#include "app/model_commands.hpp"

#include "app/app_state.hpp"
#include "app/args.hpp"
#include "app/with_database.hpp"
#include "common/console.hpp"
#include "database/records_json.hpp"
#include "models/evaluation.hpp"
#include "models/model_call.hpp"

namespace quillark {

boost::asio::awaitable<CommandResult> call_model_command(AppState& app, std::string_view name,
                                                         const Payload& args) {
    auto backend = read_arg_with(name, args, "backend", model_backend_from_json);
    if (!backend) co_return make_error(backend.error());
    auto prompt = read_arg<std::string>(name, args, "prompt");
    if (!prompt) co_return make_error(prompt.error());
    // The outer result fails on a malformed value; an absent promptTimeout is an empty optional,
    // passed on as it is.
    auto timeout = read_optional_arg<std::int32_t>(name, args, "promptTimeout");
    if (!timeout) co_return make_error(timeout.error());

    co_return reply_value(
        co_await call_model(*backend, std::move(*prompt), *timeout, app.transfers));
}

boost::asio::awaitable<CommandResult> evaluate_prompt_command(AppState& app, std::string_view name,
                                                              const Payload& args) {
    auto prompt_content = read_arg<std::string>(name, args, "promptContent");
    if (!prompt_content) co_return make_error(prompt_content.error());
    auto results = read_arg_with(name, args, "modelResults", model_call_results_from_json);
    if (!results) co_return make_error(results.error());
    auto config = read_arg_with(name, args, "evaluatorConfig", evaluator_config_from_json);
    if (!config) co_return make_error(config.error());
    auto prompt_id = read_optional_arg<std::int64_t>(name, args, "promptId");
    if (!prompt_id) co_return make_error(prompt_id.error());

    Result<EvaluationResponse> response = co_await ask_evaluator(
        std::move(*prompt_content), std::move(*results), std::move(*config), app.transfers);
    // An evaluator failure ends the command here, before the database is locked, so no score is
    // written.
    if (!response) co_return make_error(response.error());

    if (*prompt_id) {
        // The mutex is taken only now, after the evaluator answered, for the one update.
        auto guard = co_await lock_database_for_write(app);
        Result<void> stored =
            guard->update_prompt_score(**prompt_id, round_score(response->average_score));
        // Released right after the one update, so the reply below is written with the mutex free.
        guard.release();
        // A failed store is only printed; the reply is still the evaluation, so the caller gets
        // the scores even when they were not saved.
        if (!stored) print_line("更新提示词分数失败: " + stored.error());
    }
    co_return reply_value(response);
}

}  // namespace quillark
