#pragma once
// The commands over the prompt store: each reads its arguments, holds the database mutex for
// its one Database operation, and writes its reply after the release.
#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "app/command.hpp"

namespace quillark {

// Prompts.
CommandFunction get_prompt_command;
CommandFunction get_prompts_command;
CommandFunction create_prompt_command;
CommandFunction update_prompt_command;
CommandFunction delete_prompt_command;
CommandFunction search_prompts_command;
CommandFunction get_latest_prompts_command;
CommandFunction get_prompt_versions_command;
CommandFunction create_prompt_version_command;
CommandFunction get_prompts_by_category_command;

// Categories and model backends.
CommandFunction get_categories_command;
CommandFunction create_category_command;
CommandFunction get_model_backend_command;
CommandFunction get_model_backends_command;
CommandFunction create_model_backend_command;
CommandFunction update_model_backend_command;
CommandFunction delete_model_backend_command;
CommandFunction search_model_backends_command;

// Settings.
CommandFunction get_setting_command;
CommandFunction get_settings_command;
CommandFunction update_setting_command;
CommandFunction batch_update_settings_command;

}  // namespace quillark
