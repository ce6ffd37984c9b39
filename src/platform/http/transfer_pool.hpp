#pragma once
// Blocking transfers run here, on threads of their own, so a slow model endpoint never holds
// an Asio worker: a coroutine awaits the transfer and its worker serves other tasks meanwhile.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <functional>
#include <memory>

#include "common/result.hpp"
#include "platform/http/http_client.hpp"

namespace quillark {

class TransferPool {
  public:
    // Threads are started on demand, up to `max_threads` running transfers at once (later
    // ones queue), and end after a while without work.
    explicit TransferPool(std::size_t max_threads);
    TransferPool() : TransferPool(64) {}
    // Aborts running transfers, lets queued ones fail at once, and joins every thread.
    ~TransferPool();
    TransferPool(const TransferPool&) = delete;
    TransferPool& operator=(const TransferPool&) = delete;

    void submit(std::function<void()> job);
    // True once the pool is shutting down; running transfers watch it.
    const std::atomic<bool>& aborting() const;

  private:
    struct State;
    static void worker_loop(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

// Runs perform_post on `pool` and resumes the awaiting coroutine on its own executor.
boost::asio::awaitable<Result<HttpResponse>> async_post(HttpRequest request, TransferPool& pool);

}  // namespace quillark
