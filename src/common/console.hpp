#pragma once
// The program's console lines. Each is written whole in one call and ends with a single LF, so
// the lines of concurrent tasks never interleave inside a line.
#include <cstdio>
#include <string>
#include <string_view>

namespace quillark {

inline void write_console_line(std::FILE* stream, std::string_view line) {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    std::fwrite(whole.data(), 1, whole.size(), stream);
    std::fflush(stream);
}

// What the program reports as it works: model calls, the local API's lifecycle.
inline void print_line(std::string_view line) {
    write_console_line(stdout, line);
}

// Failures that do not end the program (a failed task, a refused connection, a lost link).
inline void print_error_line(std::string_view line) {
    write_console_line(stderr, line);
}

}  // namespace quillark
