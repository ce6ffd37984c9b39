#pragma once
// Start-up of the native core, without the window: the data folder, the database, the shared
// objects and the worker pool (steps 3 to 8), the context thread (step 9), and `run`, which
// puts them in order around the shell's own steps.
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "app/app_state.hpp"
#include "common/result.hpp"
#include "platform/folders/data_folder.hpp"
#include "runtime/runtime.hpp"

namespace quillark {

class SecretBox;

// Everything the commands need, alive until the process ends.
struct AppCore {
    AppCore() = default;
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;
    // The workers stop first, so no task runs while the state goes. The shared objects go next,
    // and with them the tasks parked in their queues, while the io_context those tasks belong to
    // still exists; the io_context and the tasks left in it go last.
    ~AppCore() {
        if (runtime) runtime->stop();
    }

    std::unique_ptr<runtime::Runtime> runtime;
    AppState state;
};

// Steps 3 to 8: chooses and creates the data folder, opens prompts.db, creates SharedDatabase
// and SharedServerState (no sender, port 30017, not running) and the worker pool. The error is
// the exact text to print before exiting with status 101: "failed to create data directory: …"
// or "failed to initialize database: \"…\"".
Result<std::unique_ptr<AppCore>> start_core(
    const DataFolderLookups& lookups = system_data_folder_lookups());

// The same with a known data folder (the test bridge). Secrets are sealed with the user's own
// key file, or with `secrets` when one is given.
Result<std::unique_ptr<AppCore>> start_core_in(const std::filesystem::path& data_folder,
                                               std::shared_ptr<const SecretBox> secrets = nullptr);

// Runs `body` on a new thread with an 8 MiB stack and waits for it. Fails with "unable to
// create thread with 8MiB stack: …" when the thread cannot start, and with a fixed text when
// `body` ends by an exception.
Result<void> run_on_big_stack_thread(const std::function<void()>& body);

// Step 9: builds the application context on the context thread and hands it back by value.
template <class Generate>
auto run_on_context_thread(Generate generate) -> Result<std::invoke_result_t<Generate&>> {
    std::optional<std::invoke_result_t<Generate&>> context;
    Result<void> ran = run_on_big_stack_thread([&] { context.emplace(generate()); });
    if (!ran) return make_error(ran.error());
    return std::move(*context);
}

// The shell's side of start-up, given to `run`.
struct ShellSteps {
    // Steps 1 and 2: the application builder and the URL-opener plug-in, before the data folder.
    std::function<void()> prepare;
    // Steps 8 to 10: installs invoke_handler over core.state, builds the context (with
    // run_on_context_thread) and runs the window loop until the window closes. An error ends
    // the process with status 101 after its text.
    std::function<Result<void>(AppCore& core)> run_window;
};

// The whole start-up in order. Returns the process exit status: 0 when the window loop ended,
// 101 after writing the failure's text and a line break on `errors`.
int run(const ShellSteps& shell, const DataFolderLookups& lookups, std::ostream& errors);
int run(const ShellSteps& shell);

}  // namespace quillark
