#pragma once
// The test bridge's server: POST /invoke runs one command through the real dispatcher and
// answers with the window's own reply envelope, {"ok":true,"value":…} or
// {"ok":false,"error":"…"}; GET serves a built front-end as the window serves its own.
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/startup.hpp"
#include "common/command_call.hpp"
#include "common/result.hpp"

namespace quillark::bridge {

struct BridgeOptions {
    std::uint16_t port = 0;  // 0: any free port
    std::optional<std::filesystem::path> assets;
};

class BridgeServer {
  public:
    // Listens on 127.0.0.1 only and serves on the core's worker pool until stop().
    static Result<std::unique_ptr<BridgeServer>> start(AppCore& core, BridgeOptions options);
    ~BridgeServer();

    boost::asio::ip::tcp::endpoint local_endpoint() const { return endpoint_; }
    void stop();

    struct Shared;

  private:
    explicit BridgeServer(std::shared_ptr<Shared> shared, boost::asio::ip::tcp::endpoint endpoint)
        : shared_(std::move(shared)), endpoint_(endpoint) {}

    std::shared_ptr<Shared> shared_;
    boost::asio::ip::tcp::endpoint endpoint_;
};

}  // namespace quillark::bridge
