#pragma once
// Start-up of the native core, without the window: the data folder, the secret box, the
// database, the shared objects and the worker pool, the context thread, and `run`, which puts
// them in order around the shell's own steps.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/app_state.hpp"
#include "app/later_notices.hpp"
#include "app/store_check.hpp"
#include "common/result.hpp"
#include "platform/folders/user_folders.hpp"
#include "platform/secrets/secret_box.hpp"
#include "runtime/runtime.hpp"

namespace quillark {

// Everything the commands need, alive until the process ends.
struct AppCore {
    AppCore() = default;
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;
    // The workers stop first, so no task runs while the state goes. The state goes next: the
    // transfer pool aborts its running transfers and joins its threads, then the shared objects
    // go, and with them the tasks parked in their queues, while the io_context those tasks
    // belong to still exists; the io_context and the tasks left in it go last.
    ~AppCore() {
        if (runtime) runtime->stop();
    }

    std::unique_ptr<runtime::Runtime> runtime;
    AppState state;
    // What the user must hear of at start-up (stored keys that cannot be opened, key_check.hpp):
    // said once on standard error and once in the window.
    std::optional<std::string> notice;
    // What start-up has to say once it has gone on (a file the check of the whole file found
    // damaged, store_check.hpp): said once on standard error and once in the window as well.
    std::shared_ptr<LaterNotices> later_notices = std::make_shared<LaterNotices>();
    // Declared last, so that its thread has stopped before anything it answers to goes.
    std::unique_ptr<StoreCheck> store_check;
};

// Opens the store over the data folder and the key file the lookups name: chooses and creates the
// data folder, creates the secret box over the user's key file, opens prompts.db, creates
// SharedDatabase and SharedServerState (no sender, the default port, not running), the transfer
// pool and the worker pool, then checks the stored keys (key_check.hpp) and starts the check of
// the whole file (store_check.hpp), unless the open already checked it. The error is the exact
// text to print before exiting with status 101: "failed to create data directory: …" or
// "failed to initialize database: \"…\"".
Result<std::unique_ptr<AppCore>> start_core(const FolderLookups& lookups);

// The same with a known data folder and secret box (the test bridge, the tests).
Result<std::unique_ptr<AppCore>> start_core_in(const std::filesystem::path& data_folder,
                                               std::shared_ptr<const SecretBox> secrets);

// Runs `body` on a new thread with an 8 MiB stack and waits for it. Fails with "unable to
// create thread with 8MiB stack: …" when the thread cannot start, and with a fixed text when
// `body` ends by an exception.
Result<void> run_on_big_stack_thread(const std::function<void()>& body);

// Builds the application context on the context thread and hands it back by value.
template <class Generate>
auto run_on_context_thread(Generate generate) -> Result<std::invoke_result_t<Generate&>> {
    std::optional<std::invoke_result_t<Generate&>> context;
    Result<void> ran = run_on_big_stack_thread([&] { context.emplace(generate()); });
    if (!ran) return make_error(ran.error());
    return std::move(*context);
}

// The shell's side of start-up, given to `run`.
struct ShellSteps {
    // Prepare the shell: the application builder and the URL-opener plug-in, before the data
    // folder is looked for.
    std::function<void()> prepare;
    // Run the window: installs invoke_handler over core.state, builds the context (with
    // run_on_context_thread) and runs the window loop until the window closes, showing
    // core.notice over the window when there is one, and each of core.later_notices when it
    // comes. An error ends the process with status 101 after its text.
    std::function<Result<void>(AppCore& core)> run_window;
};

// Where start-up's lines for standard error go (a failure's text, the notice), one line without
// its line break.
using FailureReport = std::function<void(std::string_view line)>;

// The whole start-up in order: prepare the shell, open the store (and report its notice, and its
// later notices when they come), run the window. Returns the process exit status: 0 when the window
// loop ended, 101 after reporting the failure's text.
int run(const ShellSteps& shell, const FolderLookups& lookups, const FailureReport& report);
// With the system's lookups, reporting on standard error.
int run(const ShellSteps& shell);

}  // namespace quillark
