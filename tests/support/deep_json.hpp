#pragma once
// JSON nested far beyond any reader's limit, and a thread with the stack the program's own
// threads get, for checking that no path spends one stack frame per level.
#include <pthread.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

namespace quillark::test {

// The main thread's stack and the default of every std::thread under the usual 8 MiB
// RLIMIT_STACK, which the runtime's workers and the window's main thread get.
inline constexpr std::size_t kRealStackBytes = 8u << 20;

// The depths every deep-nesting test runs: each far beyond what a recursive reader, copier,
// writer or destructor survives on kRealStackBytes.
inline constexpr std::size_t kDeepNestings[] = {100'000, 1'000'000};

// `depth` arrays around `inner`: "[[inner]]".
inline std::string nested_arrays(std::size_t depth, std::string_view inner = "") {
    std::string text(depth, '[');
    text.append(inner);
    text.append(depth, ']');
    return text;
}

// `depth` objects around `inner`: {"a":{"a":inner}}.
inline std::string nested_objects(std::size_t depth, std::string_view inner = "1") {
    std::string text;
    text.reserve(depth * 6 + inner.size());
    for (std::size_t i = 0; i < depth; ++i) text.append("{\"a\":");
    text.append(inner);
    text.append(depth, '}');
    return text;
}

// Runs `body` on a new thread with a stack of `bytes` and waits for it, so a test does not
// depend on the stack the test runner's thread happens to have.
inline void run_with_stack(const std::function<void()>& body, std::size_t bytes = kRealStackBytes) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) std::abort();
    if (pthread_attr_setstacksize(&attributes, bytes) != 0) std::abort();
    pthread_t thread;
    auto start = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    if (pthread_create(&thread, &attributes, start, const_cast<std::function<void()>*>(&body)) !=
        0) {
        std::abort();
    }
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
}

}  // namespace quillark::test
