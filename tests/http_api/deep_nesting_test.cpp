// A prompts.db from elsewhere whose category names nest without bound: the local API still
// answers, over a real socket, from the runtime's own worker threads.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "http_api/http_server.hpp"
#include "support/deep_json.hpp"
#include "support/local_api.hpp"

namespace quillark {
namespace {

TEST(LocalApiDeepNesting, CategoryNamesNestedWithoutBoundAreServedAsNull) {
    runtime::Runtime runtime{4};
    test::TempDatabase temp;
    {
        Database db = temp.connect();
        // Each depth gets two rows, one name of nested arrays and one of nested objects. The ord
        // of 99 marks them, so the check on the reply can tell them from the other categories.
        for (std::size_t depth : test::kDeepNestings) {
            for (const std::string& name :
                 {test::nested_arrays(depth), test::nested_objects(depth)}) {
                sqlite3_stmt* insert = nullptr;
                ASSERT_EQ(sqlite3_prepare_v2(
                              db.native_handle(),
                              "INSERT INTO categories (name, color, ord) VALUES (?1, '#0', 99)", -1,
                              &insert, nullptr),
                          SQLITE_OK);
                // SQLITE_STATIC keeps a pointer to name's bytes without copying them. That holds
                // only because the statement is stepped and finalized before name goes out of
                // scope.
                sqlite3_bind_text(insert, 1, name.data(), static_cast<int>(name.size()),
                                  SQLITE_STATIC);
                EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
                sqlite3_finalize(insert);
            }
        }
    }
    auto bound = bind_listener(runtime.executor(), test::free_port(), ServerLimits{});
    ASSERT_TRUE(bound.ok()) << bound.error();
    auto [sender, receiver] = runtime::make_oneshot<void>();
    // The receiver is the server's stop signal; the sender is never fired in this test.
    spawn_http_server(*bound, std::move(receiver), temp.shared());

    const std::string reply = test::exchange(static_cast<unsigned short>((*bound)->port),
                                             "GET /categories HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply.substr(0, 200);
    auto body = nlohmann::json::parse(reply.substr(reply.find("\r\n\r\n") + 4));
    std::size_t crafted = 0;
    for (const auto& category : body["data"]) {
        // Rows without ord 99 are categories this test did not insert, so they are skipped.
        if (category["ord"] != 99) continue;
        EXPECT_TRUE(category["name"].is_null());
        ++crafted;
    }
    // Two rows per depth, so every inserted row must appear in the reply, each with a null name.
    EXPECT_EQ(crafted, 2 * std::size(test::kDeepNestings));
    test::run_sync(runtime.executor(), close_listener(*bound));
}

}  // namespace
}  // namespace quillark
