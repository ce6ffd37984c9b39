#pragma once
// Start-up's notices that come once start-up has gone on: the check of the whole file answers
// while the window may already be up. Each notice reaches every listener exactly once, whether
// it came before or after the listener was added, on whichever thread posted it or added the
// listener.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quillark {

class LaterNotices {
  public:
    using Listener = std::function<void(const std::string& text)>;

    // Hands `on_notice` every notice so far, then each later one; `on_settled` (optional) is
    // called once no more can come, at once when that is already so.
    void listen(Listener on_notice, std::function<void()> on_settled = {});
    void post(std::string text);
    // No more notices will come.
    void settle();

  private:
    std::mutex mutex_;
    std::vector<std::string> posted_;
    std::vector<Listener> listeners_;
    std::vector<std::function<void()>> waiting_for_settled_;
    bool settled_ = false;
};

}  // namespace quillark
