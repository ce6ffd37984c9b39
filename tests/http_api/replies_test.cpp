// The reply bytes as they go on the wire, and the data routes' replies over a real prompts.db.
#include "http_api/replies.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <string>

#include "database/database.hpp"
#include "http_api/data_replies.hpp"
#include "http_api/routes.hpp"
#include "http_api/utf8_text.hpp"
#include "json/json_writer.hpp"
#include "support/local_api.hpp"

namespace quillark {
namespace {

// Keys in each object are in ascending order (apis, app_name, message, status, version;
// description, method, path) and the JSON is compact, so the reply bytes can be compared whole.
const std::string kWelcomeBody =
    R"({"apis":[{"description":"Get all categories","method":"GET","path":"/categories"},)"
    R"({"description":"Get all tags","method":"GET","path":"/tags"},)"
    R"({"description":"Search prompts by keyword","method":"GET","path":"/prompts/search"},)"
    R"({"description":"Get prompt details by ID","method":"GET","path":"/prompts/{id}"},)"
    R"({"description":"Get prompts by category","method":"GET","path":"/prompts/category/{category_id}"},)"
    R"({"description":"Get prompts by tag","method":"GET","path":"/prompts/tag/{tag}"}],)"
    R"("app_name":"Quillark","message":"Welcome to Quillark HTTP API","status":"running","version":"1.0.7"})";

struct Split {
    std::string head, body;
};

// Splits at the first blank line, and the head keeps its closing CRLFCRLF. With no blank line, the
// whole reply is the head and the body is empty.
Split split_reply(const std::string& reply) {
    const auto end = reply.find("\r\n\r\n");
    if (end == std::string::npos) return {reply, ""};
    return {reply.substr(0, end + 4), reply.substr(end + 4)};
}

TEST(ReplyBytes, JsonAndErrorRepliesAreExact) {
    // Content-Length is taken from the expected body's own size, so only the bytes decide the
    // comparison.
    EXPECT_EQ(json_response(welcome_document()),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(kWelcomeBody.size()) + "\r\n\r\n" + kWelcomeBody);
    // The message serves both as the reason in the status line and as the plain-text body; 16 is
    // its byte length.
    EXPECT_EQ(error_response(404, "Prompt not found"),
              "HTTP/1.1 404 Prompt not found\r\nContent-Type: text/plain\r\n"
              "Content-Length: 16\r\n\r\nPrompt not found");
    EXPECT_EQ(error_response(400, "Bad Request"),
              "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\n"
              "Content-Length: 11\r\n\r\nBad Request");
    // Content-Length counts bytes: three per Chinese character.
    EXPECT_EQ(json_text_response("\"中文\""),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 8\r\n\r\n"
              "\"中文\"");
    // api_envelope wraps data as {"data":...,"success":true}, with the keys in ascending order.
    EXPECT_EQ(json::write_compact(api_envelope(nlohmann::json::array())),
              R"({"data":[],"success":true})");
}

TEST(ReplyBytes, InvalidUtf8InAValueIsReplacedInTheBody) {
    // The literal is split because a hex escape takes every hex digit that follows it: "\xffb"
    // would be one escape, not \xff followed by 'b'.
    const nlohmann::json value = {{"name",
                                   "a\xff"
                                   "b"}};
    // The stray byte becomes U+FFFD, encoded as EF BF BD, while the bytes around it stay as they
    // are.
    EXPECT_EQ(split_reply(json_response(value)).body,
              "{\"name\":\"a\xEF\xBF\xBD"
              "b\"}");
}

TEST(ReplyBytes, ControlCharactersNeverBreakTheStatusLine) {
    const std::string message = "Database error: bad\r\nX-Injected: 1\x7f";
    // CR, LF and DEL each become a space in the status line, so CR LF gives two spaces. The body
    // keeps the message as given, and Content-Length is its unchanged size.
    EXPECT_EQ(error_response(500, message),
              "HTTP/1.1 500 Database error: bad  X-Injected: 1 \r\nContent-Type: text/plain\r\n"
              "Content-Length: " +
                  std::to_string(message.size()) + "\r\n\r\n" + message);
}

// The data routes against a real prompts.db, called as the connection task calls them.
class DataReplies : public testing::Test {
  protected:
    // db_ is built from temp_, so temp_ must stay declared before db_ for it to be constructed
    // first.
    DataReplies() : db_(temp_.connect()) {}

    std::int64_t add_prompt(Prompt prompt) {
        auto id = db_.create_prompt(prompt);
        EXPECT_TRUE(id.ok()) << id.error();
        return *id;
    }
    // Adds a version to an existing family by setting origin to the first prompt's id. The name is
    // fixed to "family".
    std::int64_t add_version(std::int64_t origin, std::string content) {
        Prompt prompt;
        prompt.name = "family";
        prompt.content = std::move(content);
        prompt.origin = origin;
        auto id = db_.create_prompt_version(prompt);
        EXPECT_TRUE(id.ok()) << id.error();
        return *id;
    }
    void exec(const std::string& sql) {
        char* message = nullptr;
        ASSERT_EQ(sqlite3_exec(db_.native_handle(), sql.c_str(), nullptr, nullptr, &message),
                  SQLITE_OK)
            << (message ? message : "");
    }
    // route_request parses the raw request, and build_data_reply answers it on db_ directly, with
    // no socket or server.
    std::string reply_for(const std::string& target) {
        return build_data_reply(
            db_, route_request("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    }
    // Fails the test unless the reply is a 200 whose success member is true, then returns only the
    // data member.
    nlohmann::json data_of(const std::string& target) {
        const Split reply = split_reply(reply_for(target));
        EXPECT_TRUE(reply.head.starts_with("HTTP/1.1 200 OK\r\n")) << reply.head;
        const auto body = nlohmann::json::parse(reply.body);
        EXPECT_EQ(body["success"], true);
        return body["data"];
    }

    test::TempDatabase temp_;
    Database db_;
};

TEST_F(DataReplies, OnePromptAnswersTheLatestVersionOfItsFamily) {
    Prompt first;
    first.name = "family";
    first.content = "v1";
    const auto origin = add_prompt(first);
    const auto second = add_version(origin, "v2");
    add_version(origin, "v3");
    // Both the family's first id and a middle version's id answer the latest version: content v3,
    // version 3, origin the first id.
    for (const auto id : {origin, second}) {
        const auto data = data_of("/prompts/" + std::to_string(id));
        EXPECT_EQ(data["content"], "v3");
        EXPECT_EQ(data["version"], 3);
        EXPECT_EQ(data["origin"], origin);
    }
    // A negative id finds no row and gets exactly the 404 bytes that error_response builds.
    EXPECT_EQ(reply_for("/prompts/-5"), error_response(404, "Prompt not found"));
}

TEST_F(DataReplies, PromptObjectsCarryEveryMemberSortedWithNulls) {
    Prompt prompt;
    prompt.name = "中文名";
    prompt.content = "内容";
    prompt.tags = {"b", "a"};
    // Variables are stored unsorted and come out in byte order: "B" (0x42) before "a" (0x61)
    // before "b". Tags keep the order they were given.
    prompt.variables = {{"b", "2"}, {"B", "1"}, {"a", "0"}};
    const auto id = add_prompt(prompt);
    const std::string reply = reply_for("/prompts/" + std::to_string(id));
    const Split split = split_reply(reply);
    // Content-Length must count the body's bytes, which differ from its character count once
    // multibyte text is present.
    EXPECT_NE(split.head.find("Content-Length: " + std::to_string(split.body.size()) + "\r\n"),
              std::string::npos);
    EXPECT_TRUE(
        split.body.starts_with(R"({"data":{"category":null,"content":"内容","created_at":)"))
        << split.body;
    EXPECT_NE(split.body.find(R"("description":null,"id":)" + std::to_string(id) +
                              R"(,"name":"中文名","origin":)" + std::to_string(id) +
                              R"(,"score":null,"tags":["b","a"],"timeout":null,"updated_at":)"),
              std::string::npos)
        << split.body;
    EXPECT_NE(
        split.body.find(R"("variables":{"B":"1","a":"0","b":"2"},"version":1},"success":true})"),
        std::string::npos)
        << split.body;
}

TEST_F(DataReplies, ListsComeWrappedAndEmptyListsAreNoError) {
    // A category with no prompts, and a database with no tags, answer an empty data array with
    // success rather than an error.
    EXPECT_EQ(split_reply(reply_for("/prompts/category/-1")).body, R"({"data":[],"success":true})");
    EXPECT_EQ(split_reply(reply_for("/tags")).body, R"({"data":[],"success":true})");
    Prompt tagged;
    tagged.name = "t";
    tagged.content = "findme";
    tagged.tags = {"工作", "z"};
    add_prompt(tagged);
    // Tags come out in ascending byte order: "z" is 0x7A, while UTF-8 for non-ASCII text starts at
    // 0xC2 or above.
    EXPECT_EQ(data_of("/tags"), nlohmann::json::parse(R"(["z","工作"])"));
    // The tag is sent percent-encoded in the path and still finds the one tagged prompt.
    EXPECT_EQ(data_of("/prompts/tag/%E5%B7%A5%E4%BD%9C").size(), 1u);
    // The search ignores case: "FIND" matches the content "findme".
    EXPECT_EQ(data_of("/prompts/search?q=FIND").size(), 1u);
    EXPECT_EQ(data_of("/prompts/search?q=absent").size(), 0u);
    const auto categories = data_of("/categories");
    // A fresh database already has categories, and each category object carries color and ord.
    ASSERT_FALSE(categories.empty());
    EXPECT_TRUE(categories[0].contains("color"));
    EXPECT_TRUE(categories[0].contains("ord"));
}

TEST_F(DataReplies, DatabaseErrorsAnswer500WithTheStoresText) {
    // With the table gone, every data route fails in SQLite. The status reason and the body both
    // start with "Database error: " followed by the store's text, which names the missing table.
    exec("DROP TABLE prompts");
    const std::string reply = reply_for("/prompts/search?q=a");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 500 Database error: ")) << reply;
    const Split split = split_reply(reply);
    EXPECT_TRUE(split.body.starts_with("Database error: "));
    EXPECT_NE(split.body.find("prompts"), std::string::npos) << split.body;
    EXPECT_TRUE(reply_for("/prompts/1").starts_with("HTTP/1.1 500 Database error: "));
}

TEST_F(DataReplies, PromptWithoutReadableOriginAnswersTheDatabaseError) {
    // An origin stored as text, as a real or as an empty string cannot be read as an integer. Each
    // case answers 500 with "Missing origin".
    for (const char* stored : {"'not a number'", "1.5", "''"}) {
        Prompt prompt;
        prompt.name = "n";
        prompt.content = "c";
        const auto id = add_prompt(prompt);
        exec(std::string("UPDATE prompts SET origin = ") + stored +
             " WHERE id = " + std::to_string(id));
        EXPECT_EQ(reply_for("/prompts/" + std::to_string(id)),
                  error_response(500, "Database error: Missing origin"))
            << stored;
    }
}

TEST_F(DataReplies, InvalidUtf8FromTheFileIsReplacedNotThrown) {
    Prompt prompt;
    prompt.name = "n";
    prompt.content = "c";
    const auto id = add_prompt(prompt);
    // Stores a name whose bytes are not valid UTF-8, bypassing the store's own write path.
    exec("UPDATE prompts SET name = CAST(x'61ff62' AS TEXT) WHERE id = " + std::to_string(id));
    const Split split = split_reply(reply_for("/prompts/" + std::to_string(id)));
    EXPECT_TRUE(is_valid_utf8(split.body));
    // However the store reads such a column, the reply is well-formed JSON.
    EXPECT_TRUE(nlohmann::json::parse(split.body)["data"]["name"].is_string());
    // The bad name does not stop the search with an empty query from listing the prompt.
    EXPECT_EQ(data_of("/prompts/search?q=").size(), 1u);
}

}  // namespace
}  // namespace quillark
