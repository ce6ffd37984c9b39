#pragma once
// The lock discipline of the data commands: the database mutex is held for one operation and
// released before anything else happens, on every way out.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "app/app_state.hpp"
#include "app/command.hpp"

namespace quillark {

// Waits for the database mutex (suspending, in arrival order), runs `operation` on the
// Database and releases the mutex before returning its result.
template <class Operation>
boost::asio::awaitable<std::invoke_result_t<Operation&, Database&>> with_database(
    AppState& app, Operation operation) {
    auto guard = co_await app.db->lock();
    auto result = operation(*guard);
    guard.release();
    co_return result;
}

// A database result as a reply: the value written by `write`, or the store's text unchanged.
template <class T, class Write>
CommandResult reply_with(const Result<T>& result, Write write) {
    if (!result) return make_error(result.error());
    std::string out;
    write(out, *result);
    return out;
}

inline CommandResult reply_null(const Result<void>& result) {
    if (!result) return make_error(result.error());
    return std::string("null");
}

inline CommandResult reply_id(const Result<std::int64_t>& result) {
    if (!result) return make_error(result.error());
    return std::to_string(*result);
}

}  // namespace quillark
