#pragma once
// Runs work on the thread that owns the default main context (the window event loop's thread).
#include <functional>

namespace quillark {

// Runs `work` now when called on the main thread, else queues it for the main loop.
void run_on_main_thread(std::function<void()> work);

}  // namespace quillark
