#pragma once
// The lock discipline of the data commands: the database mutex is held for one operation and
// released before anything else happens, on every way out; the reply is written after. An
// operation that writes takes the mutex through the write gate.
#include <boost/asio/awaitable.hpp>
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

// The database mutex for an operation that writes: first waits, in arrival order, for start-up's
// check of the whole file to have answered (app.writes).
inline boost::asio::awaitable<runtime::AsyncMutex<Database>::Guard> lock_database_for_write(
    AppState& app) {
    if (!app.writes) co_return co_await app.db->lock();
    co_return co_await app.writes->lock(*app.db);
}

// with_database for an operation that writes.
template <class Operation>
boost::asio::awaitable<std::invoke_result_t<Operation&, Database&>> with_database_for_write(
    AppState& app, Operation operation) {
    auto guard = co_await lock_database_for_write(app);
    auto result = operation(*guard);
    guard.release();
    co_return result;
}

}  // namespace quillark
