// The access decisions as tables: which calls go where, which URLs the opener may open, where a
// navigation may go. Run against the program's own grants.
#include <gtest/gtest.h>

#include "app-config/context.hpp"
#include "shell/access_grants.hpp"
#include "shell/glob_pattern.hpp"
#include "shell/navigation_policy.hpp"

namespace {

using namespace quillark;

// The program's own page; every case below that expects a call or navigation to be accepted uses
// it, or another path on the same origin.
constexpr const char* kPage = "quillark://localhost/index.html";

// Each row gives a caller (window label and page URL), a command name and its expected route.
// Refused rows must also carry the exact refusal text, which is built from the command as passed.
// A trailing space or a changed case therefore shows up verbatim in the message.
TEST(CommandGrants, EachCallerAndCommandIsRoutedOrRefused) {
    AccessGrants grants = page_grants();
    struct Case {
        const char* window;
        const char* page;
        const char* command;
        Route route;
    } cases[] = {
        // The program's own commands: from window main on its own origin only.
        {"main", kPage, "get_latest_prompts", Route::dispatcher},
        {"main", "quillark://localhost/", "greet", Route::dispatcher},
        {"main", kPage, "no_such_command", Route::dispatcher},  // the dispatcher says "not found"
        {"main", "https://example.org/", "get_settings", Route::refused},
        {"main", "quillark://localhostx/", "get_settings", Route::refused},
        {"main", "", "get_settings", Route::refused},
        {"other", kPage, "get_settings", Route::refused},
        // Plug-in commands: only the opener's open_url, for window main, on its own origin.
        {"main", kPage, "plugin:opener|open_url", Route::plugin},
        {"main", kPage, "plugin:opener|reveal_item_in_dir", Route::refused},
        {"main", kPage, "plugin:opener|open_path", Route::refused},
        {"main", kPage, "plugin:fs|read_file", Route::refused},
        {"main", kPage, "plugin:opener|OPEN_URL", Route::refused},
        {"main", kPage, "plugin:opener|open_url ", Route::refused},
        {"main", kPage, "plugin:", Route::refused},
        {"mainx", kPage, "plugin:opener|open_url", Route::refused},
        {"main", "https://example.org/", "plugin:opener|open_url", Route::refused},
    };
    // The window, page and command go into each failure message, so a failing row can be told
    // apart from the others.
    for (const auto& c : cases) {
        CommandDecision d = decide_command(grants, Caller{c.window, c.page}, c.command);
        EXPECT_EQ(d.route, c.route) << c.window << " " << c.page << " " << c.command;
        if (c.route == Route::refused) {
            EXPECT_EQ(d.refusal, std::string("Command ") + c.command + " not allowed by ACL");
        }
    }
}

// One grant, made by hand, pairs a command with a window pattern, and that pattern is matched as a
// glob. "dialog-1" fits "dialog-*" and reaches the plugin route, while "main" is refused even on
// its own page.
TEST(CommandGrants, WindowPatternIsAGlob) {
    AccessGrants grants;
    grants.allowed = {{"plugin:x|y", "dialog-*"}};
    EXPECT_EQ(decide_command(grants, {"dialog-1", kPage}, "plugin:x|y").route, Route::plugin);
    EXPECT_EQ(decide_command(grants, {"main", kPage}, "plugin:x|y").route, Route::refused);
}

// Only the https, http, mailto and tel rows pass. An uppercase scheme, a leading space and
// "https:" without slashes all fail, so the URL text is matched exactly and not normalised first.
// A plugin with no scope of its own, such as "fs" at the end, may open nothing.
TEST(OpenerScope, TheFourUrlPatterns) {
    AccessGrants grants = page_grants();
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://example.org/docs?q=1#x", true},
        {"http://127.0.0.1:30017/prompts", true},
        {"mailto:someone@example.org", true},
        {"tel:+441234567", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"quillark://localhost/index.html", false},
        {"ftp://example.org/", false},
        {"data:text/html,hi", false},
        {"https:example.org", false},
        {" https://example.org/", false},
        {"HTTPS://example.org/", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(url_in_scope(grants, "opener", c.url), c.allowed) << c.url;
    EXPECT_FALSE(url_in_scope(grants, "fs", "https://example.org/"));
}

// Both lists hold globs. A URL that fits an allow pattern and a deny pattern at once is refused.
TEST(OpenerScope, DenyBeatsAllow) {
    AccessGrants grants;
    grants.plugin_scopes["opener"] = UrlScope{{"https://*"}, {"https://blocked.example/*"}};
    EXPECT_TRUE(url_in_scope(grants, "opener", "https://example.org/"));
    EXPECT_FALSE(url_in_scope(grants, "opener", "https://blocked.example/page"));
}

// A star matches any run, including an empty one and one with slashes, so "*.js" matches "x/y.js".
// Letters match case-sensitively and must all be present, so "a*" does not match "". The last row
// has many stars and fifty 'a's but no 'b', so it can only fail after backtracking through many
// placements.
TEST(Glob, AStarMatchesAnyRunAndEverythingElseMatchesItself) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"*", "", true},
        {"*", "anything/at/all", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"*.js", "x/y.js", true},
        {"**", "x", true},
        {"a*", "", false},
        {"", "", true},
        {"", "x", false},
        // Backtracking over a long text stays correct (and linear enough).
        {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glob_matches(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

// decide_navigation takes the request and whether the opener would accept its URL. Same-origin
// loads in the view go ahead whether clicked or not. Any other URL opens externally only when it
// was clicked and the opener accepts it; otherwise it is ignored. A new-window request for the
// program's own page is ignored too.
TEST(Navigation, StaysOnItsOwnOrigin) {
    struct Case {
        NavigationKind kind;
        const char* url;
        bool clicked;
        bool opener_may_open;
        NavigationAction action;
    } cases[] = {
        {NavigationKind::in_view, kPage, false, false, NavigationAction::load},
        {NavigationKind::in_view, "quillark://localhost/other.html", true, false,
         NavigationAction::load},
        {NavigationKind::in_view, "https://example.org/", true, true,
         NavigationAction::open_external},
        {NavigationKind::in_view, "https://example.org/", false, true, NavigationAction::ignore},
        {NavigationKind::in_view, "https://example.org/", true, false, NavigationAction::ignore},
        {NavigationKind::in_view, "file:///etc/passwd", true, false, NavigationAction::ignore},
        {NavigationKind::in_view, "about:blank", false, false, NavigationAction::ignore},
        {NavigationKind::new_window, "https://example.org/", true, true,
         NavigationAction::open_external},
        {NavigationKind::new_window, "https://example.org/", false, true, NavigationAction::ignore},
        {NavigationKind::new_window, kPage, true, false, NavigationAction::ignore},
    };
    for (const auto& c : cases) {
        NavigationRequest request{c.kind, c.url, c.clicked};
        EXPECT_EQ(decide_navigation(request, c.opener_may_open), c.action)
            << c.url << " clicked=" << c.clicked;
    }
}

}  // namespace
