#include "platform/http/transfer_pool.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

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
    state->all_done.notify_all();
}

TransferPool::TransferPool(std::size_t max_threads) : state_(std::make_shared<State>()) {
    state_->max_threads = max_threads == 0 ? 1 : max_threads;
}

TransferPool::~TransferPool() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->aborting = true;
    state_->work_ready.notify_all();
    state_->all_done.wait(lock, [&] { return state_->threads == 0; });
}

void TransferPool::submit(std::function<void()> job) {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    if (state_->jobs.size() > state_->idle && state_->threads < state_->max_threads) {
        ++state_->threads;
        std::thread(worker_loop, state_).detach();
    }
    state_->work_ready.notify_one();
}

const std::atomic<bool>& TransferPool::aborting() const {
    return state_->aborting;
}

TransferPool& default_transfer_pool() {
    static TransferPool* pool = new TransferPool();
    return *pool;
}

asio::awaitable<Result<HttpResponse>> async_post(HttpRequest request, TransferPool& pool) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(Result<HttpResponse>)>(
        [&pool](auto handler, HttpRequest request) {
            // The work guard keeps the awaiting coroutine's executor alive until it resumes.
            auto work = asio::make_work_guard(asio::get_associated_executor(handler));
            using Handler = decltype(handler);
            using Work = decltype(work);
            struct Pending {
                Handler handler;
                Work work;
                HttpRequest request;
            };
            auto pending = std::make_shared<Pending>(
                Pending{std::move(handler), std::move(work), std::move(request)});
            pool.submit([pending, &pool] {
                Result<HttpResponse> outcome = perform_post(pending->request, &pool.aborting());
                auto executor = pending->work.get_executor();
                asio::post(executor, [pending, outcome = std::move(outcome)]() mutable {
                    std::move(pending->handler)(std::move(outcome));
                    pending->work.reset();
                });
            });
        },
        asio::use_awaitable, std::move(request));
}

asio::awaitable<Result<HttpResponse>> async_post(HttpRequest request) {
    return async_post(std::move(request), default_transfer_pool());
}

}  // namespace quillark
