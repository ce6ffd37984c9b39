#pragma once
// The two commands of the model subsystem, as the dispatcher's table names them. Their
// transfers run on the application state's transfer pool.
#include "app/command.hpp"

namespace quillark {

// call_model: arguments backend, prompt, promptTimeout; reply a ModelReply.
CommandFunction call_model_command;

// evaluate_prompt: arguments promptContent, modelResults, evaluatorConfig, promptId; reply an
// EvaluationResponse. With a promptId the rounded average is stored on the prompt.
CommandFunction evaluate_prompt_command;

}  // namespace quillark
