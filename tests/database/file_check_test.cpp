// The check of a whole file, over its own read-only connection as start-up runs it: what it says
// of an intact library, of one with a page zeroed, of a file that is no database, of a file it
// cannot open, and when it is stopped; it never changes the file.
#include "database/file_check.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/damaged_library.hpp"
#include "support/file_snapshot.hpp"

namespace quillark::test {
namespace {

namespace fs = std::filesystem;

TEST(SeparateFileCheck, AnswersForEachKindOfFileAndLeavesItAsItIs) {
    const LibraryBytes library = make_library(100);
    ASSERT_GT(library.prompt_pages.size(), 2u);
    TempFolder folder;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> lay;
        FileVerdict verdict;
    };
    const Case cases[] = {
        {"intact", [&](const fs::path& f) { std::ofstream(f, std::ios::binary) << library.bytes; },
         FileVerdict::sound},
        {"a page of prompts zeroed",
         [&](const fs::path& f) { library.write_with_zeroed_page(f, library.prompt_pages[1]); },
         FileVerdict::damaged},
        {"no database", [](const fs::path& f) { std::ofstream(f) << std::string(4096, 'x'); },
         FileVerdict::damaged},
        {"missing", [](const fs::path&) {}, FileVerdict::unanswered},
    };
    for (const auto& [what, lay, verdict] : cases) {
        SCOPED_TRACE(what);
        const fs::path file = folder / (std::string(what) + ".db");
        lay(file);
        const auto before = snapshot(folder);
        const FileCheck check = SeparateFileCheck(file).run();
        EXPECT_EQ(check.verdict, verdict) << check.words;
        EXPECT_EQ(check.words.empty(), verdict == FileVerdict::sound) << check.words;
        EXPECT_EQ(snapshot(folder), before);
    }
}

TEST(SeparateFileCheck, StoppedItDoesNotAnswer) {
    const LibraryBytes library = make_library(10);
    TempFolder folder;
    std::ofstream(folder / "prompts.db", std::ios::binary) << library.bytes;
    SeparateFileCheck check(folder / "prompts.db");
    check.stop();
    EXPECT_EQ(check.run().verdict, FileVerdict::unanswered);
}

}  // namespace
}  // namespace quillark::test
