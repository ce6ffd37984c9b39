#pragma once
// The lock discipline of the data commands: the database mutex is held for one operation and
// released before anything else happens, on every way out; the reply is written after.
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

}  // namespace quillark
