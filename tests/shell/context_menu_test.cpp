// Which context-menu entries stay, on the menus the web view builds (the page's background, a
// text field, a link, an image inside a link) and on groups emptied at either end or between
// two separators.
#include <gtest/gtest.h>

#include <vector>

#include "shell/context_menu_policy.hpp"

namespace {

using namespace quillark;

TEST(ContextMenu, NavigationEntriesGoAndNoSeparatorIsLeftOver) {
    constexpr auto S = MenuEntryKind::separator;
    constexpr auto N = MenuEntryKind::navigation;
    constexpr auto O = MenuEntryKind::other;
    struct Case {
        const char* menu;
        std::vector<MenuEntryKind> entries;
        std::vector<bool> kept;
    } cases[] = {
        {"background: back, forward, stop, reload", {N, N, N, N}, {0, 0, 0, 0}},
        {"text field: cut, copy, paste, delete | select all, emoji | unicode",
         {O, O, O, O, S, O, O, S, O},
         {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"link: open, open in new window, download, copy address", {N, N, N, O}, {0, 0, 0, 1}},
        {"image in a link", {N, N, N, O, S, N, N, O, O}, {0, 0, 0, 1, 1, 0, 0, 1, 1}},
        {"first group emptied", {N, N, S, O}, {0, 0, 0, 1}},
        {"last group emptied", {O, S, N, N}, {1, 0, 0, 0}},
        {"middle group emptied", {O, S, N, S, O}, {1, 1, 0, 0, 1}},
        {"separators at the ends and side by side", {S, O, S, S, O, S}, {0, 1, 1, 0, 1, 0}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kept_menu_entries(c.entries), c.kept) << c.menu;
    }
}

}  // namespace
