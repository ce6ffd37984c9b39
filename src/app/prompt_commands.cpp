// The ten commands over prompts and their versions.
#include "app/args.hpp"
#include "app/data_commands.hpp"
#include "app/with_database.hpp"
#include "database/records_json.hpp"

namespace quillark {

// A missing or malformed promptData is the reply and the database is never touched; otherwise the
// create runs through the write path and its returned value is written by its write_json.
boost::asio::awaitable<CommandResult> create_prompt_command(AppState& app, std::string_view name,
                                                            const Payload& args) {
    auto prompt = read_arg_with(name, args, "promptData", prompt_from_json);
    if (!prompt) co_return make_error(prompt.error());
    co_return reply_value(co_await with_database_for_write(
        app, [&](Database& db) { return db.create_prompt(*prompt); }));
}

// Reads no arguments, so any payload is accepted and the name goes unused; the reply is the whole
// list get_prompts returns.
boost::asio::awaitable<CommandResult> get_prompts_command(AppState& app, std::string_view,
                                                          const Payload&) {
    co_return reply_value(
        co_await with_database(app, [](Database& db) { return db.get_prompts(); }));
}

// id must read as a 64-bit integer; whatever get_prompt returns, value or failure, becomes the
// reply.
boost::asio::awaitable<CommandResult> get_prompt_command(AppState& app, std::string_view name,
                                                         const Payload& args) {
    auto id = read_arg<std::int64_t>(name, args, "id");
    if (!id) co_return make_error(id.error());
    co_return reply_value(
        co_await with_database(app, [&](Database& db) { return db.get_prompt(*id); }));
}

// id is read before promptData, so when both are bad the reply names id; on success the reply is
// "null".
boost::asio::awaitable<CommandResult> update_prompt_command(AppState& app, std::string_view name,
                                                            const Payload& args) {
    auto id = read_arg<std::int64_t>(name, args, "id");
    if (!id) co_return make_error(id.error());
    auto prompt = read_arg_with(name, args, "promptData", prompt_from_json);
    if (!prompt) co_return make_error(prompt.error());
    co_return reply_null(co_await with_database_for_write(
        app, [&](Database& db) { return db.update_prompt(*id, *prompt); }));
}

// The reply carries no data: "null" once delete_prompt succeeds, or its failure text unchanged.
boost::asio::awaitable<CommandResult> delete_prompt_command(AppState& app, std::string_view name,
                                                            const Payload& args) {
    auto id = read_arg<std::int64_t>(name, args, "id");
    if (!id) co_return make_error(id.error());
    co_return reply_null(
        co_await with_database_for_write(app, [&](Database& db) { return db.delete_prompt(*id); }));
}

// search_prompts_json returns JSON text already, so reply_text passes that text on as it is
// instead of writing a value.
boost::asio::awaitable<CommandResult> search_prompts_command(AppState& app, std::string_view name,
                                                             const Payload& args) {
    auto query = read_arg<std::string>(name, args, "query");
    if (!query) co_return make_error(query.error());
    co_return reply_text(
        co_await with_database(app, [&](Database& db) { return db.search_prompts_json(*query); }));
}

// Like search_prompts, the rows come back as JSON text and go out unchanged.
boost::asio::awaitable<CommandResult> get_latest_prompts_command(AppState& app, std::string_view,
                                                                 const Payload&) {
    co_return reply_text(
        co_await with_database(app, [](Database& db) { return db.get_latest_prompts_json(); }));
}

boost::asio::awaitable<CommandResult> get_prompt_versions_command(AppState& app,
                                                                  std::string_view name,
                                                                  const Payload& args) {
    // The argument is named origin, and its value selects the versions get_prompt_versions
    // returns.
    auto origin = read_arg<std::int64_t>(name, args, "origin");
    if (!origin) co_return make_error(origin.error());
    co_return reply_value(
        co_await with_database(app, [&](Database& db) { return db.get_prompt_versions(*origin); }));
}

// Same shape as create_prompt, with the same promptData argument, but the write is
// create_prompt_version.
boost::asio::awaitable<CommandResult> create_prompt_version_command(AppState& app,
                                                                    std::string_view name,
                                                                    const Payload& args) {
    auto prompt = read_arg_with(name, args, "promptData", prompt_from_json);
    if (!prompt) co_return make_error(prompt.error());
    co_return reply_value(co_await with_database_for_write(
        app, [&](Database& db) { return db.create_prompt_version(*prompt); }));
}

boost::asio::awaitable<CommandResult> get_prompts_by_category_command(AppState& app,
                                                                      std::string_view name,
                                                                      const Payload& args) {
    // categoryId is the only argument; its value goes straight to get_prompts_by_category through
    // the read path.
    auto category_id = read_arg<std::int64_t>(name, args, "categoryId");
    if (!category_id) co_return make_error(category_id.error());
    co_return reply_value(co_await with_database(
        app, [&](Database& db) { return db.get_prompts_by_category(*category_id); }));
}

}  // namespace quillark
