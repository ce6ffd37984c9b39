// Where the program keeps its files: the data folder and the key file chosen from the same
// lookups, and the data folder made private on the way.
#include "platform/folders/user_folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "support/folder_lookups.hpp"
#include "support/temp_folder.hpp"

namespace quillark::test {
namespace {

namespace fs = std::filesystem;

TEST(DataFolder, FirstCandidateThatCanBeFormedWins) {
    struct Case {
        const char* label;
        std::map<std::string, std::string> environment;
        std::optional<fs::path> account_home;
        fs::path expected;
    };
    const Case cases[] = {
        {"data home", {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/h"}}, "/p", "/x/data/quillark"},
        {"relative data home is ignored",
         {{"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}},
         "/p",
         "/h/.local/share/quillark"},
        {"empty data home",
         {{"XDG_DATA_HOME", ""}, {"HOME", "/h"}},
         "/p",
         "/h/.local/share/quillark"},
        {"home", {{"HOME", "/h"}}, "/p", "/h/.local/share/quillark"},
        {"account home", {{"HOME", ""}}, "/p", "/p/.quillark"},
        {"nothing", {}, std::nullopt, ".quillark"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_data_folder(fake_lookups(c.environment, c.account_home)), c.expected)
            << c.label;
    }
    EXPECT_EQ(choose_data_folder(FolderLookups{}), fs::path(".quillark"));
}

// The key stays in the user's config folder, apart from the data a copy of prompts.db carries.
TEST(SecretKeyFile, FollowsAnAbsoluteXdgConfigHomeElseHome) {
    const std::optional<fs::path> account = fs::path("/p");
    EXPECT_EQ(choose_secret_key_file(
                  fake_lookups({{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg"}}, account)),
              "/cfg/quillark/secret.key");
    EXPECT_EQ(choose_secret_key_file(fake_lookups(
                  {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "relative/cfg"}}, account)),
              "/home/ann/.config/quillark/secret.key");
    EXPECT_EQ(choose_secret_key_file(
                  fake_lookups({{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", ""}}, account)),
              "/home/ann/.config/quillark/secret.key");
    EXPECT_EQ(choose_secret_key_file(fake_lookups({{"HOME", "/home/ann"}}, account)),
              "/home/ann/.config/quillark/secret.key");
    // Without HOME, the account's home; without any home, no place for a key at all.
    EXPECT_EQ(choose_secret_key_file(fake_lookups({{"HOME", ""}}, account)),
              "/p/.config/quillark/secret.key");
    EXPECT_EQ(choose_secret_key_file(fake_lookups({}, std::nullopt)), fs::path());
    EXPECT_EQ(choose_secret_key_file(FolderLookups{}), fs::path());
}

TEST(DataFolder, CreatesEveryMissingParentPrivately) {
    TempFolder temp;
    const fs::path folder = temp.path() / "a" / "b" / "quillark";
    EXPECT_EQ(create_data_folder(folder), std::nullopt);
    for (const fs::path& made : {temp.path() / "a", temp.path() / "a" / "b", folder}) {
        struct stat info {};
        ASSERT_EQ(::stat(made.c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
    // Again: a folder that exists is no error.
    EXPECT_EQ(create_data_folder(folder), std::nullopt);
}

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST(DataFolder, AnExistingDataFolderIsNarrowedWhenItIsOurs) {
    const struct {
        const char* owner;
        uid_t uid;
        unsigned after;
    } owners[] = {
        {"ours", ::geteuid(), 0700},
        // Only root can give a folder away; the folder of another user keeps its mode.
        {"another user's", 65534, 0755},
    };
    for (const auto& owner : owners) {
        SCOPED_TRACE(owner.owner);
        if (owner.uid != ::geteuid() && ::geteuid() != 0) continue;
        TempFolder temp;
        const fs::path parent = temp.path() / "share";
        const fs::path folder = parent / "quillark";
        fs::create_directories(folder);
        ASSERT_EQ(::chmod(parent.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        ASSERT_EQ(::chown(folder.c_str(), owner.uid, static_cast<gid_t>(-1)), 0);

        EXPECT_EQ(create_data_folder(folder), std::nullopt);
        EXPECT_EQ(mode_of(folder), owner.after);
        EXPECT_EQ(mode_of(parent), 0755u);  // a parent that was there is not ours to change
    }
}

TEST(DataFolder, APlainFileInTheWayFails) {
    TempFolder temp;
    std::ofstream(temp.path() / "quillark") << "not a folder";
    EXPECT_EQ(create_data_folder(temp.path() / "quillark"), "File exists");
    EXPECT_EQ(create_data_folder(temp.path() / "quillark" / "below"), "File exists");
}

}  // namespace
}  // namespace quillark::test
