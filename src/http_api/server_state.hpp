#pragma once
// The local HTTP API's state as start-up creates it and the server commands change it.
#include <cstdint>
#include <optional>

#include "runtime/oneshot.hpp"

namespace quillark {

struct HttpServerState {
    std::optional<runtime::OneshotSender<void>> shutdown_sender;
    std::int32_t port = 30017;
    bool running = false;
};

}  // namespace quillark
