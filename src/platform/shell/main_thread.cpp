/*
 * Both functions hand a callable to GLib's default main context: the first through
 * g_main_context_invoke_full, the second through an idle source. Each boxes the callable on the
 * heap, and GLib deletes the box through the destroy callback.
 */
#include "platform/shell/main_thread.hpp"

#include <glib.h>

#include <memory>

namespace quillark {

void run_on_main_thread(std::function<void()> work) {
    auto* task = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // G_SOURCE_REMOVE makes each task run once.
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void queue_for_main_loop(std::function<void()> work) {
    auto* task = new std::function<void()>(std::move(work));
    // An idle source always defers the work to a later loop iteration.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace quillark
