// The four commands over the settings table.
#include "app/args.hpp"
#include "app/data_commands.hpp"
#include "app/with_database.hpp"
#include "database/records_json.hpp"

namespace quillark {

// Takes no arguments; the reply is the whole result of get_settings, written by its write_json.
boost::asio::awaitable<CommandResult> get_settings_command(AppState& app, std::string_view,
                                                           const Payload&) {
    co_return reply_value(
        co_await with_database(app, [](Database& db) { return db.get_settings(); }));
}

boost::asio::awaitable<CommandResult> get_setting_command(AppState& app, std::string_view name,
                                                          const Payload& args) {
    // key is the only argument; a missing key is the reply, and the database is not read.
    auto key = read_arg<std::string>(name, args, "key");
    if (!key) co_return make_error(key.error());
    co_return reply_value(
        co_await with_database(app, [&](Database& db) { return db.get_setting(*key); }));
}

boost::asio::awaitable<CommandResult> update_setting_command(AppState& app, std::string_view name,
                                                             const Payload& args) {
    // key is read before value, so when both are bad the reply names key.
    auto key = read_arg<std::string>(name, args, "key");
    if (!key) co_return make_error(key.error());
    auto value = read_arg<std::string>(name, args, "value");
    if (!value) co_return make_error(value.error());
    // The reply is "null" once update_setting succeeds.
    co_return reply_null(co_await with_database_for_write(
        app, [&](Database& db) { return db.update_setting(*key, *value); }));
}

boost::asio::awaitable<CommandResult> batch_update_settings_command(AppState& app,
                                                                    std::string_view name,
                                                                    const Payload& args) {
    // The whole list is parsed before any lock is taken, so one malformed pair rejects the batch
    // with nothing written.
    auto pairs = read_arg_with(name, args, "settings", setting_pairs_from_json);
    if (!pairs) co_return make_error(pairs.error());
    // All pairs go to one batch_update_settings call through a single write, so the reply is one
    // "null" or one failure text.
    co_return reply_null(co_await with_database_for_write(
        app, [&](Database& db) { return db.batch_update_settings(*pairs); }));
}

}  // namespace quillark
