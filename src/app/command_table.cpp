/*
 * Keeps every asynchronous command as a fixed array of name and body pairs, built at compile time,
 * so the table needs no start-up step and no lock to read. find_command is how invoke_handler
 * turns a call's name into the body it starts as a task, while greet is answered by the dispatcher
 * before any lookup happens.
 */
#include "app/command_table.hpp"

#include <array>

#include "app/data_commands.hpp"
#include "app/model_commands.hpp"
#include "app/server_commands.hpp"

namespace quillark {

namespace {

// Every asynchronous command, in the order of the program's command list (greet, which runs
// synchronously, is handled by the dispatcher itself).
constexpr auto kCommands = std::to_array<CommandEntry>({
    {"get_prompt", get_prompt_command},
    {"get_prompts", get_prompts_command},
    {"create_prompt", create_prompt_command},
    {"update_prompt", update_prompt_command},
    {"delete_prompt", delete_prompt_command},
    {"search_prompts", search_prompts_command},
    {"get_latest_prompts", get_latest_prompts_command},
    {"get_prompt_versions", get_prompt_versions_command},
    {"create_prompt_version", create_prompt_version_command},
    {"get_prompts_by_category", get_prompts_by_category_command},
    {"get_categories", get_categories_command},
    {"create_category", create_category_command},
    {"get_model_backend", get_model_backend_command},
    {"get_model_backends", get_model_backends_command},
    {"create_model_backend", create_model_backend_command},
    {"update_model_backend", update_model_backend_command},
    {"delete_model_backend", delete_model_backend_command},
    {"search_model_backends", search_model_backends_command},
    {"get_setting", get_setting_command},
    {"get_settings", get_settings_command},
    {"update_setting", update_setting_command},
    {"batch_update_settings", batch_update_settings_command},
    {"call_model", call_model_command},
    {"evaluate_prompt", evaluate_prompt_command},
    {"start_http_server", start_http_server_command},
    {"stop_http_server", stop_http_server_command},
    {"get_http_server_status", get_http_server_status_command},
    {"check_auto_start_server", check_auto_start_server_command},
    {"update_local_server_settings", update_local_server_settings_command},
});

}  // namespace

// The span views the static array, so it stays valid for the whole run of the program and may be
// kept by the caller.
std::span<const CommandEntry> command_table() {
    return kCommands;
}

// A linear scan in table order that returns the first entry whose name matches byte for byte, so
// "Get_prompt" or "get_prompt " finds nothing.
CommandBody find_command(std::string_view name) {
    for (const auto& entry : kCommands) {
        if (entry.name == name) return entry.body;
    }
    // The null body makes invoke_handler return false without replying, which leads the shell to
    // its not-found rejection.
    return nullptr;
}

}  // namespace quillark
