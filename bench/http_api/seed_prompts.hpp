#pragma once
// The load benchmarks' data: 10,000 prompts of a realistic size in a fresh prompts.db.
#include <sqlite3.h>

#include <string>

#include "common/result.hpp"
#include "database/database.hpp"

namespace quillark::bench {

constexpr int kPrompts = 10000;

inline bool exec(Database& db, const char* sql) {
    return sqlite3_exec(db.native_handle(), sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Ten thousand prompts of a realistic size. Each create is its own transaction, so durability
// is switched off while seeding to keep it to seconds; it is restored before serving.
inline Result<std::int64_t> seed(Database& db) {
    if (!exec(db, "PRAGMA synchronous=OFF")) return make_error("PRAGMA failed");
    std::int64_t middle = 0;
    for (int i = 0; i < kPrompts; ++i) {
        Prompt prompt;
        prompt.name = "prompt " + std::to_string(i);
        prompt.description =
            "A stored prompt used by the load benchmark, number " + std::to_string(i);
        prompt.content =
            "You are a careful assistant. Summarise the following {{topic}} for {{audience}} in "
            "at most {{length}} words, keeping every number and name exactly as written. "
            "示例文本 " +
            std::to_string(i);
        prompt.tags = {"tag" + std::to_string(i % 50), "common"};
        prompt.variables = {{"topic", "report"}, {"audience", "engineers"}, {"length", "120"}};
        prompt.category = 1 + i % 4;
        prompt.score = 7.5;
        auto id = db.create_prompt(prompt);
        if (!id) return make_error(id.error());
        if (i == kPrompts / 2) middle = *id;
    }
    if (!exec(db, "PRAGMA synchronous=FULL")) return make_error("PRAGMA failed");
    return middle;
}

}  // namespace quillark::bench
