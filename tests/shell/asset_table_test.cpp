// The embedded asset table: exact-match lookups that decompress byte for byte, and the
// Content-Type table. Checked on a fixture folder run through the real generator, and on the
// front-end's own build output as the program embeds it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app-config/context.hpp"
#include "shell/embedded_assets.hpp"

namespace quillark {
EmbeddedAssets fixture_assets();  // generated from tests/shell/fixtures/site
}

namespace {

using quillark::EmbeddedAssets;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of `folder` comes back from the table under "/<relative path>", byte for byte, and
// the table holds nothing else.
void expect_table_mirrors_folder(const EmbeddedAssets& table, const fs::path& folder) {
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        std::string key = "/" + fs::relative(entry.path(), folder).generic_string();
        auto bytes = table.lookup(key);
        ASSERT_TRUE(bytes.has_value()) << key;
        EXPECT_EQ(*bytes, read_file(entry.path())) << key;
    }
    EXPECT_EQ(table.entries().size(), files);
}

TEST(AssetTable, EveryFixtureFileDecompressesByteForByte) {
    expect_table_mirrors_folder(quillark::fixture_assets(), FIXTURE_SITE_DIR);
}

TEST(AssetTable, EntriesAreStoredCompressed) {
    auto table = quillark::fixture_assets();
    for (const auto& entry : table.entries()) {
        if (entry.path == "/assets/app-Ab12.js") {
            EXPECT_LT(entry.brotli_size * 10, entry.size);
        }
    }
}

TEST(AssetTable, LookupMatchesExactlyOnly) {
    auto table = quillark::fixture_assets();
    const char* misses[] = {
        "/INDEX.HTML",              // case matters
        "/Index.html",              //
        "/nested/Page.CSS",         // folder case too
        "/assets/app-Ab12.js/",     // no trailing slash form
        "assets/app-Ab12.js",       // keys are absolute
        "/assets/app-Ab12.js?v=1",  // no query
        "/",                        // no index fallback
        "",                         //
        "/assets",                  // a folder is no file
    };
    for (std::string_view miss : misses) EXPECT_FALSE(table.lookup(miss).has_value()) << miss;
    // A key with a trailing NUL is another key.
    EXPECT_FALSE(table.lookup(std::string_view("/index.html\0", 12)).has_value());
    EXPECT_TRUE(table.lookup("/index.html").has_value());
    EXPECT_TRUE(table.lookup("/Nested/Page.CSS").has_value());
}

TEST(AssetTable, AnEmptyFileComesBackEmptyAndAnEmptyTableHoldsNothing) {
    auto empty_file = quillark::fixture_assets().lookup("/assets/empty.txt");
    ASSERT_TRUE(empty_file.has_value());
    EXPECT_TRUE(empty_file->empty());
    EXPECT_FALSE(EmbeddedAssets{}.lookup("/index.html").has_value());
}

TEST(AssetTable, DamagedEntryServesNothing) {
    // A stored size that disagrees with the stream must not yield a truncated or padded file.
    auto good = quillark::fixture_assets();
    for (const auto& entry : good.entries()) {
        if (entry.path != "/index.html") continue;
        quillark::EmbeddedAsset longer = entry;
        longer.size += 1;
        quillark::EmbeddedAsset shorter = entry;
        shorter.size -= 1;
        quillark::EmbeddedAsset cut = entry;
        cut.brotli_size /= 2;
        for (const auto& bad : {longer, shorter, cut}) {
            EmbeddedAssets table(std::span<const quillark::EmbeddedAsset>(&bad, 1));
            EXPECT_FALSE(table.lookup("/index.html").has_value());
        }
    }
}

TEST(AssetTable, ProgramCarriesTheFrontEndBuild) {
    fs::path dist = FRONTEND_DIST_DIR;
    // The build embeds the front-end; a missing build is a broken build, not a reason to skip.
    ASSERT_TRUE(fs::exists(dist / "index.html")) << "no front-end build in " << dist;
    auto table = quillark::embedded_frontend_assets();
    expect_table_mirrors_folder(table, dist);
    auto page = table.lookup("/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_NE(page->find("<div id=\"root\"></div>"), std::string::npos);
}

TEST(ContentType, FollowsTheFileNamesExtensionWithACharsetOnText) {
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/index-BbcupVLy.js", "text/javascript; charset=utf-8"},
        {"/assets/mod.mjs", "text/javascript; charset=utf-8"},
        {"/assets/index-BDcLOfhw.css", "text/css; charset=utf-8"},
        {"/Nested/Page.CSS", "text/css; charset=utf-8"},
        {"/data.json", "application/json; charset=utf-8"},
        {"/assets/index.js.map", "application/json; charset=utf-8"},
        {"/icon.svg", "image/svg+xml; charset=utf-8"},
        {"/icon.png", "image/png"},
        {"/font.woff2", "font/woff2"},
        {"/README", "application/octet-stream"},
        {"/assets.d/file", "application/octet-stream"},  // a dot in a folder is no extension
        {"/archive.tar.gz", "application/octet-stream"},
        {"/trailing.", "application/octet-stream"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quillark::content_type_for_path(c.path), c.type) << c.path;
}

}  // namespace
