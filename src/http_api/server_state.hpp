#pragma once
// The local HTTP API's state as start-up creates it and the server commands change it.
#include <cstdint>
#include <memory>
#include <optional>

#include "database/known_settings.hpp"
#include "runtime/async_rw_lock.hpp"
#include "runtime/oneshot.hpp"

namespace quillark {

struct HttpListener;

struct HttpServerState {
    std::optional<runtime::OneshotSender<void>> shutdown_sender;
    std::int32_t port = kDefaultLocalServerPort;
    bool running = false;
    // The bound listener of the server started last, so that a stop can close it before it
    // replies and an immediate restart on the same port finds the port free.
    std::shared_ptr<HttpListener> listener;
};

// The state as the server commands reach it: behind an async readers-writer lock.
using SharedServerState = std::shared_ptr<runtime::AsyncRwLock<HttpServerState>>;

}  // namespace quillark
