// Serves the local API on 127.0.0.1 over a fresh prompts.db holding 10,000 prompts, for the
// load benchmark. Prints "port={port} id={a prompt id}" once it listens, then runs until
// SIGINT or SIGTERM. Usage: http_api_bench_server <worker threads> <temp folder>
//                           http_api_bench_server --free-port
#include <signal.h>
#include <sqlite3.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "database/database.hpp"
#include "http_api/http_server.hpp"
#include "platform/secrets/secret_box.hpp"
#include "runtime/runtime.hpp"
#include "seed_prompts.hpp"

namespace {

using namespace quillark;

unsigned short free_port() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

}  // namespace

int main(int argc, char** argv) {
    // Also hands the benchmark script a free loopback port for nginx.
    if (argc == 2 && std::string(argv[1]) == "--free-port") {
        std::printf("%d\n", free_port());
        return 0;
    }
    if (argc != 3) {
        std::cerr << "usage: http_api_bench_server <worker threads> <temp folder>\n";
        return 2;
    }
    const unsigned threads = static_cast<unsigned>(std::max(1, std::atoi(argv[1])));
    const std::filesystem::path dir = argv[2];

    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // before any worker thread starts

    auto secrets = std::make_shared<SecretBox>(dir / "secret.key");
    auto opened = Database::open(dir / "prompts.db", secrets);
    if (!opened) {
        std::cerr << "open failed: " << opened.error() << "\n";
        return 1;
    }
    auto seeded = bench::seed(*opened);
    if (!seeded) {
        std::cerr << "seeding failed: " << seeded.error() << "\n";
        return 1;
    }
    auto db = std::make_shared<runtime::AsyncMutex<Database>>(std::move(opened).value());

    runtime::Runtime runtime(threads);
    auto listener = bind_listener(runtime.executor(), free_port());
    if (!listener) {
        std::cerr << "bind failed: " << listener.error() << "\n";
        return 1;
    }
    auto [shutdown_sender, shutdown_receiver] = runtime::make_oneshot<void>();
    spawn_http_server(*listener, std::move(shutdown_receiver), db);
    std::printf("port=%d id=%lld\n", (*listener)->port, static_cast<long long>(*seeded));
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop_signals, &received);
    shutdown_sender.send();
    return 0;
}
