/*
 * Tests SecretBox, which seals short texts with a per-user key file into values prefixed "qlk1:"
 * and reveals them again. The value checks cover every sealing being fresh, empty and unprefixed
 * text passing through, and damaged values reading as "". Most tests follow the key file's life:
 * it is created with owner-only modes, and an unusable or held main key is never overwritten. New
 * values then go to numbered added keys "secret-N.key" beside it, and everything stays readable
 * once the original is put back. Helpers read raw bytes and list the folder so tests can show
 * nothing else changed.
 */
#include "platform/secrets/secret_box.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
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

// Masks to the permission bits so comparisons against 0600 or 0700 ignore file-type bits.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// On failure it records the test failure and returns "", so a test goes on instead of
// dereferencing a failed result.
std::string sealed_or_fail(const SecretBox& box, std::string_view plain) {
    auto sealed = box.protect(plain);
    EXPECT_TRUE(sealed.ok()) << (sealed.ok() ? "" : sealed.error());
    return sealed.ok() ? *sealed : std::string();
}

TEST(SecretBox, RoundTripsTextsOfEveryShape) {
    TempFolder temp;
    // None of these folders exist yet. The first protect has to create them.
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
    // Sealing the same text twice gives different values, so each seal must use fresh random
    // input. Both still reveal to the same text.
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
    // Empty text maps to "" both ways without creating a key file, so no key appears before a real
    // secret is stored.
    EXPECT_FALSE(std::filesystem::exists(key_file));
}

TEST(SecretBox, UnprefixedValuesPassThroughUnchanged) {
    TempFolder temp;
    SecretBox box(temp / "secret.key");
    // Each value only resembles the prefix: no colon, different case, or a leading space. None
    // counts as sealed, and each is returned as stored with opens() true.
    for (std::string stored : {"sk-written-before", "qlk1", "QLK1:abc", " qlk1:abc", "{\"k\":1}"}) {
        EXPECT_EQ(box.reveal(stored), stored);
        EXPECT_TRUE(box.opens(stored)) << stored;
    }
}

TEST(SecretBox, UndecodableSealedValuesReadAsEmpty) {
    TempFolder temp;
    SecretBox box(temp / "secret.key");
    std::string sealed = sealed_or_fail(box, "sk-live-secret");
    std::string body = sealed.substr(5);

    std::string flipped = sealed;
    // Swaps the middle character between 'A' and 'B', so it always differs from the original.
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
        // Every damaged form reveals as "" and opens() reports false. The intact value below still
        // opens.
        EXPECT_EQ(box.reveal(c.stored), "") << c.what;
        EXPECT_FALSE(box.opens(c.stored)) << c.what;
    }
    EXPECT_TRUE(box.opens(sealed));
}

TEST(SecretBox, AnotherUsersKeyCannotOpenTheValue) {
    TempFolder temp;
    SecretBox mine(temp / "mine" / "secret.key");
    SecretBox theirs(temp / "theirs" / "secret.key");
    std::string sealed = sealed_or_fail(mine, "sk-mine");
    EXPECT_EQ(theirs.reveal(sealed), "");
    EXPECT_FALSE(theirs.opens(sealed));
    EXPECT_EQ(mine.reveal(sealed), "sk-mine");
    // Reading never makes a key file.
    EXPECT_FALSE(std::filesystem::exists(temp / "theirs"));
    EXPECT_EQ(theirs.main_key_state().kind, MainKeyState::Kind::missing);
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
    // The folder is owner-only 0700 and the key file 0600.
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(key_file), 0600u);
    std::string key = read_bytes(key_file);
    // The key file holds exactly 32 raw bytes.
    EXPECT_EQ(key.size(), 32u);
    // No temp file is left beside the key.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

    SecretBox later(key_file);
    EXPECT_EQ(later.reveal(sealed), "sk-kept");
    // A later box reuses the key without rewriting it.
    EXPECT_EQ(read_bytes(key_file), key);
}

void set_mode(const std::filesystem::path& path, mode_t mode) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// The mode of the entry itself, a link not followed.
mode_t link_mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

std::filesystem::path added_key(const std::filesystem::path& folder, int number) {
    return folder / ("secret-" + std::to_string(number) + ".key");
}

// What is left of the key folder: each entry's name, kind and bytes (or link target).
std::map<std::string, std::string> folder_listing(const std::filesystem::path& folder) {
    std::map<std::string, std::string> listing;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (entry.is_symlink()) {
            listing[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            listing[name] = "folder";
        } else {
            listing[name] = read_bytes(entry.path());
        }
    }
    return listing;
}

// A key file that is there but cannot be used is left exactly as it is: new values are sealed
// with an added key beside it, and once the original is back, both open.
TEST(SecretBox, AnUnusableKeyFileIsNeverReplacedAndNewValuesGoToAnAddedKey) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> spoil;
        const char* problem;
        bool needs_non_root = false;
    };
    // Builds a spoiler that overwrites the key file with given bytes. mode below builds one that
    // chmods it.
    auto contents = [](std::string bytes) {
        return [bytes](const std::filesystem::path& file) { write_bytes(file, bytes); };
    };
    auto mode = [](mode_t bits) {
        return [bits](const std::filesystem::path& file) { set_mode(file, bits); };
    };
    const std::vector<Case> cases = {
        {"too short", contents(std::string(31, 'k')), "has the wrong size (expected 32 bytes)"},
        {"too long", contents(std::string(33, 'k')), "has the wrong size (expected 32 bytes)"},
        {"empty", contents(""), "has the wrong size (expected 32 bytes)"},
        {"a folder",
         [](const std::filesystem::path& file) {
             std::filesystem::remove(file);
             std::filesystem::create_directory(file);
         },
         "cannot be read: Is a directory"},
        {"a link to /dev/null",
         [](const std::filesystem::path& file) {
             std::filesystem::remove(file);
             std::filesystem::create_symlink("/dev/null", file);
         },
         // /dev/null belongs to root and anyone may write it: refused either way.
         ::geteuid() == 0 ? "is not used: other users can write it"
                          : "is not used: it belongs to another user"},
        {"group-writable", mode(0620), "is not used: other users can write it"},
        {"world-writable", mode(0606), "is not used: other users can write it"},
        {"unreadable", mode(0000), "cannot be read: Permission denied", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The unreadable case cannot fail for root, so it is skipped there.
        if (c.needs_non_root && ::geteuid() == 0) continue;  // root reads whatever the mode
        TempFolder temp;
        auto folder = temp / "quillark";
        auto key_file = folder / "secret.key";
        std::string before;
        {
            // A working key is made and "sk-before" sealed with it before the file is spoiled.
            SecretBox maker(key_file);
            before = sealed_or_fail(maker, "sk-before");
        }
        const std::string original = read_bytes(key_file);
        c.spoil(key_file);
        auto spoiled = folder_listing(folder);
        // The lstat mode is recorded so the check below can show the spoiled entry itself, link or
        // not, was left as it was.
        const mode_t spoiled_mode = link_mode_of(key_file);

        SecretBox box(key_file);
        EXPECT_EQ(box.main_key_state().kind, MainKeyState::Kind::unusable);
        EXPECT_EQ(box.main_key_state().problem, c.problem);
        // The spoiled key cannot open what the original sealed.
        EXPECT_EQ(box.reveal(before), "");
        EXPECT_FALSE(box.opens(before));
        std::string after = sealed_or_fail(box, "sk-after");
        EXPECT_EQ(box.reveal(after), "sk-after");
        EXPECT_THAT(after, ::testing::Not(HasSubstr("sk-after")));

        // The spoiled file is as it was; only the added key is new, private to its owner.
        auto now = folder_listing(folder);
        // The first added key is numbered 2. It holds 32 bytes with mode 0600.
        ASSERT_EQ(now.count("secret-2.key"), 1u);
        EXPECT_EQ(now["secret-2.key"].size(), 32u);
        EXPECT_EQ(mode_of(added_key(folder, 2)), 0600u);
        now.erase("secret-2.key");
        // With the added key taken out, the folder matches the spoiled listing exactly.
        EXPECT_EQ(now, spoiled);
        EXPECT_EQ(link_mode_of(key_file), spoiled_mode);

        // The owner puts the original back: the same box, and any later one, open both.
        std::filesystem::remove_all(key_file);
        write_bytes(key_file, original);
        set_mode(key_file, 0600);
        // The same box now opens "before", so it does not keep the verdict it reached at
        // construction.
        EXPECT_EQ(box.reveal(before), "sk-before");
        EXPECT_EQ(box.reveal(after), "sk-after");
        SecretBox later(key_file);
        EXPECT_EQ(later.reveal(before), "sk-before");
        EXPECT_EQ(later.reveal(after), "sk-after");
    }
}

TEST(SecretBox, AKeyFolderThatCannotBeMadeFailsTheWrite) {
    TempFolder temp;
    write_bytes(temp / "blocker", "a file where the folder should be");
    // The write fails both when the main key is held and when it is not.
    for (const bool held : {false, true}) {
        SecretBox box(temp / "blocker" / "quillark" / "secret.key");
        if (held) box.hold_main_key();
        auto sealed = box.protect("sk-must-not-leak");
        ASSERT_FALSE(sealed.ok()) << held;
        // The error names the path that blocks the folder and never the secret being sealed.
        EXPECT_THAT(sealed.error(), HasSubstr("secret key folder " + (temp / "blocker").string()));
        EXPECT_THAT(sealed.error(), ::testing::Not(HasSubstr("sk-must-not-leak")));
        // The blocking file is left a file.
        EXPECT_FALSE(std::filesystem::is_directory(temp / "blocker"));
    }
}

TEST(SecretBox, AKeyFolderThatAppearsLaterIsPickedUp) {
    TempFolder temp;
    write_bytes(temp / "late", "not yet a folder");
    SecretBox box(temp / "late" / "secret.key");
    ASSERT_FALSE(box.protect("sk-x").ok());
    std::filesystem::remove(temp / "late");
    // Once the blocking file is gone, the same box seals, so folder creation is retried at each
    // protect.
    std::string sealed = sealed_or_fail(box, "sk-x");
    EXPECT_EQ(box.reveal(sealed), "sk-x");
}

TEST(SecretBox, ThreadsStartingTogetherShareOneKey) {
    // Not held, they race to make the main key; held, to make the first added one.
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "not held");
        TempFolder temp;
        auto key_file = temp / "quillark" / "secret.key";
        // Two boxes on one file stand for two processes racing to create the key.
        SecretBox first(key_file);
        SecretBox second(key_file);
        if (held) {
            first.hold_main_key();
            second.hold_main_key();
        }
        std::vector<std::string> sealed(16);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < sealed.size(); ++i) {
            threads.emplace_back([&, i] {
                // Even-numbered threads use first and odd ones second, so two boxes race as well
                // as threads within one box.
                const SecretBox& box = i % 2 == 0 ? first : second;
                auto result = box.protect("sk-" + std::to_string(i));
                // A failed seal leaves "", which reveals as "" and so fails the check below.
                if (result.ok()) sealed[i] = *result;
            });
        }
        for (auto& thread : threads) thread.join();
        SecretBox reader(key_file);
        for (std::size_t i = 0; i < sealed.size(); ++i) {
            EXPECT_EQ(reader.reveal(sealed[i]), "sk-" + std::to_string(i)) << i;
        }
        const auto made = folder_listing(temp / "quillark");
        // Exactly one key file comes out of the race: secret.key when not held, secret-2.key when
        // held.
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made.begin()->first, held ? "secret-2.key" : "secret.key");
    }
}

// The store holds values the main key file cannot open: whether that file is gone or holds
// another key, it is neither made nor used to seal, so the original can be put back over it.
TEST(SecretBox, AHeldMainKeyIsNeitherMadeNorUsedToSeal) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced by another key" : "deleted");
        TempFolder temp;
        auto folder = temp / "quillark";
        auto key_file = folder / "secret.key";
        std::string before;
        {
            SecretBox maker(key_file);
            before = sealed_or_fail(maker, "sk-before");
        }
        const std::string original = read_bytes(key_file);
        std::filesystem::remove(key_file);
        std::string stand_in;
        if (replaced) {
            // Another box makes a different key at the main path. stand_in keeps its bytes.
            SecretBox other(key_file);
            sealed_or_fail(other, "sk-other");
            stand_in = read_bytes(key_file);
        }

        SecretBox box(key_file);
        box.hold_main_key();
        // The state follows the file (usable when replaced, missing when deleted), yet holding it
        // keeps it from sealing either way.
        EXPECT_EQ(box.main_key_state().kind,
                  replaced ? MainKeyState::Kind::usable : MainKeyState::Kind::missing);
        std::string first = sealed_or_fail(box, "sk-first");
        std::string second = sealed_or_fail(box, "sk-second");
        EXPECT_EQ(box.reveal(first), "sk-first");
        // Neither the missing file nor the other key opens what the original sealed.
        EXPECT_EQ(box.reveal(before), "");

        // One added key serves every later value; the main key file is as it was.
        auto now = folder_listing(folder);
        EXPECT_EQ(now.count("secret-2.key"), 1u);
        // First and second both go to secret-2.key. No secret-3.key is added for the second value.
        EXPECT_EQ(now.count("secret-3.key"), 0u);
        EXPECT_EQ(now.count("secret.key"), replaced ? 1u : 0u);
        // In the deleted case operator[] inserts "", which matches the empty stand_in.
        EXPECT_EQ(now["secret.key"], stand_in);  // "" when deleted: nothing made there

        write_bytes(key_file, original);
        set_mode(key_file, 0600);
        SecretBox later(key_file);
        // With the original restored, the running box and a fresh one each open all three values.
        for (const SecretBox* reader : {&box, &later}) {
            EXPECT_EQ(reader->reveal(before), "sk-before");
            EXPECT_EQ(reader->reveal(first), "sk-first");
            EXPECT_EQ(reader->reveal(second), "sk-second");
        }
    }
}

// The main key file is deleted or replaced while the program runs: what it sealed stays
// readable, and new values go to an added key, so the original can still be put back.
TEST(SecretBox, AMainKeyFileThatChangesWhileRunningIsSealedWithNoMore) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "deleted");
        TempFolder temp;
        auto folder = temp / "quillark";
        auto key_file = folder / "secret.key";
        SecretBox box(key_file);
        std::string before = sealed_or_fail(box, "sk-before");
        const std::string original = read_bytes(key_file);
        std::filesystem::remove(key_file);
        // Thirty-two bytes, so the file passes a size check and could be mistaken for a usable
        // key.
        if (replaced) write_bytes(key_file, std::string(32, 'r'));
        const auto changed = folder_listing(folder);

        // The box sees that its main key file has changed, and it seals with an added key instead.
        std::string after = sealed_or_fail(box, "sk-after");
        // "before" still opens although its key file is gone or different, so the box keeps the
        // key it read earlier.
        EXPECT_EQ(box.reveal(before), "sk-before");
        EXPECT_EQ(box.reveal(after), "sk-after");
        auto now = folder_listing(folder);
        EXPECT_EQ(now.count("secret-2.key"), 1u);
        now.erase("secret-2.key");
        // Apart from secret-2.key, the folder is exactly as the change left it.
        EXPECT_EQ(now, changed);

        write_bytes(key_file, original);
        SecretBox later(key_file);
        EXPECT_EQ(later.reveal(before), "sk-before");
        EXPECT_EQ(later.reveal(after), "sk-after");
    }
}

TEST(SecretBox, AMissingMainKeyIsNotMadeOnceAnAddedKeyExists) {
    TempFolder temp;
    auto folder = temp / "quillark";
    auto key_file = folder / "secret.key";
    std::string earlier;
    {
        SecretBox held(key_file);
        // The held box puts its key in secret-2.key and never creates secret.key.
        held.hold_main_key();
        earlier = sealed_or_fail(held, "sk-earlier");
    }
    // A later start that holds nothing: the added key still seals, the main one stays unmade,
    // so a restored original never lands on a key that sealed something.
    SecretBox box(key_file);
    std::string later = sealed_or_fail(box, "sk-later");
    // The unheld box also seals with the added key, and secret.key is still never made.
    EXPECT_FALSE(std::filesystem::exists(key_file));
    // Only the added key exists in the folder.
    EXPECT_EQ(folder_listing(folder).size(), 1u);
    EXPECT_EQ(box.reveal(earlier), "sk-earlier");
    EXPECT_EQ(box.reveal(later), "sk-later");
}

TEST(SecretBox, AddedKeysAreNumberedAboveEveryOneThereAndNeverReplaced) {
    TempFolder temp;
    auto folder = temp / "quillark";
    auto key_file = folder / "secret.key";
    std::filesystem::create_directories(folder);
    set_mode(folder, 0700);
    // An unusable added key, and names that are no added key at all.
    write_bytes(added_key(folder, 2), "short");
    set_mode(added_key(folder, 2), 0600);
    std::filesystem::create_directory(added_key(folder, 6));
    // None of these names counts. With 07 counted the new key would be secret-8, and with
    // 1234567890 it would be past that.
    for (const char* name : {"secret-07.key", "secret-x.key", "secret-9.key.tmp-abc",
                             "secret-1.key", "secret-1234567890.key", "other-12.key"}) {
        write_bytes(folder / name, "not a key");
    }
    const auto before = folder_listing(folder);

    SecretBox box(key_file);
    box.hold_main_key();
    std::string sealed = sealed_or_fail(box, "sk-x");
    auto now = folder_listing(folder);
    // The new key is secret-7.key, one above 6, the highest number claimed.
    ASSERT_EQ(now.count("secret-7.key"), 1u);
    EXPECT_EQ(now["secret-7.key"].size(), 32u);
    now.erase("secret-7.key");
    // Nothing already there was replaced or changed.
    EXPECT_EQ(now, before);
    EXPECT_EQ(SecretBox(key_file).reveal(sealed), "sk-x");
}

TEST(SecretBox, AnOpenKeyFolderOfOursIsNarrowedToItsOwner) {
    // Each mode gives group or others some access to the folder.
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
            // The folder ends at 0700 whether the key was still to be made or already present.
            EXPECT_EQ(mode_of(folder), 0700u) << std::oct << open_mode << " " << key_exists;
            EXPECT_EQ(box.reveal(resealed), "sk-after");
            if (key_exists) {
                EXPECT_EQ(box.reveal(sealed), "sk-before");
            }
        }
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
    // The folder now belongs to the other user and is open to all.
    set_mode(folder, 0777);

    const std::string their_key = read_bytes(key_file);

    SecretBox box(key_file);
    // A key file owned by another user is refused, so the value it sealed cannot be opened.
    EXPECT_EQ(box.main_key_state().problem, "is not used: it belongs to another user");
    EXPECT_EQ(box.reveal(sealed), "");
    std::string mine = sealed_or_fail(box, "sk-y");
    EXPECT_EQ(box.reveal(mine), "sk-y");
    // The other user's folder mode is left unchanged.
    EXPECT_EQ(mode_of(folder), 0777u);  // not ours to change
    // Their key file keeps its bytes and its owner.
    EXPECT_EQ(read_bytes(key_file), their_key);
    struct stat info {};
    ASSERT_EQ(::stat(key_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kOther);
    // The new value was sealed with an added key made in their open folder.
    EXPECT_TRUE(std::filesystem::exists(added_key(folder, 2)));
}

}  // namespace
}  // namespace quillark
