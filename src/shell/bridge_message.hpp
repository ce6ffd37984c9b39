#pragma once
// The two texts that cross the bridge: the page's call and the native side's reply envelope.
#include <string>
#include <string_view>

#include "common/command_call.hpp"
#include "common/result.hpp"

namespace quillark {

struct BridgeMessage {
    std::string cmd;
    Payload payload;  // no JSON value when the page sent raw bytes
};

// The page sends {"cmd": name, "args": value} or {"cmd": name, "bytes": true}. A lone surrogate
// escape in a string reads as U+FFFD. Arguments nested deeper than json::kMaxNestingDepth are
// refused with the reader's "recursion limit exceeded" text; any other unreadable message is
// "malformed bridge message".
Result<BridgeMessage> parse_bridge_message(std::string_view text);

// {"ok":true,"value":<the command's JSON>} or {"ok":false,"error":"<text>"}; the page's script
// turns it into a resolved value or a rejection with the plain text.
std::string reply_envelope(const CommandResult& result);

}  // namespace quillark
