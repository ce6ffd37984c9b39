#pragma once
// Runs a child process with changed environment variables, collects its output, and ends its
// whole process group if it outlives the time limit.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillark::test {

struct ProcessResult {
    int exit_code = -1;  // -1: killed by a signal or timed out
    bool timed_out = false;
    std::string out;
    std::string err;
};

// Each pair sets a variable; a value of std::nullopt removes it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

ProcessResult run_process(const std::vector<std::string>& argv, const EnvChanges& env,
                          int timeout_seconds);

}  // namespace quillark::test
