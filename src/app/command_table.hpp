#pragma once
// The asynchronous commands by name. `greet` is not here: it runs synchronously.
#include <span>
#include <string_view>

#include "app/command.hpp"

namespace quillark {

struct CommandEntry {
    std::string_view name;
    CommandBody body;
};

std::span<const CommandEntry> command_table();

// The body for a name compared byte for byte, or nullptr.
CommandBody find_command(std::string_view name);

}  // namespace quillark
