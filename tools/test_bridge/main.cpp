// quillark_test_bridge --data-dir DIR [--port N] [--assets DIR] [--key-file FILE]
// Test tooling: the application's state and dispatcher over a data folder, driven over HTTP on
// 127.0.0.1. The first line of standard output is the port it listens on. The key that seals
// stored secrets is DIR/secret.key unless --key-file names another, so a test run never touches
// the user's own key.
#include <signal.h>

#include <charconv>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "common/console.hpp"
#include "common/malloc_tuning.hpp"
#include "platform/secrets/secret_box.hpp"
#include "test_bridge/bridge_server.hpp"

namespace {

int usage(const char* message) {
    std::cerr << message
              << "\nusage: quillark_test_bridge --data-dir DIR [--port N] [--assets DIR] "
                 "[--key-file FILE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The application's allocator settings (src/main.cpp), so that answers cost what they cost
    // in the window.
    quillark::keep_freed_memory_for_reuse();
    std::optional<std::filesystem::path> data_dir;
    std::optional<std::filesystem::path> key_file;
    quillark::bridge::BridgeOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string_view flag = argv[i];
        if (i + 1 >= argc) return usage("missing value after an option");
        std::string_view value = argv[++i];
        if (flag == "--data-dir") {
            data_dir = std::filesystem::path(value);
        } else if (flag == "--key-file") {
            key_file = std::filesystem::path(value);
        } else if (flag == "--assets") {
            options.assets = std::filesystem::path(value);
        } else if (flag == "--port") {
            unsigned port = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (error != std::errc() || end != value.data() + value.size() || port > 65535) {
                return usage("--port needs a number from 0 to 65535");
            }
            options.port = static_cast<std::uint16_t>(port);
        } else {
            return usage("unknown option");
        }
    }
    if (!data_dir) return usage("--data-dir is required");

    // Block the stop signals before any thread starts, so only sigwait below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto secrets =
        std::make_shared<const quillark::SecretBox>(key_file.value_or(*data_dir / "secret.key"));
    auto core = quillark::start_core_in(*data_dir, secrets);
    if (!core) {
        std::cerr << core.error() << '\n';
        return 101;
    }
    if ((*core)->notice) std::cerr << *(*core)->notice << '\n';
    // Printed as the program prints them: one whole line each, from whichever thread.
    (*core)->later_notices->listen(
        [](const std::string& text) { quillark::print_error_line(text); });
    auto server = quillark::bridge::BridgeServer::start(**core, options);
    if (!server) {
        std::cerr << server.error() << '\n';
        return 1;
    }
    std::cout << (*server)->local_endpoint().port() << std::endl;

    int received = 0;
    sigwait(&stop_signals, &received);
    (*server)->stop();
    return 0;
}
