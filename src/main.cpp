// The process entry and the program's composition root. Start-up runs on the main thread in a
// fixed order: prepare the shell (builder and URL opener), open the store (data folder, secret
// box, database, shared state, worker and transfer pools, the check of the stored keys, the check
// of the whole file started on its own thread), then run the window (command handler, the context
// on its own thread, the window loop until the window closes, with the store's notices over it
// when there are any, also those that come once it is open).
#include <utility>

#include "app-config/context.hpp"
#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "common/malloc_tuning.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/system_uri_launcher.hpp"
#include "shell/url_opener.hpp"

namespace quillark {

namespace {

int launch() {
    ShellBuilder builder;
    ShellSteps steps;
    // Prepare the shell, before the data folder is looked for.
    steps.prepare = [&builder] {
        builder = ShellBuilder{};
        builder.plugins.push_back(make_url_opener_plugin(
            {.open_clicked_links = true, .launcher = launch_with_system_handler}));
    };
    // Run the window, once the store and the shared state exist.
    steps.run_window = [&builder](AppCore& core) -> Result<void> {
        builder.command_handler = [&state = core.state](std::string name, Payload payload,
                                                        Reply reply) {
            return invoke_handler(state, std::move(name), std::move(payload), std::move(reply));
        };
        builder.notice = core.notice.value_or("");
        builder.later_notices = [&core](std::function<void(std::string)> show) {
            core.later_notices->listen(
                [show = std::move(show)](const std::string& text) { show(text); });
        };
        auto context = run_on_context_thread(context_thread_main);
        if (!context) return make_error(context.error());
        auto ran = run_shell(std::move(builder), *context);
        if (!ran) return make_error("failed to run the application: " + ran.error());
        return {};
    };
    return run(steps);
}

}  // namespace

}  // namespace quillark

int main() {
    quillark::keep_freed_memory_for_reuse();
    return quillark::launch();
}
