// Fills a fresh data folder with a library of realistic prompts for the library benchmark:
// names of a few words, texts of 200 to 1,400 characters with {{variables}},
// zero to six tags from a vocabulary of 300, four categories, a score on most, and a tenth of
// the prompts with two or three versions (the screen shows the latest of each family).
//   library_seed <data folder> <number of families>
// Prints "families=N rows=M content_bytes=B" once done.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "platform/secrets/secret_box.hpp"

namespace {

using namespace quillark;

// A fixed pseudo-random sequence, so every run seeds the same library.
struct Sequence {
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

const std::vector<std::string> kWords = {
    "summarise", "translate", "review",   "customer", "report",  "email",    "product",
    "analysis",  "draft",     "meeting",  "notes",    "code",    "question", "answer",
    "style",     "formal",    "friendly", "short",    "detailed", "outline", "story",
    "article",   "data",      "table",    "list",     "steps",   "plan",     "risk",
    "feedback",  "tone",      "audience", "context",  "example", "format",   "language",
    "总结",      "翻译",      "会议",     "报告",     "邮件"};

bool exec(Database& db, const char* sql) {
    return sqlite3_exec(db.native_handle(), sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string words(Sequence& random, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i) text += ' ';
        text += kWords[static_cast<std::size_t>(random.below(static_cast<int>(kWords.size())))];
    }
    return text;
}

Prompt make_prompt(Sequence& random, int index) {
    Prompt prompt;
    prompt.name = words(random, 2 + random.below(5)) + " " + std::to_string(index);
    if (random.below(2)) prompt.description = words(random, 5 + random.below(20));
    const int variables = random.below(5);
    std::string content = "You are a careful assistant. ";
    for (int v = 0; v < variables; ++v) {
        std::string name = "var" + std::to_string(v);
        prompt.variables[name] = random.below(3) ? words(random, 2) : "";
        content += "Use {{" + name + "}} here. ";
    }
    // Two hundred to fourteen hundred characters (800 on average, as the store benchmark's), in lines.
    const std::size_t length = 200 + static_cast<std::size_t>(random.below(1200));
    while (content.size() < length) {
        content += words(random, 6 + random.below(10));
        content += random.below(4) ? ". " : ".\n";
    }
    prompt.content = content;
    const int tags = random.below(7);
    for (int t = 0; t < tags; ++t) prompt.tags.push_back("tag" + std::to_string(random.below(300)));
    prompt.category = 1 + random.below(4);
    if (random.below(10) < 6) prompt.score = random.below(101) / 10.0;
    if (random.below(5) == 0) prompt.timeout = 30 + random.below(90);
    return prompt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: library_seed <data folder> <number of families>\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const int families = std::atoi(argv[2]);
    std::filesystem::create_directories(dir);
    auto secrets = std::make_shared<SecretBox>(dir / "secret.key");
    auto opened = Database::open(dir / "prompts.db", secrets);
    if (!opened) {
        std::cerr << "open failed: " << opened.error() << "\n";
        return 1;
    }
    Database& db = *opened;
    // Each create is its own transaction: durability is switched off while seeding.
    if (!exec(db, "PRAGMA synchronous=OFF")) return 1;
    Sequence random;
    std::size_t rows = 0, bytes = 0;
    for (int i = 0; i < families; ++i) {
        Prompt prompt = make_prompt(random, i);
        auto id = db.create_prompt(prompt);
        if (!id) {
            std::cerr << "create failed: " << id.error() << "\n";
            return 1;
        }
        ++rows;
        bytes += prompt.content.size();
        if (random.below(10) == 0) {
            for (int extra = 1 + random.below(2); extra > 0; --extra) {
                Prompt next = make_prompt(random, i);
                next.origin = *id;
                auto version = db.create_prompt_version(next);
                if (!version) {
                    std::cerr << "version failed: " << version.error() << "\n";
                    return 1;
                }
                ++rows;
            }
        }
    }
    if (!exec(db, "PRAGMA synchronous=FULL")) return 1;
    std::printf("families=%d rows=%zu content_bytes=%zu\n", families, rows, bytes);
    return 0;
}
