#pragma once
// The worker pool every asynchronous command, server task and connection runs on.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>
#include <vector>

namespace quillark::runtime {

class Runtime {
  public:
    explicit Runtime(unsigned worker_threads = 4);
    // Stops the workers and joins them; tasks still pending are destroyed unfinished.
    ~Runtime();

    // Stops the workers and joins them, keeping the io_context itself: what still refers to it
    // (tasks parked in a lock's queue) can then be torn down safely. Safe to call twice.
    void stop();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::any_io_executor executor();
    boost::asio::io_context& io();

  private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::thread> workers_;
};

// Starts `task` as its own task on `executor`. An exception escaping the task is reported on
// standard error and goes no further, so one failing task never ends the process.
void spawn(boost::asio::any_io_executor executor, boost::asio::awaitable<void> task);

}  // namespace quillark::runtime
