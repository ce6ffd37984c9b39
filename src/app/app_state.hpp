#pragma once
// The objects every command may receive besides its JSON arguments.
#include <boost/asio/any_io_executor.hpp>
#include <memory>

#include "database/shared_database.hpp"
#include "http_api/server_state.hpp"

namespace quillark {

struct AppState {
    boost::asio::any_io_executor executor;  // where command tasks run
    SharedDatabase db;
    SharedServerState server;
};

}  // namespace quillark
