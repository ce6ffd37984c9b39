#pragma once
// The objects every command may receive besides its JSON arguments.
#include <boost/asio/any_io_executor.hpp>
#include <memory>

#include "database/database.hpp"
#include "http_api/server_state.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/async_rw_lock.hpp"

namespace quillark {

// The one Database, reached only through this FIFO async mutex.
using SharedDatabase = std::shared_ptr<runtime::AsyncMutex<Database>>;
// The local API's state behind an async readers-writer lock.
using SharedServerState = std::shared_ptr<runtime::AsyncRwLock<HttpServerState>>;

struct AppState {
    boost::asio::any_io_executor executor;  // where command tasks run
    SharedDatabase db;
    SharedServerState server;
};

}  // namespace quillark
