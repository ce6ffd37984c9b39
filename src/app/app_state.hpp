#pragma once
// The objects every command may receive besides its JSON arguments, owned by start-up.
#include <boost/asio/any_io_executor.hpp>
#include <memory>

#include "database/shared_database.hpp"
#include "database/write_gate.hpp"
#include "http_api/server_state.hpp"
#include "platform/http/transfer_pool.hpp"

namespace quillark {

struct AppState {
    boost::asio::any_io_executor executor;  // where command tasks run
    SharedDatabase db;
    SharedServerState server;
    // Where writes wait for start-up's check of the whole file (write_gate.hpp); none: writes
    // need not wait.
    std::shared_ptr<WriteGate> writes;
    // Where the model calls' blocking transfers run. Declared last so that it goes first: its
    // running transfers are aborted and its threads joined while the rest still exists.
    TransferPool transfers;
};

}  // namespace quillark
