#pragma once
// Runs work on the thread that owns the default main context (the window event loop's thread).
#include <functional>

namespace quillark {

// Runs `work` now when called on the main thread, else queues it for the main loop.
void run_on_main_thread(std::function<void()> work);

// Always queues `work` for the main loop: it runs on the main thread inside the loop, also when
// this is called before the loop runs (when run_on_main_thread would run it on the calling
// thread) or on the main thread itself; never once the loop has ended.
void queue_for_main_loop(std::function<void()> work);

}  // namespace quillark
