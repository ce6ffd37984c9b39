// The command bridge without a window: message parsing, the reply envelope, the exactly-once
// reply guard, and the routing of calls to the dispatcher and the URL opener.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app-config/context.hpp"
#include "shell/bridge_message.hpp"
#include "shell/command_router.hpp"
#include "shell/reply_guard.hpp"
#include "shell/url_opener.hpp"
#include "support/deep_json.hpp"

namespace {

using namespace quillark;
using nlohmann::json;

// Window main on the program's own page: the caller used for every call the routing tests expect
// to be accepted.
const Caller kMain{"main", "quillark://localhost/index.html"};

// Collects the results a reply receives.
struct Answers {
    std::vector<CommandResult> results;
    // guarded_reply wraps the collector so that at most one result is recorded. A reply destroyed
    // without an answer records an error that names `name`; the default "cmd" serves when the name
    // does not matter.
    Reply reply(const std::string& name = "cmd") {
        return guarded_reply(name, [this](CommandResult r) { results.push_back(std::move(r)); });
    }
    // Checks that exactly one result came and that it is an error. Otherwise it returns a marker
    // string, so the caller's EXPECT_EQ fails with readable text instead of indexing a missing
    // result.
    std::string only_error() const {
        EXPECT_EQ(results.size(), 1u);
        if (results.size() != 1 || results[0].ok()) return "<not one error>";
        return results[0].error();
    }
};

// payload.json holds args as given: an empty object when args is absent, any JSON value including
// an array, and nothing at all when "bytes":true marks a byte payload.
TEST(BridgeMessage, ReadsTheNameAndArgumentsOrABytesMarkAndRefusesAnythingElse) {
    auto call = parse_bridge_message(R"({"cmd":"get_prompt","args":{"id":7}})");
    ASSERT_TRUE(call.ok());
    EXPECT_EQ(call->cmd, "get_prompt");
    EXPECT_EQ(*call->payload.json, json({{"id", 7}}));

    auto no_args = parse_bridge_message(R"({"cmd":"get_prompts"})");
    ASSERT_TRUE(no_args.ok());
    EXPECT_EQ(*no_args->payload.json, json::object());

    auto non_object = parse_bridge_message(R"({"cmd":"greet","args":[1,2]})");
    ASSERT_TRUE(non_object.ok());
    EXPECT_EQ(*non_object->payload.json, json({1, 2}));  // handed on; the dispatcher decides

    auto bytes = parse_bridge_message(R"({"cmd":"greet","bytes":true})");
    ASSERT_TRUE(bytes.ok());
    EXPECT_FALSE(bytes->payload.json.has_value());

    // Empty text, non-object roots, an object without cmd, a numeric cmd, truncated JSON and a
    // bare string are all refused.
    for (const char* bad : {"", "null", "[]", "{}", R"({"cmd":5})", R"({"cmd":"x")", "\"greet\""}) {
        EXPECT_FALSE(parse_bridge_message(bad).ok()) << bad;
    }
}

TEST(BridgeMessage, ArgumentsNestedBeyondTheLimitAreRefusedByTheReader) {
    // The page's message runs on the window's main thread: the parse must not spend stack per
    // level, nor may the arguments reach a command that copies them level by level.
    auto message = [](const std::string& args) {
        // The name value sits inside args and categoryData. The prefix before it, up to and
        // including "name":, is 71 bytes, because message("") is 74 bytes and ends in "}}}".
        return R"({"cmd":"create_category","args":{"categoryData":{"color":"#fff","name":)" + args +
               "}}}";
    };
    // The arguments may nest 128 deep; the name's arrays start at their third level.
    auto at_limit = parse_bridge_message(message(quillark::test::nested_arrays(126)));
    ASSERT_TRUE(at_limit.ok()) << at_limit.error();
    EXPECT_EQ(at_limit->cmd, "create_category");
    // With one byte per bracket, the 127th bracket is the first level past the limit; its 1-based
    // column is 71 + 127 = 198.
    const std::string column = std::to_string(message("").size() - 3 + 127);
    EXPECT_EQ(parse_bridge_message(message(quillark::test::nested_arrays(127))).error(),
              "recursion limit exceeded at line 1, column " + column);
    // {"a": is five bytes: the 127th object of the name opens 126 * 5 bytes into it.
    const std::string object_column = std::to_string(message("").size() - 3 + 126 * 5 + 1);
    // Every depth in kDeepNestings, for arrays and for objects alike, must fail at the same column
    // as one level past the limit. This shows the reader stops at the first excess level whatever
    // follows it.
    for (std::size_t depth : quillark::test::kDeepNestings) {
        const std::pair<std::string, std::string> cases[] = {
            {quillark::test::nested_arrays(depth), column},
            {quillark::test::nested_objects(depth), object_column}};
        for (const auto& c : cases) {
            quillark::test::run_with_stack([&] {
                EXPECT_EQ(parse_bridge_message(message(c.first)).error(),
                          "recursion limit exceeded at line 1, column " + c.second)
                    << depth;
            });
        }
    }
    // A UTF-8 byte order mark before the message is not skipped; it makes the whole message
    // malformed.
    EXPECT_EQ(parse_bridge_message("\xEF\xBB\xBF" + message("1")).error(),
              "malformed bridge message");
}

// JSON.stringify writes half of a surrogate pair as a lone escape (a text cut inside an emoji);
// each lone one reads as U+FFFD and the rest of the text is kept.
TEST(BridgeMessage, LoneSurrogateEscapesReadAsReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600, \ud83d\ude00
    const struct {
        const char* what;
        std::string name;  // as the page's JSON writes it between the quotes
        std::string read;
    } cases[] = {
        {"a pair", R"(\ud83d\ude00)", grin},
        {"a pair in capitals", R"(\uD83D\uDE00)", grin},
        {"a lone high at the end", R"(cut \ud83d)", "cut " + fffd},
        {"a lone high in capitals", R"(\uD83D)", fffd},
        {"a lone high before plain text", R"(\ud83dx)", fffd + "x"},
        {"a high before a non-surrogate escape", R"(\ud83d\u0041)", fffd + "A"},
        {"a high before another escape", R"(\ud83d\n)", fffd + "\n"},
        {"a high before another high", R"(\ud83d\ud83d\ude00)", fffd + grin},
        {"a lone low", R"(a\ude00b)", "a" + fffd + "b"},
        {"a low before a high", R"(\ude00\ud83d)", fffd + fffd},
        {"a low before a pair", R"(\ude00\ud83d\ude00)", fffd + grin},
        {"an escaped backslash before the letters", R"(\\ud83d)", R"(\ud83d)"},
        {"an escaped backslash before a lone high", R"(\\\ud83d)", "\\" + fffd},
        {"an escaped quote before a lone high", R"(\"\ud83d)", "\"" + fffd},
    };
    // Each text goes into both name and content, so the repair is checked on more than one string
    // of the same message.
    for (const auto& c : cases) {
        auto read = parse_bridge_message(R"({"cmd":"create_prompt","args":{"name":")" + c.name +
                                         R"(","content":")" + c.name + R"("}})");
        ASSERT_TRUE(read.ok()) << c.what << ": " << read.error();
        EXPECT_EQ(*read->payload.json, json({{"name", c.read}, {"content", c.read}})) << c.what;
    }
    // Keys and the command's name are strings like any other.
    auto key = parse_bridge_message(R"({"cmd":"greet\udbff","args":{"\udfff":1}})");
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(key->cmd, "greet" + fffd);
    EXPECT_EQ(*key->payload.json, json({{fffd, 1}}));

    // The repair keeps every position: the reader's error still names the byte it read.
    const std::string lone_then_deep =
        R"({"cmd":"x","args":["\ud83d",)" + quillark::test::nested_arrays(128) + "]}";
    EXPECT_EQ(parse_bridge_message(lone_then_deep).error(),
              "recursion limit exceeded at line 1, column " +
                  std::to_string(std::string(R"({"cmd":"x","args":["\ud83d",)").size() + 128));
    // What is no escape at all stays unreadable.
    for (const char* bad : {R"({"cmd":"x","args":"\ud83"})", R"({"cmd":"x","args":"\ud83d\u12"})",
                            R"({"cmd":"x","args":\ud83d})"}) {
        EXPECT_EQ(parse_bridge_message(bad).error(), "malformed bridge message") << bad;
    }
}

// A successful value is raw JSON text, inserted unchanged as "value"; an error becomes
// {"ok":false,"error":...}. Quotes, newlines and non-UTF-8 bytes in the error still give JSON that
// parses. Value text that is not JSON turns into a rejection.
TEST(BridgeMessage, TheReplyEnvelopeAlwaysParsesAndKeepsTheValuesOwnOrder) {
    EXPECT_EQ(reply_envelope(std::string("null")), R"({"ok":true,"value":null})");
    EXPECT_EQ(reply_envelope(std::string(R"([{"b":1,"a":2}])")),
              R"({"ok":true,"value":[{"b":1,"a":2}]})");  // the writer's order is kept
    EXPECT_EQ(reply_envelope(make_error("Command x not found")),
              R"({"ok":false,"error":"Command x not found"})");

    auto quoted = json::parse(reply_envelope(make_error("bad \"key\"\n\xe4\xbd\xa0")));
    EXPECT_EQ(quoted["error"], "bad \"key\"\n\xe4\xbd\xa0");
    // Text that is not UTF-8 still yields a parseable rejection.
    auto broken = json::parse(reply_envelope(make_error("bad \xff byte")));
    EXPECT_FALSE(broken["ok"].get<bool>());
    // A value that is no JSON becomes a rejection, never a broken envelope.
    auto not_json = json::parse(reply_envelope(std::string("{oops")));
    EXPECT_FALSE(not_json["ok"].get<bool>());
    EXPECT_TRUE(not_json["error"].is_string());
}

// Only the first answer counts and later ones are dropped. Destroying an unanswered reply sends
// "Command <name> ended without a reply". Copies share one guard: destroying a moved-to reply
// while a copy lives sends nothing, and the copy's answer is the only one delivered.
TEST(ReplyGuard, FirstAnswerWinsAndDroppedCallsAreAnswered) {
    Answers twice;
    {
        Reply reply = twice.reply();
        reply(std::string("1"));
        reply(std::string("2"));
        reply(make_error("late"));
    }
    ASSERT_EQ(twice.results.size(), 1u);
    EXPECT_EQ(twice.results[0].value(), "1");

    Answers dropped;
    { Reply reply = dropped.reply("get_prompts"); }
    EXPECT_EQ(dropped.only_error(), "Command get_prompts ended without a reply");

    Answers copied;
    {
        Reply reply = copied.reply();
        Reply copy = reply;
        { Reply moved = std::move(reply); }
        EXPECT_TRUE(copied.results.empty());  // a copy is still alive
        copy(std::string("null"));
    }
    EXPECT_EQ(copied.results.size(), 1u);
}

// Eight threads call copies of one reply at the same time, and exactly one delivery must result.
TEST(ReplyGuard, AnswersExactlyOnceAcrossThreads) {
    std::atomic<int> delivered{0};
    {
        Reply reply = guarded_reply("race", [&](CommandResult) { ++delivered; });
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) threads.emplace_back([reply] { reply(std::string("null")); });
        for (auto& t : threads) t.join();
    }
    EXPECT_EQ(delivered.load(), 1);
}

CommandRouter router_with(CommandHandler handler, std::vector<std::string>* opened = nullptr) {
    UrlOpenerOptions options;
    options.launcher = [opened](const std::string& url) -> Result<void> {
        if (url == "https://fails.example/") return make_error("no handler for it");
        if (opened) opened->push_back(url);
        return {};
    };
    return CommandRouter{page_grants(), {make_url_opener_plugin(options)}, std::move(handler)};
}

// The handler returns false for names it does not know, and the router answers those with "not
// found". A caller from a foreign origin is refused before the handler runs, which seen.size()
// confirms.
TEST(Routing, OwnCommandsReachTheDispatcherOnlyFromTheOwnOrigin) {
    std::vector<std::string> seen;
    auto router = router_with([&](std::string name, Payload payload, Reply reply) {
        if (name != "greet") return false;
        seen.push_back(payload.json->dump());
        reply(std::string("\"hi\""));
        return true;
    });

    Answers ok;
    route_call(router, kMain, "greet", Payload{json{{"name", "Ada"}}}, ok.reply());
    ASSERT_EQ(ok.results.size(), 1u);
    EXPECT_EQ(ok.results[0].value(), "\"hi\"");
    EXPECT_EQ(seen, std::vector<std::string>{R"({"name":"Ada"})"});

    Answers unknown;
    route_call(router, kMain, "Greet", Payload{json::object()}, unknown.reply());
    EXPECT_EQ(unknown.only_error(), "Command Greet not found");
    // not_found_text keeps the name as it came, so the trailing space survives.
    EXPECT_EQ(not_found_text("Greet "), "Command Greet  not found");  // the name as it came

    Answers foreign;
    route_call(router, Caller{"main", "https://example.org/"}, "greet", Payload{json::object()},
               foreign.reply());
    EXPECT_EQ(foreign.only_error(), "Command greet not allowed by ACL");
    EXPECT_EQ(seen.size(), 1u);  // never reached the dispatcher
}

// A null handler answers "not found". A handler that throws is answered with "failed: " followed
// by the exception's text.
TEST(Routing, WithoutAHandlerOrWhenItThrowsTheCallIsStillAnswered) {
    Answers none;
    route_call(router_with(nullptr), kMain, "get_prompts", Payload{json::object()}, none.reply());
    EXPECT_EQ(none.only_error(), "Command get_prompts not found");

    Answers thrown;
    auto router =
        router_with([](std::string, Payload, Reply) -> bool { throw std::runtime_error("boom"); });
    route_call(router, kMain, "get_prompts", Payload{json::object()}, thrown.reply());
    // The router catches the exception itself; the caller still receives exactly one answer.
    EXPECT_EQ(thrown.only_error(), "Command get_prompts failed: boom");
}

// The handler accepts the call by returning true and answers later from its own thread. The
// delivery then runs on that worker thread, not on the caller's. The worker is joined before the
// checks.
TEST(Routing, AnAnswerMayComeLaterFromAWorkerThread) {
    std::thread worker;
    auto router = router_with([&](std::string, Payload, Reply reply) {
        worker = std::thread([reply] { reply(std::string("[]")); });
        return true;
    });
    std::optional<std::string> answer;
    std::thread::id answered_on;
    route_call(router, kMain, "get_prompts", Payload{json::object()},
               guarded_reply("get_prompts", [&](CommandResult r) {
                   answer = r.value();
                   answered_on = std::this_thread::get_id();
               }));
    worker.join();
    EXPECT_EQ(answer, "[]");
    EXPECT_NE(answered_on, std::this_thread::get_id());
}

// open_url answers "null" on success. Out-of-scope URLs, a missing url, a wrong type and a bytes
// payload each give their own error, and a launcher error is passed through unchanged. opened
// stays at two entries, so no rejected call reached the launcher.
TEST(UrlOpener, OpensWithinItsScopeOnly) {
    std::vector<std::string> opened;
    auto router = router_with(nullptr, &opened);
    auto call = [&](json args) {
        Answers answers;
        route_call(router, kMain, "plugin:opener|open_url", Payload{std::move(args)},
                   answers.reply());
        EXPECT_EQ(answers.results.size(), 1u);
        return std::move(answers.results.at(0));
    };

    auto ok = call({{"url", "https://example.org/a"}});
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value(), "null");
    EXPECT_TRUE(call({{"url", "mailto:a@example.org"}}).ok());
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/a", "mailto:a@example.org"}));

    EXPECT_EQ(call({{"url", "file:///etc/passwd"}}).error(),
              "Not allowed to open url file:///etc/passwd");
    EXPECT_EQ(
        call(json::object()).error(),
        "invalid args `url` for command `open_url`: command open_url missing required key url");
    EXPECT_EQ(call({{"url", 5}}).error(),
              "invalid args `url` for command `open_url`: invalid type: number, expected a string");
    EXPECT_EQ(call({{"url", "https://fails.example/"}}).error(), "no handler for it");
    EXPECT_EQ(opened.size(), 2u);

    Answers bytes;
    route_call(router, kMain, "plugin:opener|open_url", Payload{}, bytes.reply());
    EXPECT_EQ(
        bytes.only_error(),
        "invalid args `url` for command `open_url`: command open_url expected a value for key "
        "url but the IPC call used a bytes payload");

    Answers unknown_plugin_command;
    AccessGrants wide = page_grants();
    wide.allowed.push_back({"plugin:opener|open_path", "main"});
    wide.allowed.push_back({"plugin:nothing|x", "main"});
    // Widened grants let these calls through the access check, but no plugin provides them, so
    // they still end as "not found". A grant alone does not create a command.
    router.grants = wide;
    route_call(router, kMain, "plugin:opener|open_path", Payload{json::object()},
               unknown_plugin_command.reply());
    EXPECT_EQ(unknown_plugin_command.only_error(), "Command plugin:opener|open_path not found");
    Answers unknown_plugin;
    route_call(router, kMain, "plugin:nothing|x", Payload{json::object()}, unknown_plugin.reply());
    EXPECT_EQ(unknown_plugin.only_error(), "Command plugin:nothing|x not found");
}

// accepts_link checks a clicked URL against the given grants' opener scope, and open_link hands
// the URL to the launcher. With open_clicked_links off, accepts_link is left empty.
TEST(UrlOpener, ClickedLinksOpenOnlyWhenAskedForAndInScope) {
    std::vector<std::string> opened;
    auto plugin = make_url_opener_plugin(
        {.open_clicked_links = true, .launcher = [&](const std::string& url) -> Result<void> {
             opened.push_back(url);
             return {};
         }});
    ASSERT_TRUE(plugin.accepts_link && plugin.open_link);
    EXPECT_TRUE(plugin.accepts_link(page_grants(), "https://example.org/"));
    EXPECT_FALSE(plugin.accepts_link(page_grants(), "file:///etc/passwd"));
    plugin.open_link("https://example.org/");
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/"});

    auto off = make_url_opener_plugin({.open_clicked_links = false, .launcher = nullptr});
    EXPECT_FALSE(off.accepts_link);
}

}  // namespace
