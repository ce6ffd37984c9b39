// The real window under Xvfb: the program starts and shows its window, the page from the
// embedded table loads, and the bridge, the grants, the navigation lock (context menu included)
// and the CSP hold inside a real WebKitGTK view. A screenshot is kept under test-artifacts/shell/.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>

#include "database/database.hpp"
#include "platform/secrets/secret_box.hpp"
#include "process.hpp"
#include "support/damaged_library.hpp"
#include "support/file_snapshot.hpp"
#include "support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quillark::test::run_process;
using quillark::test::TempFolder;
using ::testing::AnyOf;
using ::testing::Each;
using ::testing::IsSupersetOf;
using ::testing::Not;

// Only ends a child that hangs: above the display's and the window's own waits (60 s and 120 s,
// see with-xvfb.sh and show-window.sh), below the test's own limit (300 s).
constexpr int kProcessBound = 240;

// Variables that would point the child at this machine's own session, data or display; and one
// language, so the window's own texts (its context menu's) read the same on every machine.
quillark::test::EnvChanges isolated_env(const fs::path& home) {
    return {{"HOME", home.string()},
            {"LC_ALL", "C.UTF-8"},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_RUNTIME_DIR", std::nullopt},
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt}};
}

struct ProbeRun {
    quillark::test::ProcessResult process;
    std::map<std::string, json> results;
    std::string before_violations;  // console lines before the probes that provoke violations
    std::string after_violations;
    std::vector<std::string> opened;
    std::vector<std::string> lines;  // every line of standard output, in order
};

ProbeRun run_probe(const fs::path& home, const fs::path& screenshot,
                   const fs::path& dialog_screenshot) {
    ProbeRun run;
    run.process = run_process(
        {WITH_XVFB, SHELL_PROBE, "--data-dir", (home / "data" / "quillark").string(),
         "--screenshot", screenshot.string(), "--dialog-screenshot", dialog_screenshot.string()},
        isolated_env(home), kProcessBound);
    // The page's console lines come on standard error (WebKit writes them there).
    std::istringstream console(run.process.err);
    bool marked = false;
    for (std::string line; std::getline(console, line);) {
        if (line == "MARK deliberate-violations") marked = true;
        if (!line.starts_with("CONSOLE")) continue;
        (marked ? run.after_violations : run.before_violations) += line + "\n";
    }
    std::istringstream lines(run.process.out);
    for (std::string line; std::getline(lines, line);) {
        run.lines.push_back(line);
        if (line.starts_with("OPENED ")) run.opened.push_back(line.substr(7));
        if (!line.starts_with("RESULT ")) continue;
        auto space = line.find(' ', 7);
        run.results[line.substr(7, space - 7)] =
            json::parse(line.substr(space + 1), nullptr, false);
    }
    return run;
}

class RealWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        home_ = new TempFolder();
        screenshot_ = home_->path() / "window.png";
        dialog_screenshot_ = home_->path() / "alert.png";
        run_ = new ProbeRun(run_probe(home_->path(), screenshot_, dialog_screenshot_));
    }
    static void TearDownTestSuite() {
        delete run_;
        delete home_;
    }
    const json& result(const std::string& name) {
        static const json missing;
        auto it = run_->results.find(name);
        if (it == run_->results.end()) {
            ADD_FAILURE() << "no result " << name << "\nstdout:\n"
                          << run_->process.out << "\nstderr:\n"
                          << run_->process.err;
            return missing;
        }
        return it->second;
    }

    static TempFolder* home_;
    static ProbeRun* run_;
    static fs::path screenshot_;
    static fs::path dialog_screenshot_;

    // Where a line stands in the probe's output; the end when it is missing.
    static std::ptrdiff_t position(const std::string& line) {
        auto it = std::find(run_->lines.begin(), run_->lines.end(), line);
        return it - run_->lines.begin();
    }
};
TempFolder* RealWindow::home_ = nullptr;
ProbeRun* RealWindow::run_ = nullptr;
fs::path RealWindow::screenshot_;
fs::path RealWindow::dialog_screenshot_;

TEST_F(RealWindow, ThePageFromTheEmbeddedTableLoads) {
    EXPECT_EQ(run_->process.exit_code, 0) << run_->process.err;
    const json& page = result("page");
    EXPECT_EQ(page["url"], "quillark://localhost/index.html");
    EXPECT_EQ(page["charset"], "UTF-8");
    EXPECT_EQ(page["contentType"], "text/html");
    EXPECT_EQ(page["secure"], true);
    EXPECT_EQ(page["invoke"], "function");
    EXPECT_EQ(page["clipboard"], "function");  // only in a secure context
    // The module script ran (so it passed the MIME check) and the style sheet applies.
    EXPECT_GT(page["rendered"].get<int>(), 0);
    EXPECT_EQ(page["fontSize"], "14px");
    EXPECT_EQ(page["width"], 1200);
    EXPECT_EQ(page["height"], 800);
}

TEST_F(RealWindow, BridgeRoundTripsResolve) {
    const json& calls = result("calls");
    EXPECT_EQ(calls["greet"], json({{"ok", true}, {"value", "Hello, Ada! Welcome to Quillark!"}}));
    EXPECT_EQ(calls["latest"]["ok"], true);
    EXPECT_TRUE(calls["latest"]["value"].is_array());
    // A fresh database has its seeded settings; the reply came back from a worker thread.
    EXPECT_EQ(calls["settings"]["ok"], true);
    EXPECT_FALSE(calls["settings"]["value"].empty());
    EXPECT_EQ(calls["parallel"], json({true, true, true}));
}

TEST_F(RealWindow, RejectionsArriveAsPlainStrings) {
    const json& calls = result("calls");
    auto rejected = [](const std::string& text) {
        return json({{"ok", false}, {"type", "string"}, {"isError", false}, {"error", text}});
    };
    EXPECT_EQ(
        calls["missingArg"],
        rejected(
            "invalid args `name` for command `greet`: command greet missing required key name"));
    EXPECT_EQ(calls["unknown"], rejected("Command no_such_command not found"));
    EXPECT_EQ(calls["caseVariant"], rejected("Command Greet not found"));
    EXPECT_EQ(calls["notGranted"], rejected("Command plugin:fs|read_file not allowed by ACL"));
    EXPECT_EQ(calls["reveal"],
              rejected("Command plugin:opener|reveal_item_in_dir not allowed by ACL"));
    EXPECT_EQ(calls["openFile"], rejected("Not allowed to open url file:///etc/passwd"));
    EXPECT_EQ(
        calls["bytes"],
        rejected("invalid args `name` for command `greet`: command greet expected a value for "
                 "key name but the IPC call used a bytes payload"));
    EXPECT_EQ(result("frozen"), "function");
}

TEST_F(RealWindow, LinksOpenOutsideWhileTheViewStaysOnItsOrigin) {
    EXPECT_EQ(result("calls")["openUrl"], json({{"ok", true}, {"value", nullptr}}));
    const json& nav = result("navigation");
    EXPECT_EQ(nav["url"], "quillark://localhost/index.html");  // never left its own origin
    EXPECT_EQ(nav["popup"], true);                             // no second window
    // Only what the command and the user's clicks asked for, within the opener's scope: not the
    // script's own redirect, not the file link, not the pop-up.
    EXPECT_EQ(run_->opened,
              (std::vector<std::string>{"https://example.org/opened", "https://example.org/clicked",
                                        "https://example.org/blank"}));
}

TEST_F(RealWindow, ContentSecurityPolicyHolds) {
    EXPECT_EQ(result("csp"), json({{"evalBlocked", true}, {"fetchBlocked", true}}));
    // No console error at all while the page loads and uses the bridge: a CSP violation is one.
    std::regex error("ERROR|Content Security Policy|Refused to", std::regex::icase);
    EXPECT_FALSE(std::regex_search(run_->before_violations, error)) << run_->before_violations;
    // ... and the console is really captured: the deliberate ones show.
    EXPECT_NE(run_->after_violations.find("connect-src"), std::string::npos) << run_->process.err;
}

TEST_F(RealWindow, TheContextMenuKeepsEditingAndDropsNavigation) {
    // Real right-clicks: on the search box, the editing entries stay and no entry moves the page.
    const json& field = result("menuOnTextField");
    std::vector<std::string> entries;
    if (field.is_object() && field.contains("entries")) {
        entries = field["entries"].get<std::vector<std::string>>();
    }
    EXPECT_THAT(entries, IsSupersetOf({"Cut", "Copy", "Paste", "Select All"})) << field;
    EXPECT_THAT(entries, Each(Not(AnyOf("Back", "Forward", "Stop", "Reload"))));
    // On the page's background the menu held only Back, Forward, Stop and Reload: none opens.
    EXPECT_EQ(result("menuOnPagePoint")["background"], true);
    EXPECT_EQ(result("menuOnPage"), json({{"entries", json::array()}}));
}

// Every test case runs its own window in parallel: publish by rename, never half-written.
void keep_artifact(const fs::path& file, const std::string& name) {
    fs::path kept = fs::path(SHELL_ARTIFACTS) / name;
    fs::create_directories(kept.parent_path());
    fs::path partial = kept;
    partial += "." + std::to_string(getpid());
    fs::copy_file(file, partial, fs::copy_options::overwrite_existing);
    fs::rename(partial, kept);
}

TEST_F(RealWindow, TheLibraryScreenShowsStoredPrompts) {
    // Prompts stored through the bridge appear as cards after the sidebar's refresh.
    EXPECT_EQ(result("library"), json({{"cards", 5}, {"loading", false}}));
    EXPECT_EQ(result("screenshot"), true);
    ASSERT_TRUE(fs::exists(screenshot_));
    EXPECT_GT(fs::file_size(screenshot_), 1000u);
    keep_artifact(screenshot_, "window.png");
}

TEST_F(RealWindow, AlertShowsAMessageBoxAndReturnsOnceItIsDismissed) {
    // The box is a native one titled like the window (not with the page's address), shown
    // while alert() waits; alert() returns only after a real click on its OK button.
    auto shown = position("DIALOG quillark: Login feature coming soon");
    auto clicked = position("CLICKED OK");
    auto returned =
        std::find_if(run_->lines.begin(), run_->lines.end(),
                     [](const std::string& l) { return l.starts_with("RESULT alert "); }) -
        run_->lines.begin();
    ASSERT_LT(shown, static_cast<std::ptrdiff_t>(run_->lines.size())) << run_->process.out;
    EXPECT_LT(shown, clicked);
    EXPECT_LT(clicked, returned);
    EXPECT_EQ(result("alert"), json({{"returned", true}, {"afterDismissal", true}}));
    EXPECT_EQ(result("dialogScreenshot"), true);
    ASSERT_TRUE(fs::exists(dialog_screenshot_));
    keep_artifact(dialog_screenshot_, "alert.png");
}

// The probe until start-up's notice boxes have shown over the window, a picture kept of them.
quillark::test::ProcessResult run_until_notice(const fs::path& home, const fs::path& data,
                                               const fs::path& picture) {
    return run_process({WITH_XVFB, SHELL_PROBE, "--data-dir", data.string(), "--until-notice",
                        "--dialog-screenshot", picture.string()},
                       isolated_env(home), kProcessBound);
}

// The box that says one stored key's key file is missing, as the probe reports it.
std::string key_file_notice(const fs::path& key_file) {
    return "DIALOG quillark: 1 stored API key cannot be opened: the secret key file " +
           key_file.string() + " is missing.";
}

// Seals the evaluator's key into `file`, then deletes the key file that sealed it.
void store_a_key_then_lose_its_key_file(const fs::path& file, const fs::path& key_file) {
    {
        auto store =
            quillark::Database::open(file, std::make_shared<const quillark::SecretBox>(key_file));
        ASSERT_TRUE(store.ok()) << store.error();
        ASSERT_TRUE(store->update_setting("evaluator_api_key", "sk-eval-needle").ok());
    }
    fs::remove(key_file);
}

// A stored key whose key file is gone: start-up says so in a warning box over the window, titled
// like it, and makes no key file.
TEST(RealWindowNotice, AKeyFileThatIsGoneIsSaidOverTheWindow) {
    TempFolder home;
    const fs::path data = home.path() / "data" / "quillark";
    const fs::path key_file = data / "secret.key";
    fs::create_directories(data);
    ASSERT_NO_FATAL_FAILURE(store_a_key_then_lose_its_key_file(data / "prompts.db", key_file));
    const fs::path picture = home.path() / "notice.png";
    auto r = run_until_notice(home.path(), data, picture);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(key_file_notice(key_file) + " Put the original key file back"),
              std::string::npos)
        << r.out << r.err;
    EXPECT_NE(r.out.find("RESULT dialogScreenshot true"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(key_file));
    if (fs::exists(picture)) keep_artifact(picture, "notice.png");
}

// A damaged library whose key file is gone as well: the key notice shows as the window opens, and
// the damage once the check of the whole file has answered, each in a box of its own; the file
// is left byte for byte.
TEST(RealWindowNotice, ADamagedFileIsSaidOverTheWindowBesideTheKeyNotice) {
    TempFolder home;
    const fs::path data = home.path() / "data" / "quillark";
    const fs::path key_file = data / "secret.key";
    fs::create_directories(data);
    quillark::test::LibraryBytes library = quillark::test::make_library(300);
    ASSERT_GT(library.prompt_pages.size(), 4u);
    std::ofstream(data / "prompts.db", std::ios::binary) << library.bytes;
    ASSERT_NO_FATAL_FAILURE(store_a_key_then_lose_its_key_file(data / "prompts.db", key_file));
    library.bytes = quillark::test::file_bytes(data / "prompts.db");
    library.write_with_zeroed_page(data / "prompts.db",
                                   library.prompt_pages[library.prompt_pages.size() / 2]);
    const auto before = quillark::test::snapshot(data);

    const fs::path picture = home.path() / "damaged.png";
    auto r = run_until_notice(home.path(), data, picture);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(key_file_notice(key_file)), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("DIALOG quillark: The database file " + (data / "prompts.db").string() +
                         " is damaged: nothing more is written to it, and Quillark reads from it "
                         "what it still can, so changes made now are not saved.\n"),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(r.out.find("NO NOTICE"), std::string::npos);
    EXPECT_EQ(quillark::test::snapshot(data), before);
    if (fs::exists(picture)) keep_artifact(picture, "damaged-notice.png");
}

// Typing into the editor as a person does: keys and clicks through the display server, Save
// clicked the moment the last key is sent. The window's engine hands the page keys and clicks
// through separate queues and costs tens of milliseconds a key in a prompt of 50,000 characters,
// so at 24 keys a second the click reaches the page while most keys still wait; every one of
// them must still be stored.
struct EditorRun {
    quillark::test::ProcessResult process;
    std::map<std::string, json> results;
};

EditorRun run_editor_probe(const std::vector<std::string>& options) {
    TempFolder home;
    std::vector<std::string> argv = {WITH_XVFB,
                                     EDITOR_PROBE,
                                     "--data-dir",
                                     (home.path() / "data" / "quillark").string(),
                                     "--screenshot",
                                     (home.path() / "editor.png").string(),
                                     "--failure-screenshot",
                                     (home.path() / "failed.png").string()};
    argv.insert(argv.end(), options.begin(), options.end());
    EditorRun run;
    run.process = run_process(argv, isolated_env(home.path()), kProcessBound);
    std::istringstream lines(run.process.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("RESULT ")) continue;
        auto space = line.find(' ', 7);
        run.results[line.substr(7, space - 7)] =
            json::parse(line.substr(space + 1), nullptr, false);
    }
    for (const char* picture : {"editor.png", "failed.png"}) {
        if (fs::exists(home.path() / picture)) {
            keep_artifact(home.path() / picture, std::string("editor-probe-") + picture);
        }
    }
    return run;
}

struct TypingCase {
    std::string name;
    std::vector<std::string> options;
    int versions;  // the family's rows after Save
};

void PrintTo(const TypingCase& c, std::ostream* os) {
    *os << c.name;
}

class RealWindowTyping : public ::testing::TestWithParam<TypingCase> {};

TEST_P(RealWindowTyping, EveryKeyTypedBeforeSaveIsStored) {
    auto run = run_editor_probe(GetParam().options);
    const json& typing = run.results["typing"];
    ASSERT_TRUE(typing.is_object()) << run.process.out << run.process.err;
    // 100: the prompt with all 100 keys in place, nothing else changed.
    EXPECT_EQ(typing["stored"], 100) << typing.dump();
    EXPECT_EQ(typing["versions"], GetParam().versions);
}

INSTANTIATE_TEST_SUITE_P(
    Saves, RealWindowTyping,
    ::testing::Values(
        TypingCase{"InPlace", {"--chars", "50000", "--keys", "100", "--rate", "24"}, 1},
        TypingCase{"AsANewVersion",
                   {"--chars", "50000", "--keys", "100", "--rate", "24", "--new-version"},
                   2}),
    [](const auto& info) { return info.param.name; });

// Save and Delete stand in the same place of the header in the two modes: after Save, Enter must
// not open the delete dialog.
TEST(RealWindowFocus, AfterSaveTheFocusIsOnNoButtonThatDeletes) {
    auto run =
        run_editor_probe({"--chars", "200", "--keys", "5", "--rate", "10", "--enter-after-save"});
    const json& typing = run.results["typing"];
    const json& enter = run.results["enter"];
    ASSERT_TRUE(enter.is_object()) << run.process.out << run.process.err;
    EXPECT_EQ(typing["stored"], 5);
    EXPECT_NE(typing["focusedAfterSave"], "Delete");
    EXPECT_EQ(enter["dialog"], false) << enter.dump();
}

// The real executable: its window appears with the entry's title and size.
TEST(RealProgram, StartsAndShowsItsWindow) {
    TempFolder home;
    auto r = run_process({WITH_XVFB, SHOW_WINDOW, QUILLARK_EXE}, isolated_env(home.path()),
                         kProcessBound);
    EXPECT_NE(r.out.find("WINDOW 1200x800"), std::string::npos) << r.out << r.err;
    // The raw 32x32 icon reaches the window manager.
    EXPECT_NE(r.out.find("ICON _NET_WM_ICON(CARDINAL) 32x32"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(home.path() / "data" / "quillark" / "prompts.db")) << r.err;
}

TEST(RealProgram, NoDisplayEndsWithStatus101) {
    TempFolder home;
    auto env = isolated_env(home.path());
    env.push_back({"DISPLAY", std::nullopt});
    auto r = run_process({QUILLARK_EXE}, env, kProcessBound);
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_NE(r.err.find("failed to run the application: cannot open a display"), std::string::npos)
        << r.err;
}

}  // namespace
