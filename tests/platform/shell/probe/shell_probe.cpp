// Runs the real shell with the real context and the real native core (a data folder of its own),
// then drives the loaded page the way a person's clicks would reach it: bridge calls, the library
// screen, the context menu, a message box, links, the navigation lock, the CSP. Prints one
// "RESULT <name> <json>" line per check on standard output (and "DIALOG <text>" when a message box
// shows), then closes the window. The screenshot shows the library screen; the dialog screenshot,
// the message box. With --until-notice it runs no check: it reports start-up's notice boxes
// ("DIALOG <text>" each, or "NO NOTICE" when start-up had nothing to say), those that come after
// the page has loaded included, and closes the window once start-up has nothing more to say.
//   shell_probe --data-dir DIR [--screenshot FILE] [--dialog-screenshot FILE] [--until-notice]
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app-config/context.hpp"
#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "platform/shell/main_thread.hpp"
#include "platform/shell/shell.hpp"
#include "shell/url_opener.hpp"

namespace {

using namespace quillark;

void print_line(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Calls the bridge and reports how the promise settled, as the page's own code would see it.
constexpr const char* kCallHelper = R"JS(
  const call = async (cmd, args) => {
    try { return { ok: true, value: await window.__QUILLARK__.invoke(cmd, args) }; }
    catch (e) { return { ok: false, type: typeof e, isError: e instanceof Error, error: String(e) }; }
  };
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
)JS";

struct Check {
    std::string name;
    std::string body;
    bool screenshot_after = false;
    // The body returns a point of the page ({x, y, ...}); the probe right-clicks there and the
    // check's result is the context menu that follows.
    bool right_click_after = false;
};

std::vector<Check> checks() {
    return {
        {"page", R"JS(
          // The first render waits for the interface language from the bridge. The bound (60 s)
          // only ends a page that never renders, far beyond a busy machine's delay.
          const root = document.getElementById('root');
          for (let i = 0; i < 3000 && root && root.childElementCount === 0; ++i) await pause(20);
          return { title: document.title, url: location.href, charset: document.characterSet,
                   contentType: document.contentType, secure: window.isSecureContext,
                   rendered: root ? root.childElementCount : -1,
                   fontSize: getComputedStyle(document.documentElement).fontSize,
                   width: window.innerWidth, height: window.innerHeight,
                   clipboard: typeof (navigator.clipboard && navigator.clipboard.writeText),
                   invoke: typeof (window.__QUILLARK__ && window.__QUILLARK__.invoke) };)JS"},
        {"calls", R"JS(
          return {
            greet: await call('greet', { name: 'Ada' }),
            latest: await call('get_latest_prompts', {}),
            settings: await call('get_settings'),
            missingArg: await call('greet', {}),
            unknown: await call('no_such_command', {}),
            caseVariant: await call('Greet', { name: 'Ada' }),
            notGranted: await call('plugin:fs|read_file', { path: '/etc/passwd' }),
            reveal: await call('plugin:opener|reveal_item_in_dir', { path: '/' }),
            openUrl: await call('plugin:opener|open_url', { url: 'https://example.org/opened' }),
            openFile: await call('plugin:opener|open_url', { url: 'file:///etc/passwd' }),
            bytes: await call('greet', new Uint8Array([1, 2])),
            parallel: await Promise.all([call('get_settings', {}), call('get_categories', {}),
                                         call('get_prompts', {})]).then((r) => r.map((x) => x.ok)),
          };)JS"},
        {"library", R"JS(
          // A small library stored through the bridge, then the sidebar's refresh, as a user would.
          const seed = (name, fields) => call('create_prompt', { promptData: {
            name, content: '', category: 1, tags: [], variables: {}, default_values: {}, ...fields } });
          const first = await seed('Summarise an article', {
            content: 'Summarise the following article in {{length}} sentences.\n\n{{article}}',
            tags: ['writing', 'summary'], variables: { length: '3', article: '' } });
          await call('create_prompt_version', { promptData: {
            name: 'Summarise an article', origin: first.value, category: 1,
            content: 'Summarise the following article in {{length}} sentences for {audience}.\n\n{{article}}',
            tags: ['writing', 'summary', 'news', 'english', '总结'],
            variables: { length: '3', audience: 'executives', article: '' }, default_values: {} } });
          await seed('Product description', { content: 'Write a product description for {{product}}.',
            tags: ['marketing'], variables: { product: '' }, score: 8.5 });
          await seed('SQL from a question', { category: 2, content: 'Turn this question into SQL: {{question}}',
            tags: ['sql', 'data'], variables: { question: '' }, score: 7 });
          await seed('Image prompt', { category: 3, content: 'A watercolour of {{subject}} at dawn',
            tags: ['art'], variables: { subject: '' } });
          await seed('会议纪要', { content: '把以下会议记录整理成纪要：{{notes}}', tags: ['中文', 'writing'],
            variables: { notes: '' }, score: 9 });
          document.querySelector('button[title="Refresh"]').click();
          for (let i = 0; i < 200 && document.querySelectorAll('[data-testid=prompt-card]').length < 5; ++i)
            await pause(25);
          await pause(400);  // the search that follows a view load, and the paint
          return { cards: document.querySelectorAll('[data-testid=prompt-card]').length,
                   loading: document.body.innerText.includes('正在加载...') };)JS",
         true},
        {"menuOnTextField", R"JS(
          const field = document.querySelector('input[type=text]');  // the search box
          const r = field.getBoundingClientRect();
          return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };)JS",
         false, true},
        {"menuOnPage", R"JS(
          // The prompt list's own background, in its padding below the cards.
          const list = document.querySelector('[data-testid=prompt-list]');
          const r = list.getBoundingClientRect();
          const x = Math.round(r.left + 4), y = Math.round(r.bottom - 4);
          return { x, y, background: document.elementFromPoint(x, y) === list };)JS",
         false, true},
        {"alert", R"JS(
          const before = Date.now();
          alert('Login feature coming soon');
          return { returned: true, afterDismissal: Date.now() >= before };)JS"},
        {"frozen", R"JS(
          try { window.__QUILLARK__ = null; } catch (e) {}
          try { window.__QUILLARK__.invoke = null; } catch (e) {}
          return typeof window.__QUILLARK__.invoke;)JS"},
        {"navigation", R"JS(
          location.href = 'https://example.org/away';
          await pause(300);
          const a = document.createElement('a');
          a.href = 'https://example.org/clicked';
          document.body.appendChild(a);
          a.click();
          a.href = 'https://example.org/blank';
          a.target = '_blank';
          a.click();
          a.href = 'file:///etc/passwd';
          a.target = '';
          a.click();
          await pause(300);
          a.remove();
          const opened = window.open('https://example.org/popup');
          return { url: location.href, popup: opened === null };)JS"},
        {"csp", R"JS(
          let evalBlocked = false, fetchBlocked = false;
          try { eval('1'); } catch (e) { evalBlocked = true; }
          try { await fetch('quillark://localhost/index.html'); } catch (e) { fetchBlocked = true; }
          return { evalBlocked, fetchBlocked };)JS"},
    };
}

constexpr unsigned kLeftButton = 1;
constexpr unsigned kRightButton = 3;

// A real click through the display server (XTest), as a person's pointer would make it.
bool click_at(std::optional<std::pair<int, int>> where, unsigned button) {
    Display* display = where ? XOpenDisplay(nullptr) : nullptr;
    if (!display) {
        print_line("CLICK FAILED");
        return false;
    }
    XTestFakeMotionEvent(display, -1, where->first, where->second, CurrentTime);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XFlush(display);
    XCloseDisplay(display);
    return true;
}

struct Probe {
    std::vector<Check> pending;
    std::size_t next = 0;
    std::string screenshot;
    std::string dialog_screenshot;
    ShellPage* page = nullptr;
    std::string awaited_menu{};  // the check whose right-click has not brought its menu yet
};

void run_next(std::shared_ptr<Probe> probe, ShellPage& page);

// Right-clicks the page at the point the check's script returned; the context-menu hook reports.
void right_click(std::shared_ptr<Probe> probe, ShellPage& page, const std::string& name,
                 const std::string& point_json) {
    auto point = nlohmann::json::parse(point_json, nullptr, false);
    print_line("RESULT " + name + "Point " + point_json);
    std::optional<std::pair<int, int>> where;
    if (point.is_object() && point["x"].is_number() && point["y"].is_number()) {
        where = page.point_on_screen(point["x"].get<int>(), point["y"].get<int>());
    }
    probe->awaited_menu = name;
    if (!click_at(where, kRightButton)) {
        probe->awaited_menu.clear();
        run_next(probe, page);
    }
}

void run_next(std::shared_ptr<Probe> probe, ShellPage& page) {
    if (probe->next == probe->pending.size()) {
        page.close();
        return;
    }
    const Check& check = probe->pending[probe->next++];
    // Everything the page printed before the deliberate violations must be free of them.
    // The page's console lines arrive on standard error: mark both streams.
    if (check.name == "navigation") {
        print_line("MARK deliberate-violations");
        std::fputs("MARK deliberate-violations\n", stderr);
        std::fflush(stderr);
    }
    page.run_script(
        kCallHelper + check.body, [probe, &page, name = check.name, shoot = check.screenshot_after,
                                   menu = check.right_click_after](Result<std::string> r) {
            if (menu && r) return right_click(probe, page, name, *r);
            print_line("RESULT " + name + " " +
                       (r ? *r : "{\"scriptError\":\"" + r.error() + "\"}"));
            if (shoot && !probe->screenshot.empty()) {
                auto saved = page.save_screenshot(probe->screenshot);
                print_line(std::string("RESULT screenshot ") + (saved ? "true" : "false"));
            }
            run_next(probe, page);
        });
}

// Reports a message box that came up, and keeps a picture of it when one was asked for.
void report_dialog(ShellDialog& dialog, const std::string& screenshot) {
    print_line("DIALOG " + dialog.title + ": " + dialog.message);
    if (screenshot.empty()) return;
    auto saved = dialog.save_screenshot(screenshot);
    print_line(std::string("RESULT dialogScreenshot ") + (saved ? "true" : "false"));
}

// Closes the window once the page has loaded, start-up has nothing more to say (its check of the
// whole file has answered) and each of its notices is shown as a box: whichever comes last closes
// it, and the boxes go with their window. Everything here runs on the main thread.
void wait_for_notices(ShellBuilder& builder, AppCore& core, const std::string& dialog_screenshot) {
    struct Waiting {
        ShellPage* page = nullptr;
        int expected = 0;  // boxes asked for
        int shown = 0;
        bool settled = false;
        void close_when_done() {
            if (!page || !settled || shown < expected) return;
            if (expected == 0) print_line("NO NOTICE");
            page->close();
        }
    };
    auto waiting = std::make_shared<Waiting>();
    waiting->expected = builder.notice.empty() ? 0 : 1;
    builder.hooks.on_page_loaded = [waiting](ShellPage& page) {
        waiting->page = &page;
        waiting->close_when_done();
    };
    builder.hooks.on_dialog_shown = [waiting, dialog_screenshot](ShellDialog& dialog) {
        report_dialog(dialog, dialog_screenshot);
        ++waiting->shown;
        waiting->close_when_done();
    };
    builder.later_notices = [waiting, &core](std::function<void(std::string)> show) {
        core.later_notices->listen(
            [waiting, show](const std::string& text) {
                queue_for_main_loop([waiting] { ++waiting->expected; });
                show(text);
            },
            [waiting] {
                queue_for_main_loop([waiting] {
                    waiting->settled = true;
                    waiting->close_when_done();
                });
            });
    };
}

}  // namespace

int main(int argc, char** argv) {
    std::string data_dir, screenshot, dialog_screenshot;
    bool until_notice = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--data-dir" && i + 1 < argc) data_dir = argv[++i];
        if (arg == "--screenshot" && i + 1 < argc) screenshot = argv[++i];
        if (arg == "--dialog-screenshot" && i + 1 < argc) dialog_screenshot = argv[++i];
        if (arg == "--until-notice") until_notice = true;
    }
    if (data_dir.empty()) {
        std::fprintf(stderr, "usage: shell_probe --data-dir DIR [--screenshot FILE]\n");
        return 2;
    }

    ShellBuilder builder;
    builder.plugins.push_back(make_url_opener_plugin(
        {.open_clicked_links = true, .launcher = [](const std::string& url) -> Result<void> {
             print_line("OPENED " + url);  // never a real browser from a test
             return {};
         }}));
    // Secrets are sealed with a key inside the test's data folder, never the user's own.
    auto core = start_core_in(data_dir, std::make_shared<const SecretBox>(
                                            std::filesystem::path(data_dir) / "secret.key"));
    if (!core) {
        std::fprintf(stderr, "%s\n", core.error().c_str());
        return 101;
    }
    builder.command_handler = [&state = (*core)->state](std::string name, Payload payload,
                                                        Reply reply) {
        return invoke_handler(state, std::move(name), std::move(payload), std::move(reply));
    };
    builder.notice = (*core)->notice.value_or("");
    builder.hooks.console_to_stdout = true;
    if (until_notice) {
        wait_for_notices(builder, **core, dialog_screenshot);
    } else {
        auto probe = std::make_shared<Probe>(Probe{checks(), 0, screenshot, dialog_screenshot});
        builder.hooks.on_page_loaded = [probe](ShellPage& page) {
            probe->page = &page;
            run_next(probe, page);
        };
        // A context menu after the probe's right-click: report what it offers, close it, go on.
        builder.hooks.on_context_menu = [probe](ShellContextMenu& menu) {
            if (probe->awaited_menu.empty()) return;
            print_line("RESULT " + probe->awaited_menu + " " +
                       nlohmann::json({{"entries", menu.entries}}).dump());
            probe->awaited_menu.clear();
            menu.close();
            run_next(probe, *probe->page);
        };
        // A message box: report it, keep a picture of it, then dismiss it with a click on OK.
        builder.hooks.on_dialog_shown = [probe](ShellDialog& dialog) {
            report_dialog(dialog, probe->dialog_screenshot);
            if (click_at(dialog.ok_button_on_screen(), kLeftButton)) print_line("CLICKED OK");
        };
    }

    auto context = run_on_context_thread(context_thread_main);
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        return 101;
    }
    auto ran = run_shell(std::move(builder), *context);
    if (!ran) {
        std::fprintf(stderr, "failed to run the application: %s\n", ran.error().c_str());
        return 101;
    }
    return 0;
}
