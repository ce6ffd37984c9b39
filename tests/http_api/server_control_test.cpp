// What the local API's controls read from the store: the stored port, or the default.
#include "http_api/server_control.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace quillark {
namespace {

TEST(StoredPort, ReadsASigned32BitNumberOrFallsBack) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"8081", 8081},
        {"+8081", 8081},
        {"-5", -5},
        {"0008081", 8081},
        {"8081 ", 30017},
        {" 8081", 30017},
        {"", 30017},
        {"abc", 30017},
        {"2147483647", 2147483647},
        {"2147483648", 30017},
        {"-2147483648", INT32_MIN},
        {"80.0", 30017},
    };
    for (const auto& [text, port] : cases) EXPECT_EQ(stored_port_or_default(text), port) << text;
}

}  // namespace
}  // namespace quillark
