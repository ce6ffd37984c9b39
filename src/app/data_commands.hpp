#pragma once
// The commands over the prompt store: each reads its arguments, holds the database mutex for
// its one Database operation, and writes its reply after the release.
#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "app/command.hpp"

namespace quillark {

// Prompts.
boost::asio::awaitable<CommandResult> get_prompt_command(AppState& app, std::string_view name,
                                                         const Payload& args);
boost::asio::awaitable<CommandResult> get_prompts_command(AppState& app, std::string_view name,
                                                          const Payload& args);
boost::asio::awaitable<CommandResult> create_prompt_command(AppState& app, std::string_view name,
                                                            const Payload& args);
boost::asio::awaitable<CommandResult> update_prompt_command(AppState& app, std::string_view name,
                                                            const Payload& args);
boost::asio::awaitable<CommandResult> delete_prompt_command(AppState& app, std::string_view name,
                                                            const Payload& args);
boost::asio::awaitable<CommandResult> search_prompts_command(AppState& app, std::string_view name,
                                                             const Payload& args);
boost::asio::awaitable<CommandResult> get_latest_prompts_command(AppState& app,
                                                                 std::string_view name,
                                                                 const Payload& args);
boost::asio::awaitable<CommandResult> get_prompt_versions_command(AppState& app,
                                                                  std::string_view name,
                                                                  const Payload& args);
boost::asio::awaitable<CommandResult> create_prompt_version_command(AppState& app,
                                                                    std::string_view name,
                                                                    const Payload& args);
boost::asio::awaitable<CommandResult> get_prompts_by_category_command(AppState& app,
                                                                      std::string_view name,
                                                                      const Payload& args);

// Categories and model backends.
boost::asio::awaitable<CommandResult> get_categories_command(AppState& app, std::string_view name,
                                                             const Payload& args);
boost::asio::awaitable<CommandResult> create_category_command(AppState& app, std::string_view name,
                                                              const Payload& args);
boost::asio::awaitable<CommandResult> get_model_backend_command(AppState& app,
                                                                std::string_view name,
                                                                const Payload& args);
boost::asio::awaitable<CommandResult> get_model_backends_command(AppState& app,
                                                                 std::string_view name,
                                                                 const Payload& args);
boost::asio::awaitable<CommandResult> create_model_backend_command(AppState& app,
                                                                   std::string_view name,
                                                                   const Payload& args);
boost::asio::awaitable<CommandResult> update_model_backend_command(AppState& app,
                                                                   std::string_view name,
                                                                   const Payload& args);
boost::asio::awaitable<CommandResult> delete_model_backend_command(AppState& app,
                                                                   std::string_view name,
                                                                   const Payload& args);
boost::asio::awaitable<CommandResult> search_model_backends_command(AppState& app,
                                                                    std::string_view name,
                                                                    const Payload& args);

// Settings.
boost::asio::awaitable<CommandResult> get_setting_command(AppState& app, std::string_view name,
                                                          const Payload& args);
boost::asio::awaitable<CommandResult> get_settings_command(AppState& app, std::string_view name,
                                                           const Payload& args);
boost::asio::awaitable<CommandResult> update_setting_command(AppState& app, std::string_view name,
                                                             const Payload& args);
boost::asio::awaitable<CommandResult> batch_update_settings_command(AppState& app,
                                                                    std::string_view name,
                                                                    const Payload& args);

}  // namespace quillark
