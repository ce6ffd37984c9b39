/*
 * Wraps a deliver callback so it runs once. guarded_reply puts a ReplyOnce in a shared_ptr that
 * every copy of the returned Reply captures. An atomic exchange lets only the first answer
 * through. When the last copy is destroyed unanswered, the destructor delivers the unanswered_text
 * error.
 */
#include "shell/reply_guard.hpp"

#include <atomic>
#include <memory>
#include <utility>

namespace quillark {

// For name "save" this gives "Command save ended without a reply".
std::string unanswered_text(std::string_view name) {
    return "Command " + std::string(name) + " ended without a reply";
}

namespace {

class ReplyOnce {
  public:
    ReplyOnce(std::string name, std::function<void(CommandResult)> deliver)
        : name_(std::move(name)), deliver_(std::move(deliver)) {}
    ReplyOnce(const ReplyOnce&) = delete;
    ReplyOnce& operator=(const ReplyOnce&) = delete;

    ~ReplyOnce() {
        if (!answered_.exchange(true)) deliver_(make_error(unanswered_text(name_)));
    }

    void answer(CommandResult result) {
        if (!answered_.exchange(true)) deliver_(std::move(result));
    }

  private:
    std::string name_;
    std::function<void(CommandResult)> deliver_;
    std::atomic<bool> answered_{false};
};

}  // namespace

Reply guarded_reply(std::string name, std::function<void(CommandResult)> deliver) {
    auto once = std::make_shared<ReplyOnce>(std::move(name), std::move(deliver));
    return [once](CommandResult result) { once->answer(std::move(result)); };
}

}  // namespace quillark
