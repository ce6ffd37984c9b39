#pragma once
// Every call from the page is answered exactly once: the first result wins, later ones are
// dropped, and a call whose every reply handle is destroyed unanswered is answered with a
// rejection instead of leaving the page's promise pending for ever.
#include <functional>
#include <string>

#include "common/command_call.hpp"

namespace quillark {

// `deliver` receives the one result, on whichever thread answered; it must be safe to call from
// any thread (the shell marshals to the main thread inside it).
Reply guarded_reply(std::string name, std::function<void(CommandResult)> deliver);

std::string unanswered_text(std::string_view name);

}  // namespace quillark
