#pragma once
// The desktop shell: one window per window entry with a web view on the embedded front-end, the
// command bridge, the plug-ins and the window event loop. The rest of the program sees only this
// header; GTK and WebKitGTK stay inside src/platform/shell/.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "shell/app_context.hpp"
#include "shell/command_router.hpp"
#include "shell/plugin.hpp"

namespace quillark {

// A handle on the loaded page for automation (the window tests and the benchmark). Valid until
// the window closes; every function is called on the main thread.
struct ShellPage {
    // Runs `function_body` as the body of an async function in the page; `done` receives its
    // resolved value as JSON text, or the error text.
    std::function<void(std::string function_body, std::function<void(Result<std::string>)> done)>
        run_script;
    std::function<Result<void>(const std::string& png_path)> save_screenshot;
    // A point of the page, in CSS pixels from the view's top left, in screen pixels: where a
    // click through the display server lands on it. Nothing when the view is not on screen.
    std::function<std::optional<std::pair<int, int>>(int x, int y)> point_on_screen;
    std::function<void()> close;
};

// A message box the page opened (alert), while it is shown; for automation, like ShellPage.
struct ShellDialog {
    std::string title;
    std::string message;
    // The screen area of the page's window with the box over it.
    std::function<Result<void>(const std::string& png_path)> save_screenshot;
    // The centre of its OK button in screen pixels, for a click through the display server.
    std::function<std::optional<std::pair<int, int>>()> ok_button_on_screen;
};

// The page's context menu once the shell has taken its navigation entries out; for automation,
// like ShellPage.
struct ShellContextMenu {
    // The labels of its entries as drawn, top to bottom (separators left out); empty when nothing
    // was left to show, and then no menu opened.
    std::vector<std::string> entries;
    std::function<void()> close;  // takes it off the screen
};

struct ShellHooks {
    std::function<void(ShellPage&)> on_page_loaded;     // after the first load of the start page
    std::function<void(ShellDialog&)> on_dialog_shown;  // once a message box is on screen
    // Once a context menu is on screen, or has been found to have nothing to show.
    std::function<void(ShellContextMenu&)> on_context_menu;
    bool console_to_stdout = false;  // the page's console lines on stdout
};

// What start-up gathers before the shell runs: plug-ins, the command handler, hooks.
struct ShellBuilder {
    std::vector<Plugin> plugins;
    CommandHandler command_handler;
    ShellHooks hooks;
    // Shown once, as a warning box over the first window when it opens (start-up's notice).
    std::string notice;
    // For start-up's notices that come while the window may be up: called once on the main
    // thread, once the window is open, with a function that shows a text as the same warning box
    // over it. That function may be called from any thread, as often as there are notices; a
    // text that comes once the last window has closed is not shown.
    std::function<void(std::function<void(std::string text)> show)> later_notices;
};

// Opens the window entries marked `create`, serves the context's assets under
// quillark://localhost/ and runs the event loop on the calling (main) thread until the last
// window closes. Fails without a window when no display can be opened.
Result<void> run_shell(ShellBuilder builder, const AppContext& context);

}  // namespace quillark
