/*
 * Console output for the local API: info lines go to stdout and error lines to stderr, both
 * through one helper.
 */
#include "http_api/server_log.hpp"

#include <cstdio>
#include <string>

namespace quillark {
namespace {

void write_line(std::FILE* stream, std::string_view line) {
    // The text and its LF are built in one buffer so a single fwrite carries the whole line, and
    // fflush sends it out at once.
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    std::fwrite(whole.data(), 1, whole.size(), stream);
    std::fflush(stream);
}

}  // namespace

void log_server_info(std::string_view line) {
    write_line(stdout, line);
}
void log_server_error(std::string_view line) {
    write_line(stderr, line);
}

}  // namespace quillark
