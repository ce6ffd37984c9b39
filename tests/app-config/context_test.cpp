// The application context as the program builds it.
#include "app-config/context.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillark;

// The version text and its parsed parts must agree: "1.0.7" gives 1, 0 and 7, with empty
// pre-release and build.
TEST(Context, NamesTheProgramItsVersionAndItsPackage) {
    AppContext context = context_thread_main();
    EXPECT_EQ(context.identity.product_name, "quillark");
    EXPECT_EQ(context.identity.version_text, "1.0.7");
    EXPECT_EQ(context.identity.version.major, 1u);
    EXPECT_EQ(context.identity.version.minor, 0u);
    EXPECT_EQ(context.identity.version.patch, 7u);
    EXPECT_TRUE(context.identity.version.pre_release.empty());
    EXPECT_TRUE(context.identity.version.build.empty());
    EXPECT_FALSE(context.identity.identifier.empty());
    EXPECT_EQ(context.package.name, "quillark");
    EXPECT_EQ(context.package.authors, "you");
}

TEST(Context, HasOneWindowEntryForTheMainWindow) {
    AppContext context = generate_context();
    // The size is asserted first, so a missing window stops the test instead of indexing out of
    // range.
    ASSERT_EQ(context.windows.size(), 1u);
    const WindowConfig& w = context.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "quillark");
    EXPECT_EQ(w.width, 1200.0);
    EXPECT_EQ(w.height, 800.0);
    EXPECT_TRUE(w.create && w.resizable && w.maximizable && w.minimizable && w.closable);
    EXPECT_TRUE(w.decorations && w.visible && w.focus);
    EXPECT_FALSE(w.center || w.fullscreen || w.maximized || w.always_on_top || w.skip_taskbar);
}

TEST(Context, WindowIconIsTheRawFolderAndGear) {
    WindowIcon icon = generate_context().icon;
    // 32 × 32 pixels × 4 bytes is 4096 bytes, so index 3 is the first pixel's alpha and index 4095
    // is the last pixel's alpha.
    ASSERT_EQ(icon.size, 32u * 32u * 4u);
    int opaque = 0, transparent = 0, blue = 0;
    for (std::size_t i = 0; i < icon.size; i += 4) {
        std::uint8_t r = icon.rgba[i], g = icon.rgba[i + 1], b = icon.rgba[i + 2],
                     a = icon.rgba[i + 3];
        opaque += a == 255;
        transparent += a == 0;
        // Counts only fully opaque pixels that are strongly blue with low red and green.
        blue += a == 255 && b > 200 && r < 80 && g < 140;
    }
    EXPECT_GT(opaque, 100);
    EXPECT_GT(transparent, 300);
    EXPECT_GT(blue, 20);            // the gear
    EXPECT_EQ(icon.rgba[3], 0);     // top-left corner is background
    EXPECT_EQ(icon.rgba[4095], 0);  // bottom-right too
}

TEST(Context, GrantsOnlyTheOpenersOpenUrl) {
    AccessGrants grants = generate_context().grants;
    ASSERT_EQ(grants.allowed.size(), 1u);
    // The grant uses the "plugin:<name>|<command>" form the router splits, and the scope is keyed
    // by the plug-in name.
    EXPECT_EQ(grants.allowed[0].command, "plugin:opener|open_url");
    EXPECT_EQ(grants.allowed[0].window_pattern, "main");
    ASSERT_EQ(grants.plugin_scopes.size(), 1u);
    const UrlScope& scope = grants.plugin_scopes.at("opener");
    EXPECT_EQ(scope.allow,
              (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
    EXPECT_TRUE(scope.deny.empty());
}

TEST(Context, OnlyWellFormedSemanticVersionsRead) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {{"1.0.7", true},   {"0.0.0", true},    {"10.20.30-rc.1+b5", true},
                 {"1.0", false},    {"1.0.7.1", false}, {"01.0.7", false},
                 {"1.0.x", false},  {"-1.0.7", false},  {"1.0.7-", false},
                 {"1.0.7+", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(parse_semantic_version(c.text).has_value(), c.ok) << c.text;
    auto full = parse_semantic_version("10.20.30-rc.1+b5");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->pre_release, "rc.1");
    EXPECT_EQ(full->build, "b5");
}

}  // namespace
