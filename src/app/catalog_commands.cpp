// The eight commands over categories and model backends.
#include "app/args.hpp"
#include "app/data_commands.hpp"
#include "app/with_database.hpp"
#include "database/records_json.hpp"

namespace quillark {

// The name and payload are ignored. reply_value turns the database result into the command's reply
// or its error.
boost::asio::awaitable<CommandResult> get_categories_command(AppState& app, std::string_view,
                                                             const Payload&) {
    co_return reply_value(
        co_await with_database(app, [](Database& db) { return db.get_categories(); }));
}

boost::asio::awaitable<CommandResult> create_category_command(AppState& app, std::string_view name,
                                                              const Payload& args) {
    // The error already starts with "invalid args `categoryData` for command `…`: ". The command
    // passes it on unchanged, before any database work.
    auto category = read_arg_with(name, args, "categoryData", category_from_json);
    if (!category) co_return make_error(category.error());
    // The lambda captures by reference. `category` lives in the coroutine frame across the
    // co_await, so the reference stays valid while the lambda runs.
    co_return reply_value(co_await with_database_for_write(
        app, [&](Database& db) { return db.create_category(*category); }));
}

boost::asio::awaitable<CommandResult> get_model_backends_command(AppState& app, std::string_view,
                                                                 const Payload&) {
    co_return reply_value(
        co_await with_database(app, [](Database& db) { return db.get_model_backends(); }));
}

boost::asio::awaitable<CommandResult> get_model_backend_command(AppState& app,
                                                                std::string_view name,
                                                                const Payload& args) {
    // A missing key, or a payload that is bytes and not JSON, is rejected with the shell's text
    // before the database is touched.
    auto id = read_arg<std::int64_t>(name, args, "id");
    if (!id) co_return make_error(id.error());
    co_return reply_value(
        co_await with_database(app, [&](Database& db) { return db.get_model_backend(*id); }));
}

boost::asio::awaitable<CommandResult> create_model_backend_command(AppState& app,
                                                                   std::string_view name,
                                                                   const Payload& args) {
    auto backend = read_arg_with(name, args, "backendData", model_backend_from_json);
    if (!backend) co_return make_error(backend.error());
    co_return reply_value(co_await with_database_for_write(
        app, [&](Database& db) { return db.create_model_backend(*backend); }));
}

boost::asio::awaitable<CommandResult> update_model_backend_command(AppState& app,
                                                                   std::string_view name,
                                                                   const Payload& args) {
    // Both arguments are read before the write, and a bad `id` is reported before a bad
    // `backendData`.
    auto id = read_arg<std::int64_t>(name, args, "id");
    if (!id) co_return make_error(id.error());
    auto backend = read_arg_with(name, args, "backendData", model_backend_from_json);
    if (!backend) co_return make_error(backend.error());
    // reply_null gives a success that carries no value, or the database's error.
    co_return reply_null(co_await with_database_for_write(
        app, [&](Database& db) { return db.update_model_backend(*id, *backend); }));
}

boost::asio::awaitable<CommandResult> delete_model_backend_command(AppState& app,
                                                                   std::string_view name,
                                                                   const Payload& args) {
    auto id = read_arg<std::int64_t>(name, args, "id");
    if (!id) co_return make_error(id.error());
    // Deleting uses the write helper, like create and update, while the get and search commands
    // use with_database.
    co_return reply_null(co_await with_database_for_write(
        app, [&](Database& db) { return db.delete_model_backend(*id); }));
}

boost::asio::awaitable<CommandResult> search_model_backends_command(AppState& app,
                                                                    std::string_view name,
                                                                    const Payload& args) {
    // The query is passed as a string to the database's search. Its matching rules belong to
    // search_model_backends.
    auto query = read_arg<std::string>(name, args, "query");
    if (!query) co_return make_error(query.error());
    co_return reply_value(co_await with_database(
        app, [&](Database& db) { return db.search_model_backends(*query); }));
}

}  // namespace quillark
