#pragma once
// One call of a command as it crosses from a caller (the window's bridge, the test bridge) to the
// command and back: the arguments as handed over and the one reply.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace quillark {

// The arguments of one call: a JSON value, or no value when the call carried a raw byte payload.
struct Payload {
    std::optional<nlohmann::json> json;
};

// Ok: the reply value as compact JSON text (records in declared order, "null" for none).
// Error: the rejection text the caller receives.
using CommandResult = Result<std::string>;

// Receives exactly one CommandResult per call.
using Reply = std::function<void(CommandResult)>;

}  // namespace quillark
