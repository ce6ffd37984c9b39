/*
 * Runs one io_context on a pool of threads that a work guard keeps busy until stop(). spawn
 * launches detached coroutines and prints any exception that escapes them instead of propagating
 * it.
 */
#include "runtime/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <string>

#include "common/console.hpp"

namespace quillark::runtime {

// A request for zero threads becomes one, both for the concurrency hint and for the thread count.
Runtime::Runtime(unsigned worker_threads)
    : io_(static_cast<int>(worker_threads == 0 ? 1 : worker_threads)),
      work_(boost::asio::make_work_guard(io_)) {
    if (worker_threads == 0) worker_threads = 1;
    workers_.reserve(worker_threads);
    for (unsigned i = 0; i < worker_threads; ++i) {
        workers_.emplace_back([this] { io_.run(); });
    }
}

Runtime::~Runtime() {
    stop();
}

void Runtime::stop() {
    work_.reset();
    // Dropping the guard alone would let run() drain the queue; stop() makes run() return without
    // running pending handlers.
    io_.stop();
    for (auto& worker : workers_) {
        // A joined thread is no longer joinable, so a second stop() skips it.
        if (worker.joinable()) worker.join();
    }
}

boost::asio::any_io_executor Runtime::executor() {
    return io_.get_executor();
}

boost::asio::io_context& Runtime::io() {
    return io_;
}

void spawn(boost::asio::any_io_executor executor, boost::asio::awaitable<void> task) {
    boost::asio::co_spawn(executor, std::move(task), [](std::exception_ptr failure) {
        if (!failure) return;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            print_error_line(std::string("task failed: ") + e.what());
        } catch (...) {
            print_error_line("task failed");
        }
    });
}

}  // namespace quillark::runtime
