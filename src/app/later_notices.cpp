#include "app/later_notices.hpp"

#include <utility>

namespace quillark {

// The listeners are called outside the lock: one may post, listen or take its time.
void LaterNotices::listen(Listener on_notice, std::function<void()> on_settled) {
    std::vector<std::string> so_far;
    {
        std::lock_guard lock(mutex_);
        so_far = posted_;
        listeners_.push_back(on_notice);
    }
    for (const auto& text : so_far) on_notice(text);
    if (!on_settled) return;
    // Only now, so that a listener hears of every notice before it hears that none will follow.
    {
        std::lock_guard lock(mutex_);
        if (!settled_) {
            waiting_for_settled_.push_back(std::move(on_settled));
            return;
        }
    }
    on_settled();
}

void LaterNotices::post(std::string text) {
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(text);
        listeners = listeners_;
    }
    for (const auto& listener : listeners) listener(text);
}

void LaterNotices::settle() {
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(mutex_);
        settled_ = true;
        waiting = std::exchange(waiting_for_settled_, {});
    }
    for (const auto& settled : waiting) settled();
}

}  // namespace quillark
