// A lost, broken or replaced key file, over the real store and the page's own commands: start-up
// says so and makes no key file, the page's loads and its saves "as loaded" keep every sealed key,
// and putting the original key file back brings each key back but those typed in on purpose.
#include "app/key_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "support/app_fixture.hpp"
#include "support/folder_lookups.hpp"

namespace quillark::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_private(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(KeyNotice, NamesTheKeyFileWhatIsWrongAndWhatToDo) {
    const fs::path file = "/home/ann/.config/quillark/secret.key";
    using Kind = MainKeyState::Kind;
    // All is well: every stored key opens, and the key file is there or yet to be made.
    EXPECT_EQ(key_notice(0, file, {Kind::missing, {}}), std::nullopt);
    EXPECT_EQ(key_notice(0, file, {Kind::usable, {}}), std::nullopt);

    EXPECT_EQ(key_notice(1, file, {Kind::missing, {}}),
              "1 stored API key cannot be opened: the secret key file "
              "/home/ann/.config/quillark/secret.key is missing. Put the original key file back "
              "at that path and restart Quillark to get it back; until then it reads as empty and "
              "is kept as stored. If the original is lost for good, type the key again: new keys "
              "are sealed with an added key file beside it.");
    EXPECT_EQ(key_notice(3, file, {Kind::unusable, "has the wrong size (expected 32 bytes)"}),
              "3 stored API keys cannot be opened: the secret key file "
              "/home/ann/.config/quillark/secret.key has the wrong size (expected 32 bytes). Put "
              "the original key file back at that path and restart Quillark to get them back; "
              "until then they read as empty and are kept as stored. If the original is lost for "
              "good, type the keys again: new keys are sealed with an added key file beside it.");
    EXPECT_THAT(*key_notice(2, file, {Kind::usable, {}}),
                HasSubstr("secret.key holds another key than the one they were sealed with. "));
    EXPECT_THAT(*key_notice(1, file, {Kind::usable, {}}),
                HasSubstr("secret.key holds another key than the one it was sealed with. "));

    // Nothing is lost, but new keys will not go where they used to: said all the same.
    EXPECT_EQ(key_notice(0, file, {Kind::unusable, "cannot be read: Is a directory"}),
              "The secret key file /home/ann/.config/quillark/secret.key cannot be read: Is a "
              "directory. Quillark leaves it as it is and seals the keys you store with an added "
              "key file beside it. If it held your key, put the original back at that path and "
              "restart Quillark.");
}

// One start of the program over the same data folder and key file, as the page drives it.
class Life {
  public:
    Life(const fs::path& data, const fs::path& key_file) {
        auto started = start_core_in(data, std::make_shared<const SecretBox>(key_file));
        EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error());
        if (started.ok()) core_ = std::move(*started);
    }
    bool started() const { return core_ != nullptr; }
    const std::optional<std::string>& notice() const { return core_->notice; }

    json call(const std::string& name, json args = json::object()) {
        auto outcome = call_command(core_->state, name, Payload{std::move(args)});
        if (!outcome.reply || !outcome.reply->ok()) {
            ADD_FAILURE() << name
                          << " failed: " << (outcome.reply ? outcome.reply->error() : "no reply");
            return nullptr;
        }
        return json::parse(outcome.reply->value());
    }

    // What the page shows: each backend's key by name, and the evaluator's key.
    std::map<std::string, std::string> keys() {
        std::map<std::string, std::string> keys;
        for (const auto& backend : call("get_model_backends")) {
            keys[backend["name"]] = backend["api_key"];
        }
        for (const auto& setting : call("get_settings")) {
            if (setting["key"] == "evaluator_api_key") keys["evaluator"] = setting["value"];
        }
        return keys;
    }

    // Every backend saved from its editor as loaded, and the evaluator card saved as loaded.
    void save_everything_as_loaded() {
        for (auto backend : call("get_model_backends")) {
            const auto id = backend["id"];
            call("update_model_backend", {{"id", id}, {"backendData", backend}});
        }
        std::map<std::string, std::string> values;
        for (const auto& setting : call("get_settings")) values[setting["key"]] = setting["value"];
        call("batch_update_settings",
             {{"settings",
               json::array({json::array({"evaluator_model", values["evaluator_model"]}),
                            json::array({"evaluator_base_url", values["evaluator_base_url"]}),
                            json::array({"evaluator_api_key", values["evaluator_api_key"]}),
                            json::array({"evaluator_timeout", values["evaluator_timeout"]})})}});
    }

    void create_backend(const std::string& name, const std::string& key) {
        call("create_model_backend", {{"backendData",
                                       {{"name", name},
                                        {"provider", "openai"},
                                        {"base_url", "http://127.0.0.1:9/v1"},
                                        {"api_key", key},
                                        {"model", "gpt-4o-mini"},
                                        {"api_type", "openai"},
                                        {"is_active", true}}}});
    }

    // A key typed into a backend's editor on purpose.
    void type_key(const std::string& name, const std::string& key) {
        for (auto backend : call("get_model_backends")) {
            if (backend["name"] != name) continue;
            backend["api_key"] = key;
            call("update_model_backend", {{"id", backend["id"]}, {"backendData", backend}});
        }
    }

  private:
    std::unique_ptr<AppCore> core_;
};

// What stands at a path, compared before and after: kind, mode and bytes or link target.
std::string what_stands_at(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "nothing";
    std::string mode = std::to_string(info.st_mode);
    if (S_ISLNK(info.st_mode)) return "link " + fs::read_symlink(path).string() + " " + mode;
    if (S_ISDIR(info.st_mode)) return "folder " + mode;
    return "file " + mode + " " + read_bytes(path);
}

TEST(LostKeyFile, NeitherLoadsNorSavesAsLoadedLoseAKeyAndTheOriginalBringsThemBack) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& key_file)> spoil;
        const char* says;  // what the notice says of the key file
    };
    const std::vector<Case> cases = {
        {"deleted", [](const fs::path& file) { fs::remove(file); }, "is missing"},
        {"the whole key folder deleted",
         [](const fs::path& file) { fs::remove_all(file.parent_path()); }, "is missing"},
        {"replaced by another key",
         [](const fs::path& file) { write_private(file, std::string(32, 'r')); },
         "holds another key than the one they were sealed with"},
        {"truncated",
         [](const fs::path& file) { write_private(file, read_bytes(file).substr(0, 16)); },
         "has the wrong size (expected 32 bytes)"},
        {"a folder",
         [](const fs::path& file) {
             fs::remove(file);
             fs::create_directory(file);
         },
         "cannot be read: Is a directory"},
        {"a link to /dev/null",
         [](const fs::path& file) {
             fs::remove(file);
             fs::create_symlink("/dev/null", file);
         },
         "is not used: "},
        {"writable by others",
         [](const fs::path& file) {
             fs::permissions(file, fs::perms::others_write, fs::perm_options::add);
         },
         "is not used: other users can write it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const fs::path data = temp / "data";
        const fs::path key_file = temp / "config" / "quillark" / "secret.key";
        const std::map<std::string, std::string> original_keys = {{"Alpha", "sk-alpha-needle"},
                                                                  {"Beta", "sk-beta-needle"},
                                                                  {"Keyless", ""},
                                                                  {"evaluator", "sk-eval-needle"}};
        {
            Life first(data, key_file);
            ASSERT_TRUE(first.started());
            EXPECT_EQ(first.notice(), std::nullopt);
            first.create_backend("Alpha", "sk-alpha-needle");
            first.create_backend("Beta", "sk-beta-needle");
            first.create_backend("Keyless", "");
            first.call("batch_update_settings",
                       {{"settings",
                         json::array({json::array({"evaluator_api_key", "sk-eval-needle"})})}});
            ASSERT_EQ(first.keys(), original_keys);
        }
        const std::string original = read_bytes(key_file);
        ASSERT_EQ(original.size(), 32u);
        c.spoil(key_file);
        const std::string spoiled = what_stands_at(key_file);

        {
            Life broken(data, key_file);
            ASSERT_TRUE(broken.started());
            ASSERT_TRUE(broken.notice());
            EXPECT_THAT(*broken.notice(),
                        HasSubstr("3 stored API keys cannot be opened: the secret key file " +
                                  key_file.string() + " " + c.says));
            EXPECT_THAT(*broken.notice(), HasSubstr("Put the original key file back"));
            // Loads show the sealed keys as empty; saving them so keeps them.
            EXPECT_EQ(broken.keys(),
                      (std::map<std::string, std::string>{
                          {"Alpha", ""}, {"Beta", ""}, {"Keyless", ""}, {"evaluator", ""}}));
            broken.save_everything_as_loaded();
            broken.save_everything_as_loaded();
            // The user types Beta's key again and adds a backend: both readable at once.
            broken.type_key("Beta", "sk-beta-retyped");
            broken.create_backend("Gamma", "sk-gamma-needle");
            EXPECT_EQ(broken.keys(),
                      (std::map<std::string, std::string>{{"Alpha", ""},
                                                          {"Beta", "sk-beta-retyped"},
                                                          {"Gamma", "sk-gamma-needle"},
                                                          {"Keyless", ""},
                                                          {"evaluator", ""}}));
        }
        {
            // The next start still says so, for what is still sealed with the lost key.
            Life again(data, key_file);
            ASSERT_TRUE(again.notice());
            EXPECT_THAT(*again.notice(), HasSubstr("2 stored API keys cannot be opened"));
            again.save_everything_as_loaded();
            EXPECT_EQ(again.keys()["Gamma"], "sk-gamma-needle");
        }
        // The key file was never made, replaced, repaired or narrowed.
        EXPECT_EQ(what_stands_at(key_file), spoiled);

        fs::remove_all(key_file);
        fs::create_directories(key_file.parent_path());
        write_private(key_file, original);
        Life restored(data, key_file);
        EXPECT_EQ(restored.notice(), std::nullopt);
        EXPECT_EQ(restored.keys(),
                  (std::map<std::string, std::string>{{"Alpha", "sk-alpha-needle"},
                                                      {"Beta", "sk-beta-retyped"},
                                                      {"Gamma", "sk-gamma-needle"},
                                                      {"Keyless", ""},
                                                      {"evaluator", "sk-eval-needle"}}));
    }
}

TEST(LostKeyFile, RunSaysItOnceOnStandardErrorAndHandsItToTheWindow) {
    TempFolder temp;
    const auto lookups = fake_lookups({{"XDG_DATA_HOME", (temp / "share").string()},
                                       {"XDG_CONFIG_HOME", (temp / "config").string()}},
                                      std::nullopt);
    const fs::path key_file = temp / "config" / "quillark" / "secret.key";
    std::string errors;
    const FailureReport report = [&](std::string_view line) { (errors += line) += '\n'; };
    std::vector<std::optional<std::string>> shown;
    ShellSteps shell{nullptr, [&](AppCore& core) -> Result<void> {
                         shown.push_back(core.notice);
                         if (!core.notice) {
                             call_command(core.state, "update_setting",
                                          Payload{json{{"key", "evaluator_api_key"},
                                                       {"value", "sk-eval-needle"}}});
                         }
                         return {};
                     }};
    ASSERT_EQ(run(shell, lookups, report), 0);
    EXPECT_EQ(errors, "");
    ASSERT_TRUE(fs::exists(key_file));

    fs::remove(key_file);
    ASSERT_EQ(run(shell, lookups, report), 0);
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_TRUE(shown[1]);
    EXPECT_THAT(*shown[1], HasSubstr(key_file.string() + " is missing"));
    EXPECT_EQ(errors, *shown[1] + "\n");
    EXPECT_FALSE(fs::exists(key_file));
}

}  // namespace
}  // namespace quillark::test
