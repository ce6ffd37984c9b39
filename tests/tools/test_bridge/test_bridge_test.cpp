// The test bridge over real loopback sockets: in-process for the reply kinds, and the built
// executable for its command line, its port line and its exit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <fstream>

#include "app-config/context.hpp"
#include "app/store_check.hpp"
#include "shell/asset_reply.hpp"
#include "support/app_fixture.hpp"
#include "support/child_process.hpp"
#include "support/damaged_library.hpp"
#include "support/deep_json.hpp"
#include "support/fake_endpoint.hpp"
#include "support/file_snapshot.hpp"
#include "support/proxy_env.hpp"
#include "test_bridge/bridge_server.hpp"

extern char** environ;

namespace quillark::test {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using nlohmann::json;

struct Response {
    int status = 0;
    std::string head;
    std::string body;
};

// One request with the given header lines (each ending in CRLF) before the Content-Length.
Response request_with(const std::string& address, std::uint16_t port, const std::string& method,
                      const std::string& target, const std::string& headers,
                      const std::string& body) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address(address), port));
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers;
    if (!body.empty() || method == "POST") {
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    text += "\r\n" + body;
    asio::write(socket, asio::buffer(text));
    std::string received;
    boost::system::error_code error;
    asio::read(socket, asio::dynamic_buffer(received), error);
    Response response;
    auto split = received.find("\r\n\r\n");
    response.head = received.substr(0, split);
    response.body = split == std::string::npos ? "" : received.substr(split + 4);
    if (received.size() > 12) response.status = std::stoi(received.substr(9, 3));
    return response;
}

Response request(const std::string& address, std::uint16_t port, const std::string& method,
                 const std::string& target, const std::string& body = "") {
    const bool json = !body.empty() || method == "POST";
    return request_with(address, port, method, target,
                        json ? "Content-Type: application/json\r\n" : "", body);
}

// The value of the header `name` in a reply head, or "<none>".
std::string header_value(const std::string& head, std::string_view name) {
    std::size_t start = head.find("\r\n");
    while (start != std::string::npos) {
        start += 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end - start);
        if (line.starts_with(std::string(name) + ": ")) return line.substr(name.size() + 2);
        start = end;
    }
    return "<none>";
}

class Bridge : public AppCoreTest {
  protected:
    void start(std::optional<std::filesystem::path> assets = std::nullopt) {
        auto server = bridge::BridgeServer::start(*core_, bridge::BridgeOptions{0, assets});
        ASSERT_TRUE(server.ok()) << server.error();
        server_ = std::move(*server);
        port_ = server_->local_endpoint().port();
    }
    json invoke(const json& call) {
        auto response = request("127.0.0.1", port_, "POST", "/invoke", call.dump());
        EXPECT_EQ(response.status, 200) << response.body;
        return json::parse(response.body);
    }
    void TearDown() override { server_.reset(); }

    std::unique_ptr<bridge::BridgeServer> server_;
    std::uint16_t port_ = 0;
};

TEST_F(Bridge, AnswersEveryReplyKindAsThePageSeesIt) {
    start();
    EXPECT_EQ(invoke({{"cmd", "greet"}, {"args", {{"name", "Bo"}}}}),
              json({{"ok", true}, {"value", "Hello, Bo! Welcome to Quillark!"}}));
    EXPECT_EQ(invoke({{"cmd", "get_prompt"}, {"args", {{"id", 1}}}}),
              json({{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(invoke({{"cmd", "get_prompt"}, {"args", {{"id", "1"}}}}),
              json({{"ok", false},
                    {"error",
                     "invalid args `id` for command `get_prompt`: invalid type: string \"1\", "
                     "expected i64"}}));
    EXPECT_EQ(invoke({{"cmd", "Get_prompt"}}),
              json({{"ok", false}, {"error", "Command Get_prompt not found"}}));
    // No args at all is an empty object.
    EXPECT_EQ(invoke({{"cmd", "get_latest_prompts"}}),
              json({{"ok", true}, {"value", json::array()}}));

    // The value is the command's own compact reply text, records in declared order.
    auto raw = request("127.0.0.1", port_, "POST", "/invoke", R"({"cmd":"get_categories"})");
    EXPECT_EQ(raw.body.rfind(R"({"ok":true,"value":[{"id":1,"name":)", 0), 0u) << raw.body;

    auto bad = request("127.0.0.1", port_, "POST", "/invoke", "{not json");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(json::parse(bad.body)["ok"], false);
    EXPECT_EQ(request("127.0.0.1", port_, "GET", "/invoke").status, 405);
    EXPECT_EQ(request("127.0.0.1", port_, "GET", "/").status, 404);  // no assets folder
}

// Any web page open while the bridge runs can send it requests; a plain-text POST even goes out
// without the browser asking first. Only the bridge's own pages and clients that are no page
// (no Origin) are served, and a call must come as JSON.
TEST_F(Bridge, RefusesOtherOriginsAndCallsThatAreNotJson) {
    const auto assets = temp_.path() / "dist";
    std::filesystem::create_directories(assets);
    std::ofstream(assets / "index.html") << "<p>page</p>";
    start(assets);
    const std::string own = "http://127.0.0.1:" + std::to_string(port_);
    const std::string other_port = "http://127.0.0.1:" + std::to_string(port_ == 1 ? 2 : port_ - 1);
    auto categories = [&] { return invoke({{"cmd", "get_categories"}})["value"].size(); };
    const std::size_t before = categories();

    struct Case {
        const char* what;
        std::string method;
        std::string target;
        std::string headers;
        int status;
    } cases[] = {
        {"another site", "POST", "/invoke",
         "Origin: https://pages.example\r\nContent-Type: application/json\r\n", 403},
        {"another site, plain text", "POST", "/invoke",
         "Origin: https://pages.example\r\nContent-Type: text/plain;charset=UTF-8\r\n", 403},
        {"an opaque origin", "POST", "/invoke",
         "Origin: null\r\nContent-Type: application/json\r\n", 403},
        {"another port of this host", "POST", "/invoke",
         "Origin: " + other_port + "\r\nContent-Type: application/json\r\n", 403},
        {"another site reading a page", "GET", "/", "Origin: https://pages.example\r\n", 403},
        // A browser sends one Origin: with two, another reader might take the other one.
        {"its own origin, then another", "POST", "/invoke",
         "Origin: " + own +
             "\r\nOrigin: https://pages.example\r\nContent-Type: application/json\r\n",
         403},
        {"another origin, then its own", "POST", "/invoke",
         "Origin: https://pages.example\r\nOrigin: " + own +
             "\r\nContent-Type: application/json\r\n",
         403},
        {"its own origin twice, in two letter cases", "POST", "/invoke",
         "origin: " + own + "\r\nOrigin: " + own + "\r\nContent-Type: application/json\r\n", 403},
        {"two origins reading a page", "GET", "/",
         "Origin: https://pages.example\r\nOrigin: " + own + "\r\n", 403},
        {"its own page, plain text", "POST", "/invoke",
         "Origin: " + own + "\r\nContent-Type: text/plain;charset=UTF-8\r\n", 415},
        {"a form", "POST", "/invoke", "Content-Type: application/x-www-form-urlencoded\r\n", 415},
        {"no content type", "POST", "/invoke", "", 415},
        {"a type that only starts like JSON", "POST", "/invoke",
         "Content-Type: application/jsonp\r\n", 415},
        {"its own page", "POST", "/invoke",
         "Origin: " + own + "\r\nContent-Type: application/json; charset=utf-8\r\n", 200},
        {"no origin, type in capitals", "POST", "/invoke", "Content-Type: Application/JSON\r\n",
         200},
        {"its own page reading a page", "GET", "/", "Origin: " + own + "\r\n", 200},
    };
    std::size_t created = 0;
    for (const Case& c : cases) {
        const std::string body =
            c.method == "POST"
                ? json(
                      {{"cmd", "create_category"},
                       {"args",
                        {{"categoryData", {{"name", c.what}, {"color", "#123456"}, {"ord", 50}}}}}})
                      .dump()
                : "";
        auto response = request_with("127.0.0.1", port_, c.method, c.target, c.headers, body);
        EXPECT_EQ(response.status, c.status) << c.what << ": " << response.body;
        if (c.method == "POST" && c.status == 200) {
            EXPECT_EQ(json::parse(response.body)["ok"], true) << c.what;
            ++created;
        }
    }
    // Nothing refused reached the library.
    EXPECT_EQ(categories(), before + created);
}

// The page's JSON.stringify writes a text cut inside an emoji with a lone surrogate escape; the
// call is served and the row holds U+FFFD in its place.
TEST_F(Bridge, ALoneSurrogateEscapeIsStoredAsAReplacementCharacter) {
    start();
    const std::string call = R"({"cmd":"create_prompt","args":{"promptData":{
        "name":"cut \ud83d","content":"\ude00 kept \ud83d\ude00 \ud83d\u0041",
        "tags":[],"variables":{},"default_values":{}}}})";
    auto response = request("127.0.0.1", port_, "POST", "/invoke", call);
    ASSERT_EQ(response.status, 200) << response.body;
    const json reply = json::parse(response.body);
    ASSERT_EQ(reply["ok"], true) << response.body;

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((temp_.path() / "data" / "prompts.db").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* select = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name, content FROM prompts WHERE id = ?1", -1, &select,
                                 nullptr),
              SQLITE_OK);
    sqlite3_bind_int64(select, 1, reply["value"].get<std::int64_t>());
    ASSERT_EQ(sqlite3_step(select), SQLITE_ROW);
    auto column = [&](int i) {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(select, i)),
                           static_cast<std::size_t>(sqlite3_column_bytes(select, i)));
    };
    EXPECT_EQ(column(0), "cut \xEF\xBF\xBD");
    EXPECT_EQ(column(1),
              "\xEF\xBF\xBD kept \xF0\x9F\x98\x80 \xEF\xBF\xBD"
              "A");
    sqlite3_finalize(select);
    sqlite3_close(db);
}

// The calls run on the core's own worker threads, with the stack they really have.
TEST_F(Bridge, NestingBeyondTheLimitIsRefusedFromTheCallAndFromTheFile) {
    start();
    const std::string call =
        R"({"cmd":"create_category","args":{"categoryData":{"color":"#fff","ord":99,"name":)";
    for (std::size_t depth : kDeepNestings) {
        for (const std::string& name : {nested_arrays(depth), nested_objects(depth)}) {
            auto response = request("127.0.0.1", port_, "POST", "/invoke", call + name + "}}}");
            EXPECT_EQ(response.status, 200);
            auto reply = json::parse(response.body);
            EXPECT_EQ(reply["ok"], false);
            EXPECT_THAT(reply["error"].get<std::string>(),
                        ::testing::StartsWith("recursion limit exceeded at line 1, column "));
        }
    }
    // Nested as deep as the arguments may be, the name is stored and read back.
    const std::string allowed = nested_arrays(126, "1");
    EXPECT_EQ(invoke(json::parse(call + allowed + "}}}"))["ok"], true);

    // A crafted or foreign prompts.db: names nested without bound read as null.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((temp_.path() / "data" / "prompts.db").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    for (std::size_t depth : kDeepNestings) {
        for (const std::string& name : {nested_arrays(depth), nested_objects(depth)}) {
            sqlite3_stmt* insert = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(
                          db, "INSERT INTO categories (name, color, ord) VALUES (?1, '#0', 99)", -1,
                          &insert, nullptr),
                      SQLITE_OK);
            sqlite3_bind_text(insert, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
            EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_finalize(insert);
        }
    }
    sqlite3_close(db);
    auto listed = invoke({{"cmd", "get_categories"}});
    ASSERT_EQ(listed["ok"], true) << listed.dump().substr(0, 200);
    std::size_t crafted = 0;
    for (const json& category : listed["value"]) {
        if (category["ord"] != 99) continue;
        if (category["color"] == "#fff") {
            EXPECT_EQ(category["name"], json::parse(allowed));
        } else {
            EXPECT_TRUE(category["name"].is_null());
            ++crafted;
        }
    }
    EXPECT_EQ(crafted, 2 * std::size(kDeepNestings));
}

TEST_F(Bridge, ListensOnTheLoopbackAddressOnly) {
    start();
    EXPECT_EQ(server_->local_endpoint().address(), asio::ip::make_address("127.0.0.1"));
    // Another loopback address of this machine reaches a wildcard listener but not this one.
    EXPECT_THROW(request("127.0.0.2", port_, "GET", "/"), boost::system::system_error);
}

TEST_F(Bridge, ServesTheAssetsFolderAndNothingOutsideIt) {
    const auto assets = temp_.path() / "dist";
    std::filesystem::create_directories(assets / "assets");
    std::ofstream(assets / "index.html") << "<!doctype html><p>page</p>";
    std::ofstream(assets / "assets" / "app.js") << "console.log(1)";
    std::ofstream(temp_.path() / "secret.txt") << "outside";
    std::filesystem::create_symlink(temp_.path() / "secret.txt", assets / "link.txt");
    start(assets);

    auto page = request("127.0.0.1", port_, "GET", "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "<!doctype html><p>page</p>");
    EXPECT_NE(page.head.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
    auto script = request("127.0.0.1", port_, "GET", "/assets/app.js?v=1");
    EXPECT_EQ(script.body, "console.log(1)");
    EXPECT_NE(script.head.find("Content-Type: text/javascript"), std::string::npos);

    for (const char* target : {"/../secret.txt", "/%2e%2e/secret.txt", "/assets/../../secret.txt",
                               "/link.txt", "/missing.js", "/assets", "/%00"}) {
        EXPECT_EQ(request("127.0.0.1", port_, "GET", target).status, 404) << target;
    }
}

// The browser tests load the page from the bridge: it must be the very page the window shows,
// every file with the window's bytes and headers.
TEST_F(Bridge, ServesEveryAssetWithTheBytesAndHeadersTheWindowServes) {
    start(FRONTEND_DIST_DIR);
    const EmbeddedAssets assets = embedded_frontend_assets();
    ASSERT_FALSE(assets.entries().empty());
    std::vector<std::string> paths;
    for (const auto& entry : assets.entries()) paths.emplace_back(entry.path);
    paths.emplace_back("/no-such-file.js");
    for (const std::string& path : paths) {
        const AssetReply window = embedded_asset_reply(assets, "quillark://localhost" + path, path);
        const Response bridge = request("127.0.0.1", port_, "GET", path);
        EXPECT_EQ(bridge.status, window.status) << path;
        EXPECT_EQ(bridge.body, window.body) << path;
        EXPECT_EQ(header_value(bridge.head, "Content-Type"), window.content_type) << path;
        for (const auto& [name, value] : window.headers) {
            EXPECT_EQ(header_value(bridge.head, name), value) << path << " " << name;
        }
    }
}

// The built executable: its first output line is the port; SIGTERM ends it with status 0.
class BridgeProcess : public ::testing::Test {
  protected:
    // The running bridge is owned by the test: a failed ASSERT or an exception ends it too.
    ChildProcess launch(std::vector<std::string> args) {
        int out_pipe[2];
        int err_pipe[2];
        EXPECT_EQ(pipe(out_pipe), 0);
        EXPECT_EQ(pipe(err_pipe), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
        posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
        posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
        args.insert(args.begin(), QUILLARK_TEST_BRIDGE_PATH);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The bridge must never reach for the user's config folder: one is named, in a place
        // the test can look at, and the test checks that nothing was made there.
        std::vector<std::string> environment{"XDG_CONFIG_HOME=" +
                                             (temp_.path() / "config").string()};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!std::string_view(*entry).starts_with("XDG_CONFIG_HOME=")) {
                environment.emplace_back(*entry);
            }
        }
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        EXPECT_EQ(spawned, 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out_pipe[1]);
        close(err_pipe[1]);
        return ChildProcess(spawned == 0 ? pid : -1, fdopen(out_pipe[0], "r"),
                            fdopen(err_pipe[0], "r"));
    }

    static std::string read_all(FILE* file) {
        std::string text;
        char chunk[4096];
        std::size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
        return text;
    }

    ProxyEnvironment no_proxies_;  // the process's model calls go straight to 127.0.0.1
    TempFolder temp_;
};

TEST_F(BridgeProcess, PrintsItsPortServesAndStopsOnTerm) {
    auto running = launch({"--data-dir", (temp_.path() / "data").string(), "--port", "0"});
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof line, running.out()), nullptr);
    const int port = std::atoi(line);
    ASSERT_GT(port, 0);
    auto response = request("127.0.0.1", static_cast<std::uint16_t>(port), "POST", "/invoke",
                            R"({"cmd":"get_setting","args":{"key":"local_server_port"}})");
    EXPECT_EQ(json::parse(response.body)["value"]["value"], "30017");
    // A stored secret is sealed with a key inside the data folder, not the user's own.
    auto created = request("127.0.0.1", static_cast<std::uint16_t>(port), "POST", "/invoke",
                           R"({"cmd":"create_model_backend","args":{"backendData":{
                               "name":"n","provider":"p","base_url":"http://127.0.0.1:9",
                               "api_key":"sk-1","model":"m","api_type":"openai",
                               "is_active":true}}})");
    EXPECT_EQ(json::parse(created.body)["ok"], true) << created.body;
    EXPECT_TRUE(std::filesystem::exists(temp_.path() / "data" / "secret.key"));
    EXPECT_FALSE(std::filesystem::exists(temp_.path() / "config"));
    running.signal(SIGTERM);
    EXPECT_EQ(running.wait_exit(), 0);
}

// The whole native side in its own process, as the window runs it: endpoints that send a
// gigabyte, or echo the key back, neither swell the process nor put the key in any text it
// writes. Without the cap the gigabyte is held whole (twice while its buffer grows); with it
// the body stops at 32 MiB.
TEST_F(BridgeProcess, AGigabyteAnswerStaysBoundedAndNoEchoedKeyReachesAText) {
    const std::string key = "sk-live-7Fq2/Np9xK";
    const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n";
    const std::string chunk = "4000\r\n" + std::string(0x4000, 'g') + "\r\n";
    const std::uint64_t gigabyte_of_chunks = std::uint64_t{1} << 16;
    FakeEndpoint huge_answer(
        {send("HTTP/1.1 200 OK\r\n" + chunked), stream(chunk, gigabyte_of_chunks)});
    FakeEndpoint huge_error(
        {send("HTTP/1.1 502 Bad Gateway\r\n" + chunked), stream(chunk, gigabyte_of_chunks)});
    FakeEndpoint echoing({echo("HTTP/1.1 401 Unauthorized")});

    auto running = launch({"--data-dir", (temp_.path() / "data").string(), "--port", "0"});
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof line, running.out()), nullptr);
    const auto port = static_cast<std::uint16_t>(std::atoi(line));
    auto rejection = [&](const std::string& cmd, const json& args) {
        auto response = request("127.0.0.1", port, "POST", "/invoke",
                                json{{"cmd", cmd}, {"args", args}}.dump());
        json envelope = json::parse(response.body);
        EXPECT_EQ(envelope["ok"], false) << response.body.substr(0, 300);
        return envelope["error"].get<std::string>();
    };
    auto call = [&](const FakeEndpoint& endpoint) {
        json backend = {
            {"name", "b"},      {"provider", "openai"}, {"base_url", endpoint.base_url()},
            {"api_key", key},   {"model", "m"},         {"api_type", "openai"},
            {"is_active", true}};
        return rejection("call_model", {{"backend", backend}, {"prompt", "p"}});
    };

    const std::string answer_error = call(huge_answer);
    EXPECT_EQ(answer_error,
              "解析响应失败: the reply body is longer than 33554432 bytes; reading stopped there");
    const std::string status_error = call(huge_error);
    EXPECT_EQ(status_error, "API调用失败 (502 Bad Gateway): " + std::string(4096, 'g') +
                                "…（已截断，响应体超过 33554432 字节，其余未读取）");
    const std::string echoed = call(echoing);
    EXPECT_THAT(echoed, ::testing::StartsWith("API调用失败 (401 Unauthorized): POST /chat/"));
    EXPECT_THAT(echoed, ::testing::HasSubstr("Authorization: Bearer ***\r\n"));
    const std::string evaluated = rejection("evaluate_prompt", {{"promptContent", "c"},
                                                                {"modelResults", json::array()},
                                                                {"evaluatorConfig",
                                                                 {{"model", "j"},
                                                                  {"baseUrl", echoing.base_url()},
                                                                  {"apiKey", key},
                                                                  {"systemPrompt", "s"},
                                                                  {"timeout", 30}}}});
    EXPECT_THAT(evaluated,
                ::testing::StartsWith("评估API调用失败 (401 Unauthorized): POST /chat/"));
    EXPECT_THAT(evaluated, ::testing::HasSubstr("Authorization: Bearer ***\r\n"));
    ASSERT_EQ(echoing.requests().size(), 2u);
    EXPECT_THAT(echoing.requests()[1], ::testing::HasSubstr("Bearer " + key));

    running.signal(SIGTERM);
    const std::string out = read_all(running.out());
    const std::string err = read_all(running.err());
    rusage usage{};
    EXPECT_EQ(running.wait_exit(&usage), 0);
    for (const std::string& text : {echoed, evaluated, out, err}) {
        EXPECT_EQ(text.find(key), std::string::npos) << text.substr(0, 300);
        EXPECT_EQ(text.find("7Fq2"), std::string::npos) << text.substr(0, 300);
    }
    // Each model call left its line, the very text it returned; the evaluation prints none.
    EXPECT_EQ(out, "模型调用失败: " + answer_error + "\n模型调用失败: " + status_error +
                       "\n模型调用失败: " + echoed + "\n");
    // ru_maxrss counts KiB. The bound lies far from both: the peak was 110 to 145 MiB with the
    // cap and 2.1 GiB without it.
    EXPECT_LT(usage.ru_maxrss, 512 * 1024) << "peak resident KiB";
}

// A library with a page of its prompts zeroed: the first call, a write, is refused with the damaged
// text, the file is left byte for byte, and the bridge says so once on standard error, as the
// window's start-up does.
TEST_F(BridgeProcess, ADamagedLibraryTakesNoFirstWriteAndIsSaidOnceOnStandardError) {
    const LibraryBytes library = make_library(300);
    ASSERT_GT(library.prompt_pages.size(), 4u);
    const auto data = temp_.path() / "data";
    std::filesystem::create_directories(data);
    library.write_with_zeroed_page(data / "prompts.db",
                                   library.prompt_pages[library.prompt_pages.size() / 2]);
    const auto before = snapshot(data);

    auto running = launch({"--data-dir", data.string(), "--port", "0", "--key-file",
                           (temp_.path() / "secret.key").string()});
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof line, running.out()), nullptr);
    const auto port = static_cast<std::uint16_t>(std::atoi(line));
    auto written = request("127.0.0.1", port, "POST", "/invoke",
                           R"({"cmd":"create_prompt","args":{"promptData":{"name":"first",
                               "content":"c","tags":[],"variables":{},"default_values":{}}}})");
    EXPECT_EQ(json::parse(written.body),
              json({{"ok", false},
                    {"error", (data / "prompts.db").string() +
                                  " is damaged; nothing more is written to it"}}));
    running.signal(SIGTERM);
    const std::string errors = read_all(running.err());
    EXPECT_EQ(running.wait_exit(), 0);
    EXPECT_EQ(errors, damaged_file_notice(data / "prompts.db") + "\n");
    EXPECT_EQ(snapshot(data), before);
}

TEST_F(BridgeProcess, AStartUpFailureEndsWithStatus101) {
    std::ofstream(temp_.path() / "data") << "a file, not a folder";
    auto running = launch({"--data-dir", (temp_.path() / "data").string()});
    std::string errors = read_all(running.err());
    EXPECT_EQ(running.wait_exit(), 101);
    EXPECT_EQ(errors, "failed to create data directory: File exists\n");
}

}  // namespace
}  // namespace quillark::test
