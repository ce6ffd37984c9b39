// A full disk under an intact library: start-up has nothing to write, so the app opens and reads
// as usual, and each write fails with SQLite's disk-full text. Runs as root only, on a small
// tmpfs of its own that is then filled to the last byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "support/app_fixture.hpp"
#include "support/file_snapshot.hpp"

namespace quillark::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json prompt_args(const std::string& name, const std::string& content) {
    return {{"promptData",
             {{"name", name},
              {"content", content},
              {"tags", json::array()},
              {"variables", json::object()},
              {"default_values", json::object()}}}};
}

class FullDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
        fs::create_directory(disk());
        if (::mount("tmpfs", disk().c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0) {
            GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << std::strerror(errno);
        }
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) ::umount2(disk().c_str(), MNT_DETACH);
    }

    fs::path disk() const { return temp_.path() / "disk"; }

    // Writes a file until the file system takes no byte more.
    void fill_disk() {
        const int fd = ::open((disk() / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        std::vector<char> block(64 * 1024, 'f');
        for (std::size_t size = block.size(); size > 0;) {
            if (::write(fd, block.data(), size) < 0) {
                ASSERT_EQ(errno, ENOSPC) << std::strerror(errno);
                size /= 2;
            }
        }
        ::close(fd);
    }

    TempFolder temp_;  // the key file stays here, off the full disk
    bool mounted_ = false;
};

TEST_F(FullDisk, AnIntactLibraryOpensAndReadsAndEachWriteFailsWithTheDiskFullText) {
    const fs::path data = disk() / "quillark";
    {
        auto core = start_core_in(data, test_secrets(temp_.path()));
        ASSERT_TRUE(core.ok()) << core.error();
        auto created =
            call_command((*core)->state, "create_prompt", Payload{prompt_args("kept", "c")});
        ASSERT_TRUE(created.reply);
        ASSERT_TRUE(created.reply->ok()) << created.reply->error();
    }
    fill_disk();
    const auto before = snapshot(data);

    {
        auto core = start_core_in(data, test_secrets(temp_.path()));
        ASSERT_TRUE(core.ok()) << core.error();
        AppState& app = (*core)->state;

        auto listed = call_command(app, "get_latest_prompts", Payload{json::object()});
        ASSERT_TRUE(listed.reply && listed.reply->ok());
        auto prompts = json::parse(listed.reply->value());
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0]["name"], "kept");
        auto setting =
            call_command(app, "get_setting", Payload{json{{"key", "local_server_port"}}});
        ASSERT_TRUE(setting.reply && setting.reply->ok());

        const std::pair<const char*, json> writes[] = {
            {"create_prompt", prompt_args("new", std::string(8192, 'x'))},
            {"update_setting", {{"key", "language"}, {"value", std::string(8192, 'x')}}},
        };
        for (const auto& [command, args] : writes) {
            auto outcome = call_command(app, command, Payload{args});
            ASSERT_TRUE(outcome.reply) << command;
            ASSERT_FALSE(outcome.reply->ok()) << command;
            EXPECT_EQ(outcome.reply->error(), "database or disk is full") << command;
        }
    }
    EXPECT_EQ(snapshot(data), before);
}

}  // namespace
}  // namespace quillark::test
