#pragma once
// A library made through the store and kept as bytes, to be laid down with one page zeroed, as
// a failing disk or a bad copy leaves a file: the damage that start-up's check must find before
// anything is written.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "support/file_snapshot.hpp"
#include "support/temp_folder.hpp"
#include "support/test_secrets.hpp"

namespace quillark::test {

struct LibraryBytes {
    std::string bytes;
    std::int64_t page_size = 0;
    std::int64_t pages = 0;
    std::vector<std::int64_t> prompt_pages;  // of the prompts table and its indexes, ascending

    // Writes the library to `file` with page `page` (counted from 1) all zeros.
    void write_with_zeroed_page(const std::filesystem::path& file, std::int64_t page) const {
        std::string damaged = bytes;
        damaged.replace(static_cast<std::size_t>((page - 1) * page_size),
                        static_cast<std::size_t>(page_size), static_cast<std::size_t>(page_size),
                        '\0');
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
        std::filesystem::permissions(
            file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
};

// `count` prompts of a few hundred bytes each with tags and variables, as a user's library holds
// them, written through the store.
inline LibraryBytes make_library(int count) {
    TempFolder folder;
    const auto file = folder.path() / "prompts.db";
    LibraryBytes library;
    {
        auto db = Database::open(file, test_secrets(folder.path()));
        EXPECT_TRUE(db.ok()) << db.error();
        if (!db.ok()) return library;
        for (int i = 0; i < count; ++i) {
            Prompt prompt;
            prompt.name = "Prompt " + std::to_string(i);
            prompt.description = "What prompt " + std::to_string(i) + " is for";
            prompt.content = "Answer about {{topic}} in the voice of {{voice}}. " +
                             std::string(static_cast<std::size_t>(150 + (i * 37) % 300),
                                         static_cast<char>('a' + i % 26));
            prompt.tags = {"tag" + std::to_string(i % 7), "writing"};
            prompt.variables = {{"topic", ""}, {"voice", "a teacher"}};
            prompt.category = 1 + i % 4;
            EXPECT_TRUE(db->create_prompt(prompt).ok());
        }
        sqlite3* raw = db->native_handle();
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(raw,
                           "SELECT d.pageno FROM dbstat d JOIN sqlite_schema s ON d.name = s.name "
                           "WHERE s.tbl_name = 'prompts' ORDER BY d.pageno",
                           -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            library.prompt_pages.push_back(sqlite3_column_int64(stmt, 0));
        }
        sqlite3_finalize(stmt);
        sqlite3_prepare_v2(raw, "PRAGMA page_size", -1, &stmt, nullptr);
        if (sqlite3_step(stmt) == SQLITE_ROW) library.page_size = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    library.bytes = file_bytes(file);
    if (library.page_size > 0) {
        library.pages = static_cast<std::int64_t>(library.bytes.size()) / library.page_size;
    }
    return library;
}

}  // namespace quillark::test
