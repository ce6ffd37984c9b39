#include "platform/http/transfer_pool.hpp"

#include <algorithm>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace quillark {

namespace asio = boost::asio;

struct TransferPool::State {
    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable all_done;
    std::deque<std::function<void()>> jobs;
    std::size_t max_threads = 0;
    std::size_t threads = 0;
    std::size_t idle = 0;
    // Every thread the pool started and has not joined yet, and the ids of those whose loop has
    // returned. A detached thread could still be unwinding (thread-local and TLS-library
    // clean-up) while the process runs its static destructors; joined threads cannot.
    std::vector<std::thread> workers;
    std::vector<std::thread::id> exited;
    bool stopping = false;
    std::atomic<bool> aborting{false};
};

namespace {

constexpr auto kIdleLinger = std::chrono::seconds(60);

}  // namespace

void TransferPool::worker_loop(std::shared_ptr<TransferPool::State> state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->jobs.empty()) {
            ++state->idle;
            const bool woke = state->work_ready.wait_for(
                lock, kIdleLinger, [&] { return state->stopping || !state->jobs.empty(); });
            --state->idle;
            if (state->jobs.empty()) {
                if (woke && !state->stopping) continue;
                break;  // stopping, or idle for long enough
            }
        }
        std::function<void()> job = std::move(state->jobs.front());
        state->jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
    }
    --state->threads;
    state->exited.push_back(std::this_thread::get_id());
    state->all_done.notify_all();
}

namespace {

// Joins the threads whose loop has returned; called with the state's mutex held, and cheap,
// since a thread that has left its loop only has its own clean-up left.
std::vector<std::thread> take_exited(std::vector<std::thread>& workers,
                                     std::vector<std::thread::id>& exited) {
    std::vector<std::thread> finished;
    for (const std::thread::id id : exited) {
        const auto found =
            std::find_if(workers.begin(), workers.end(),
                         [&](const std::thread& worker) { return worker.get_id() == id; });
        if (found == workers.end()) continue;
        finished.push_back(std::move(*found));
        workers.erase(found);
    }
    exited.clear();
    return finished;
}

}  // namespace

TransferPool::TransferPool(std::size_t max_threads) : state_(std::make_shared<State>()) {
    state_->max_threads = max_threads == 0 ? 1 : max_threads;
}

TransferPool::~TransferPool() {
    std::vector<std::thread> workers;
    {
        std::unique_lock lock(state_->mutex);
        state_->stopping = true;
        state_->aborting = true;
        state_->work_ready.notify_all();
        state_->all_done.wait(lock, [&] { return state_->threads == 0; });
        workers = std::move(state_->workers);
    }
    for (std::thread& worker : workers) {
        // A job that drops the last owner of the pool runs on one of its threads.
        if (worker.get_id() == std::this_thread::get_id()) {
            worker.detach();
        } else {
            worker.join();
        }
    }
}

void TransferPool::submit(std::function<void()> job) {
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(state_->mutex);
        finished = take_exited(state_->workers, state_->exited);
        state_->jobs.push_back(std::move(job));
        if (state_->jobs.size() > state_->idle && state_->threads < state_->max_threads) {
            ++state_->threads;
            state_->workers.emplace_back(worker_loop, state_);
        }
        state_->work_ready.notify_one();
    }
    for (std::thread& worker : finished) worker.join();
}

const std::atomic<bool>& TransferPool::aborting() const {
    return state_->aborting;
}

namespace {

// A transfer whose coroutine still waits. The pool thread that finishes it and the shutdown
// of the coroutine's io_context race for it; the mutex decides which one gets it.
struct PendingTransfer {
    virtual ~PendingTransfer() = default;
    // The io_context is going away: drop the waiting coroutine while the context still exists.
    virtual void abandon() = 0;
};

// One per io_context. An io_context may be destroyed (the program closing) while a transfer it
// awaits is still running on a pool thread; posting the result there afterwards would touch
// freed memory, so the context's shutdown marks every waiting transfer abandoned first.
class TransferRegistry : public asio::execution_context::service {
  public:
    using key_type = TransferRegistry;
    static inline asio::execution_context::id id;

    explicit TransferRegistry(asio::execution_context& context) : service(context) {}

    void add(const std::shared_ptr<PendingTransfer>& transfer) {
        std::lock_guard lock(mutex_);
        std::erase_if(waiting_, [](const auto& entry) { return entry.expired(); });
        waiting_.push_back(transfer);
    }

  private:
    void shutdown() override {
        std::vector<std::weak_ptr<PendingTransfer>> waiting;
        {
            std::lock_guard lock(mutex_);
            waiting.swap(waiting_);
        }
        for (auto& entry : waiting) {
            if (auto transfer = entry.lock()) transfer->abandon();
        }
    }

    std::mutex mutex_;
    std::vector<std::weak_ptr<PendingTransfer>> waiting_;
};

template <class Handler>
struct Transfer : PendingTransfer {
    using Work =
        decltype(asio::make_work_guard(asio::get_associated_executor(std::declval<Handler&>())));

    Transfer(Handler handler, HttpRequest request)
        : work(asio::make_work_guard(asio::get_associated_executor(handler))),
          handler(std::move(handler)),
          request(std::move(request)) {}

    void abandon() override {
        std::lock_guard lock(mutex);
        if (posted) return;  // the result is queued on the context, which destroys it itself
        abandoned = true;
        handler.reset();
        work.reset();
    }

    // Runs on the pool thread once the transfer has ended.
    void complete(std::shared_ptr<Transfer> self, Result<HttpResponse> outcome) {
        std::lock_guard lock(mutex);
        if (abandoned) return;
        posted = true;
        asio::post(work->get_executor(),
                   [self = std::move(self), outcome = std::move(outcome)]() mutable {
                       Handler resume = std::move(*self->handler);
                       self->handler.reset();
                       self->work.reset();
                       std::move(resume)(std::move(outcome));
                   });
    }

    std::mutex mutex;
    bool abandoned = false;
    bool posted = false;
    std::optional<Work> work;  // keeps the coroutine's io_context counting this transfer
    std::optional<Handler> handler;
    HttpRequest request;
};

}  // namespace

asio::awaitable<Result<HttpResponse>> async_post(HttpRequest request, TransferPool& pool) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(Result<HttpResponse>)>(
        [&pool](auto handler, HttpRequest request) {
            using Pending = Transfer<decltype(handler)>;
            auto executor = asio::get_associated_executor(handler);
            auto& registry = asio::use_service<TransferRegistry>(
                asio::query(executor, asio::execution::context));
            auto transfer = std::make_shared<Pending>(std::move(handler), std::move(request));
            registry.add(transfer);
            pool.submit([transfer, &pool] {
                Result<HttpResponse> outcome = perform_post(transfer->request, &pool.aborting());
                transfer->complete(transfer, std::move(outcome));
            });
        },
        asio::use_awaitable, std::move(request));
}

}  // namespace quillark
