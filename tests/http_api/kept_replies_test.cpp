// The data routes under repeated reads: a reply sent again from what was kept is the reply a
// fresh read gives, a write between two identical requests always shows in the second, and the
// page's own commands get the database ahead of queued API requests. (That another process's
// commits are noticed is the store's data_version test.)
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http_api/data_replies.hpp"
#include "http_api/http_server.hpp"
#include "http_api/routes.hpp"
#include "support/local_api.hpp"

namespace quillark {
namespace {

namespace asio = boost::asio;

// start() serves temp_'s database over a socket. get sends a real GET to that server, while
// fresh_reply builds the same target's reply with build_data_reply on a connection of its own. The
// two must match byte for byte.
class KeptRepliesTest : public test::ServerFixture {
  protected:
    void SetUp() override { start(); }
    std::string get(const std::string& target) {
        return test::exchange(port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    // The reply as a fresh read on a connection of its own builds it, without the server.
    std::string fresh_reply(const std::string& target) {
        // A separate connection shares nothing kept by the server's connection, so its reply is
        // the reference.
        Database db = temp_.connect();
        return build_data_reply(
            db, route_request("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    }
};

// Rows as other programs may have left them, written with raw SQL.
struct Library {
    const char* name;
    // Each string is spliced into a VALUES list, so it must hold SQL literals for those four
    // columns in that order.
    std::vector<std::string> rows;  // values of (name, content, tags, category)
};

const std::vector<Library> kLibraries = {
    {"empty", {}},
    {"unreadable tag columns",
     {"'a', 'x', 'not json', 1", "'b', 'x', 42, 1", "'c', 'x', X'5B2261225D', 2",
      "'d', 'x', '{\"a\":\"b\"}', 2", "'e', 'x', NULL, 1", "'f', 'x', '[\"ok\", 3]', 1",
      "'g', 'x', '[\"fine\"]', 1"}},
    {"duplicate and blank tags",
     {"'a', 'x', '[\"t\",\"t\",\"\",\"  \",\"u\"]', 1", "'b', 'x', '[\"u\",\"t\"]', 2",
      "'c', 'x', '[]', 1"}},
    {"white space trimming",
     {"'a', 'x', '[\" t \",\"\\u3000t\\u00a0\",\"\\tv\\n\",\"\\u2028\"]', 1",
      "'b', 'x', '[\"t\\u0085\",\"\\u200bz\"]', 1"}},
    {"invalid UTF-8",
     {"CAST(X'C328' AS TEXT), 'x', '[\"ok\"]', 1", "'b', CAST(X'FF61' AS TEXT), '[\"ok\"]', 1",
      "'c', 'x', CAST(X'5B22C3225D' AS TEXT), 1", "'d', 'x', '[\"\\udc00\"]', 1"}},
};

TEST_F(KeptRepliesTest, RepeatedRequestsGetTheRepliesOfAFreshReadForEveryLibrary) {
    const std::vector<std::string> targets = {
        "/tags",           "/prompts/search?q=",       "/prompts/search?q=x",
        "/categories",     "/prompts/category/1",      "/prompts/tag/t",
        "/prompts/tag/ok", "/prompts/search?q=%25x%25"};
    Database seeding = temp_.connect();
    for (const Library& library : kLibraries) {
        // Each library replaces the previous library's rows. A reply kept from the last library
        // would therefore be wrong, not merely stale.
        test::exec(seeding, "DELETE FROM prompts");
        for (const std::string& row : library.rows) {
            test::exec(seeding,
                       "INSERT INTO prompts (name, content, tags, category, version, origin, "
                       "created_at, updated_at) VALUES (" +
                           row + ", 1, 0, '2026-01-01', '2026-01-01')");
        }
        // origin = id makes each inserted row the head of its own family.
        test::exec(seeding, "UPDATE prompts SET origin = id");
        std::vector<std::string> all = targets;
        const std::string first_id =
            test::query_text(seeding.native_handle(), "SELECT MIN(id) FROM prompts");
        // query_text gives "NULL" for MIN(id) when the library has no rows, so the empty library
        // gets no single-prompt target.
        if (first_id != "NULL") all.push_back("/prompts/" + first_id);
        for (const std::string& target : all) {
            const std::string expected = fresh_reply(target);
            // The first request may build and keep the reply, and the second may be served from
            // what was kept. Both must equal a fresh read.
            EXPECT_EQ(get(target), expected) << library.name << " " << target;
            EXPECT_EQ(get(target), expected) << library.name << " " << target << " (again)";
        }
    }
}

TEST_F(KeptRepliesTest, AWriteBetweenTwoIdenticalRequestsShowsInTheSecond) {
    Database other = temp_.connect();
    Prompt prompt;
    prompt.name = "first";
    prompt.content = "c";
    prompt.tags = {"before"};
    const std::int64_t id = *other.create_prompt(prompt);
    const std::string one = "/prompts/" + std::to_string(id);

    // Each writer changes the tags, the content and the name, so every route below changes.
    int round = 0;
    // round grows on every call, so each write sets values no earlier reply held. For example,
    // round 1 sets tags ["round1"], content 'c1' and name 'n1'.
    auto next_sql = [&] {
        ++round;
        return "UPDATE prompts SET tags = '[\"round" + std::to_string(round) +
               "\"]', content = 'c" + std::to_string(round) + "', name = 'n" +
               std::to_string(round) + "' WHERE id = " + std::to_string(id);
    };
    struct Writer {
        const char* who;
        std::function<void()> write;
    };
    const Writer writers[] = {
        {"the server's own connection, as a page command writes",
         [&] {
             const std::string sql = next_sql();
             // The write runs on the runtime's executor under the shared database's lock, as a
             // page command would. run_sync returns only once it is done.
             test::run_sync(runtime_.executor(),
                            [](SharedDatabase db, std::string sql) -> asio::awaitable<void> {
                                auto guard = co_await db->lock();
                                test::exec(*guard, sql);
                            }(temp_.shared(), sql));
         }},
        {"another connection to the file", [&] { test::exec(other, next_sql()); }},
    };
    for (const Writer& writer : writers) {
        // These requests are made only so that each route may have a reply kept from before the
        // write.
        for (const std::string& target : {std::string("/tags"), std::string("/prompts/search?q="),
                                          std::string("/prompts/search?q=c"), one}) {
            get(target);
        }
        writer.write();
        for (const std::string& target : {std::string("/tags"), std::string("/prompts/search?q="),
                                          std::string("/prompts/search?q=c"), one}) {
            const std::string reply = get(target);
            EXPECT_EQ(reply, fresh_reply(target)) << writer.who << " " << target;
            // /tags lists tags alone, so its reply must show the new tag. The other routes return
            // the prompt, so they must show the new name; search "c" still matches because the
            // content becomes c<round>.
            EXPECT_NE(reply.find(target == "/tags" ? "round" + std::to_string(round)
                                                   : "n" + std::to_string(round)),
                      std::string::npos)
                << writer.who << " " << target << ": " << reply;
        }
    }
}

TEST_F(KeptRepliesTest, PageCommandsGetTheDatabaseAheadOfQueuedApiRequestsInTheirOwnOrder) {
    auto db = temp_.shared();
    // While the test holds the lock, every API request queues behind it.
    auto held = test::run_sync(runtime_.executor(), db->lock());
    constexpr std::size_t kApiRequests = 6;
    std::vector<std::future<std::string>> api;
    for (std::size_t i = 0; i < kApiRequests; ++i) {
        // get blocks on its socket until the reply comes, so each request needs its own thread.
        api.push_back(std::async(std::launch::async, [this] { return get("/tags"); }));
    }
    // waiting() counts the lockers queued on the database; all six requests have reached the lock.
    ASSERT_TRUE(test::eventually([&] { return db->waiting() == kApiRequests; }));

    // Two page commands, queued one after the other behind the API requests; each notes how
    // many lockers still wait when its turn comes.
    std::mutex seen_mutex;
    std::vector<std::string> seen;
    auto page_command = [&](std::string name) -> asio::awaitable<void> {
        auto guard = co_await db->lock();
        std::lock_guard lock(seen_mutex);
        seen.push_back(name + " with " + std::to_string(db->waiting()) + " waiting");
    };
    auto first = asio::co_spawn(runtime_.executor(), page_command("first"), asio::use_future);
    // The second command is spawned only after the first is queued, which fixes their order.
    ASSERT_TRUE(test::eventually([&] { return db->waiting() == kApiRequests + 1; }));
    auto second = asio::co_spawn(runtime_.executor(), page_command("second"), asio::use_future);
    ASSERT_TRUE(test::eventually([&] { return db->waiting() == kApiRequests + 2; }));

    // After release, the first command runs with 6 API requests plus the second command waiting,
    // which is 7. The second then sees 6, so both ran ahead of every API request.
    held.release();
    first.get();
    second.get();
    EXPECT_EQ(seen, (std::vector<std::string>{"first with 7 waiting", "second with 6 waiting"}));
    for (auto& reply : api) {
        // The prompts table is empty, so /tags answers an empty list. Content-Length 26 is the
        // byte length of that body.
        EXPECT_EQ(reply.get(),
                  "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 26\r\n\r\n"
                  R"({"data":[],"success":true})");
    }
}

}  // namespace
}  // namespace quillark
