#pragma once
// What the harnesses share: a check that ends the run as a finding (libFuzzer keeps the input),
// and the test that a text is one JSON value a strict reader accepts.
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

namespace quillark::fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "FUZZ FINDING: %s\n%.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

inline void check(bool holds, const char* what, std::string_view detail = {}) {
    if (!holds) fail(what, detail);
}

// nlohmann's acceptor walks the text without building a tree and without recursion; it would
// also pass a leading byte order mark and anything after a NUL byte, which are not JSON.
inline bool is_json(std::string_view text) {
    return !text.starts_with("\xEF\xBB\xBF") && text.find('\0') == std::string_view::npos &&
           nlohmann::json::accept(text);
}

}  // namespace quillark::fuzz
