#pragma once
// The settings the program itself reads and writes, by key, and the defaults the store seeds.
#include <cstdint>
#include <string_view>

namespace quillark {

// The local API's port until the user picks another: the seeded setting and the server's state
// at start-up both begin with it.
inline constexpr std::int32_t kDefaultLocalServerPort = 30017;

inline constexpr std::string_view kLocalServerPortSetting = "local_server_port";
inline constexpr std::string_view kLocalServerAutoStartSetting = "local_server_auto_start";
inline constexpr std::string_view kLocalServerEnabledSetting = "local_server_enabled";

// The one setting whose value is a secret: sealed in the file, plain above the store.
inline constexpr std::string_view kEvaluatorApiKeySetting = "evaluator_api_key";

}  // namespace quillark
