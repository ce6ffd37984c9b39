#pragma once
// The two commands of the model subsystem, as the dispatcher's table names them.
#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "app/command.hpp"

namespace quillark {

class TransferPool;

// call_model: arguments backend, prompt, promptTimeout; reply a ModelReply.
CommandFunction call_model_command;

// evaluate_prompt: arguments promptContent, modelResults, evaluatorConfig, promptId; reply an
// EvaluationResponse. With a promptId the rounded average is stored on the prompt.
CommandFunction evaluate_prompt_command;

// The same bodies over a given transfer pool (tests and benchmarks).
boost::asio::awaitable<CommandResult> run_call_model(AppState& app, std::string_view name,
                                                     const Payload& args, TransferPool& pool);
boost::asio::awaitable<CommandResult> run_evaluate_prompt(AppState& app, std::string_view name,
                                                          const Payload& args, TransferPool& pool);

}  // namespace quillark
