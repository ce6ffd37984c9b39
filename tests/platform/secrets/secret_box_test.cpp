#include "platform/secrets/secret_box.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "support/temp_folder.hpp"

namespace quillark {
namespace {

using test::TempFolder;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::string sealed_or_fail(const SecretBox& box, std::string_view plain) {
    auto sealed = box.protect(plain);
    EXPECT_TRUE(sealed.ok()) << (sealed.ok() ? "" : sealed.error());
    return sealed.ok() ? *sealed : std::string();
}

TEST(SecretBox, RoundTripsTextsOfEveryShape) {
    TempFolder temp;
    SecretBox box(temp / "config" / "quillark" / "secret.key");
    for (std::string plain :
         {std::string("sk-test-123"), std::string("密钥 with ünïcode"), std::string("a"),
          std::string(4096, 'x'), std::string("nul\0inside", 10)}) {
        std::string sealed = sealed_or_fail(box, plain);
        EXPECT_THAT(sealed, StartsWith("qlk1:"));
        // A one-letter text may well occur in base64 by chance; longer ones must not.
        if (plain.size() > 4) {
            EXPECT_EQ(sealed.find(plain), std::string::npos);
        }
        EXPECT_EQ(box.reveal(sealed), plain);
    }
}

TEST(SecretBox, SealsTheSameTextDifferentlyEachTime) {
    TempFolder temp;
    SecretBox box(temp / "secret.key");
    std::string first = sealed_or_fail(box, "same key");
    std::string second = sealed_or_fail(box, "same key");
    EXPECT_NE(first, second);
    EXPECT_EQ(box.reveal(first), "same key");
    EXPECT_EQ(box.reveal(second), "same key");
}

TEST(SecretBox, EmptyStaysEmptyWithoutTouchingTheKeyFile) {
    TempFolder temp;
    auto key_file = temp / "quillark" / "secret.key";
    SecretBox box(key_file);
    auto sealed = box.protect("");
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(*sealed, "");
    EXPECT_EQ(box.reveal(""), "");
    EXPECT_FALSE(std::filesystem::exists(key_file));
}

TEST(SecretBox, UnprefixedValuesPassThroughUnchanged) {
    TempFolder temp;
    SecretBox box(temp / "secret.key");
    for (std::string stored : {"sk-written-before", "qlk1", "QLK1:abc", " qlk1:abc", "{\"k\":1}"}) {
        EXPECT_EQ(box.reveal(stored), stored);
    }
}

TEST(SecretBox, UndecodableSealedValuesReadAsEmpty) {
    TempFolder temp;
    SecretBox box(temp / "secret.key");
    std::string sealed = sealed_or_fail(box, "sk-live-secret");
    std::string body = sealed.substr(5);

    std::string flipped = sealed;
    flipped[sealed.size() / 2] = flipped[sealed.size() / 2] == 'A' ? 'B' : 'A';

    struct Case {
        const char* what;
        std::string stored;
    };
    for (const auto& c : std::vector<Case>{
             {"prefix only", "qlk1:"},
             {"not base64", "qlk1:***not base64***"},
             {"too short for a nonce", "qlk1:AAAA"},
             {"truncated", sealed.substr(0, sealed.size() - 8)},
             {"one character changed", flipped},
             {"trailing garbage", sealed + "!"},
         }) {
        EXPECT_EQ(box.reveal(c.stored), "") << c.what;
    }
}

TEST(SecretBox, AnotherUsersKeyCannotOpenTheValue) {
    TempFolder temp;
    SecretBox mine(temp / "mine" / "secret.key");
    SecretBox theirs(temp / "theirs" / "secret.key");
    std::string sealed = sealed_or_fail(mine, "sk-mine");
    EXPECT_EQ(theirs.reveal(sealed), "");
    EXPECT_EQ(mine.reveal(sealed), "sk-mine");
}

TEST(SecretBox, CreatesAPrivateKeyFileThatALaterBoxReuses) {
    TempFolder temp;
    auto folder = temp / "config" / "quillark";
    auto key_file = folder / "secret.key";
    std::string sealed;
    {
        SecretBox box(key_file);
        sealed = sealed_or_fail(box, "sk-kept");
    }
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(key_file), 0600u);
    std::string key = read_bytes(key_file);
    EXPECT_EQ(key.size(), 32u);
    // No temp file is left beside the key.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

    SecretBox later(key_file);
    EXPECT_EQ(later.reveal(sealed), "sk-kept");
    EXPECT_EQ(read_bytes(key_file), key);
}

TEST(SecretBox, ABrokenKeyFileFailsTheWriteAndIsNeverReplaced) {
    struct Case {
        const char* what;
        std::optional<std::string>
            contents;  // none: the key path is a folder, which cannot be read
    };
    for (const auto& c : std::vector<Case>{{"too short", std::string(31, 'k')},
                                           {"too long", std::string(33, 'k')},
                                           {"empty", std::string()},
                                           {"unreadable", std::nullopt}}) {
        TempFolder temp;
        auto key_file = temp / "secret.key";
        if (c.contents) {
            write_bytes(key_file, *c.contents);
        } else {
            std::filesystem::create_directory(key_file);
        }
        SecretBox box(key_file);
        auto sealed = box.protect("sk-must-not-leak");
        ASSERT_FALSE(sealed.ok()) << c.what;
        EXPECT_THAT(sealed.error(), HasSubstr("secret key file")) << c.what;
        EXPECT_THAT(sealed.error(), ::testing::Not(HasSubstr("sk-must-not-leak")));
        if (c.contents) {
            EXPECT_EQ(read_bytes(key_file), *c.contents) << c.what;
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(key_file));
        }
        EXPECT_EQ(box.reveal("qlk1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), "")
            << c.what;
    }
}

TEST(SecretBox, AKeyFileWithoutReadPermissionFailsTheWrite) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
    TempFolder temp;
    auto key_file = temp / "secret.key";
    write_bytes(key_file, std::string(32, 'k'));
    std::filesystem::permissions(key_file, std::filesystem::perms::none);
    SecretBox box(key_file);
    auto sealed = box.protect("sk-x");
    ASSERT_FALSE(sealed.ok());
    EXPECT_THAT(sealed.error(), HasSubstr("cannot be read"));
    std::filesystem::permissions(key_file, std::filesystem::perms::owner_read);
    EXPECT_EQ(read_bytes(key_file), std::string(32, 'k'));
}

TEST(SecretBox, AKeyFolderThatCannotBeMadeFailsTheWrite) {
    TempFolder temp;
    write_bytes(temp / "blocker", "a file where the folder should be");
    SecretBox box(temp / "blocker" / "quillark" / "secret.key");
    auto sealed = box.protect("sk-x");
    ASSERT_FALSE(sealed.ok());
    EXPECT_THAT(sealed.error(), HasSubstr("secret key file"));
    EXPECT_FALSE(std::filesystem::is_directory(temp / "blocker"));
}

TEST(SecretBox, AKeyFolderThatAppearsLaterIsPickedUp) {
    TempFolder temp;
    write_bytes(temp / "late", "not yet a folder");
    SecretBox box(temp / "late" / "secret.key");
    ASSERT_FALSE(box.protect("sk-x").ok());
    std::filesystem::remove(temp / "late");
    std::string sealed = sealed_or_fail(box, "sk-x");
    EXPECT_EQ(box.reveal(sealed), "sk-x");
}

TEST(SecretBox, ThreadsStartingTogetherShareOneKey) {
    TempFolder temp;
    auto key_file = temp / "quillark" / "secret.key";
    // Two boxes on one file stand for two processes racing to create the key.
    SecretBox first(key_file);
    SecretBox second(key_file);
    std::vector<std::string> sealed(16);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        threads.emplace_back([&, i] {
            const SecretBox& box = i % 2 == 0 ? first : second;
            auto result = box.protect("sk-" + std::to_string(i));
            if (result.ok()) sealed[i] = *result;
        });
    }
    for (auto& thread : threads) thread.join();
    SecretBox reader(key_file);
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        EXPECT_EQ(reader.reveal(sealed[i]), "sk-" + std::to_string(i)) << i;
    }
}

void set_mode(const std::filesystem::path& path, mode_t mode) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

TEST(SecretBox, AnOpenKeyFolderOfOursIsNarrowedToItsOwner) {
    for (const mode_t open_mode : {0777, 0755, 0750, 0707, 0701}) {
        // Whether the key is still to be made or already there, the folder is narrowed first.
        for (const bool key_exists : {false, true}) {
            TempFolder temp;
            auto folder = temp / "quillark";
            auto key_file = folder / "secret.key";
            std::string sealed;
            if (key_exists) {
                SecretBox maker(key_file);
                sealed = sealed_or_fail(maker, "sk-before");
            } else {
                std::filesystem::create_directory(folder);
            }
            set_mode(folder, open_mode);

            SecretBox box(key_file);
            std::string resealed = sealed_or_fail(box, "sk-after");
            EXPECT_EQ(mode_of(folder), 0700u) << std::oct << open_mode << " " << key_exists;
            EXPECT_EQ(box.reveal(resealed), "sk-after");
            if (key_exists) {
                EXPECT_EQ(box.reveal(sealed), "sk-before");
            }
        }
    }
}

TEST(SecretBox, AKeyFileOthersCanWriteIsNeverUsed) {
    for (const mode_t writable : {0620, 0602, 0622, 0666, 0660}) {
        TempFolder temp;
        auto key_file = temp / "secret.key";
        std::string sealed;
        {
            SecretBox maker(key_file);
            sealed = sealed_or_fail(maker, "sk-sealed-before");
        }
        const std::string key = read_bytes(key_file);
        set_mode(key_file, writable);

        SecretBox box(key_file);
        auto refused = box.protect("sk-must-not-be-sealed");
        ASSERT_FALSE(refused.ok()) << std::oct << writable;
        EXPECT_THAT(refused.error(), HasSubstr("secret key file " + key_file.string()));
        EXPECT_THAT(refused.error(), HasSubstr("other users can write it"));
        // Nothing is opened with it either, and the file is left as it was for its owner to see.
        EXPECT_EQ(box.reveal(sealed), "");
        EXPECT_EQ(read_bytes(key_file), key);
        EXPECT_EQ(mode_of(key_file), writable);

        // Once its owner has narrowed it, the same box uses it.
        set_mode(key_file, 0600);
        EXPECT_EQ(box.reveal(sealed), "sk-sealed-before");
    }
}

// Only root can hand a file or folder to another user, which is what these cases need.
TEST(SecretBox, AnotherUsersKeyFileIsNeverUsedAndTheirFolderIsLeftAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    constexpr uid_t kOther = 65534;
    TempFolder temp;
    auto folder = temp / "theirs";
    auto key_file = folder / "secret.key";
    std::string sealed;
    {
        SecretBox maker(key_file);
        sealed = sealed_or_fail(maker, "sk-x");
    }
    ASSERT_EQ(::chown(key_file.c_str(), kOther, kOther), 0);
    ASSERT_EQ(::chown(folder.c_str(), kOther, kOther), 0);
    set_mode(folder, 0777);

    SecretBox box(key_file);
    auto refused = box.protect("sk-y");
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error(), HasSubstr("belongs to another user"));
    EXPECT_EQ(box.reveal(sealed), "");
    EXPECT_EQ(mode_of(folder), 0777u);  // not ours to change
}

}  // namespace
}  // namespace quillark
