// Types into the prompt editor of the real window the way a person does: every click and key goes
// through the display server (XTest), paced like a typist, and Save is clicked the moment the
// last key is sent. Then it reads back what was stored. The window tests check that every key
// reached the stored prompt; the typing benchmark times each key from its sending until the
// page has drawn it.
//
// A prompt of --chars characters is stored, opened and edited (the card and Edit clicked); the
// pointer puts the caret at the end of the content's first line, and --down moves it that many
// lines further down (to the line's end) with the arrow keys; --keys letters are typed at --rate
// keys a second while the pointer rests on the header's Save, which is pressed at once. With
// --new-version, "save as new version" is ticked first. With
// --enter-after-save, Enter is pressed once the editor has closed, and the probe reports what had
// the focus and whether the delete dialog opened. With --damage, it also reports the screen area
// the keys' frames repainted (XDamage), and presses Save only once they are drawn. --screenshot
// keeps a picture of the editor with the caret placed, before the keys.
//
// Prints "RESULT <name> <json>" lines on standard output, then closes the window.
//   editor_probe --data-dir DIR [--chars N] [--down L] [--keys K]
//                [--rate R] [--new-version] [--enter-after-save] [--damage]
//                [--screenshot FILE] [--failure-screenshot FILE]
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app-config/context.hpp"
#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "platform/secrets/secret_box.hpp"
#include "platform/shell/shell.hpp"

namespace {

using namespace quillark;
using nlohmann::json;
using Point = std::pair<int, int>;

struct Options {
    std::string data_dir;
    int chars = 5000;
    int keys = 100;
    double rate = 24;
    bool new_version = false;
    bool enter_after_save = false;
    bool damage = false;
    std::string failure_screenshot;  // where the window's picture goes when a step fails
    std::string screenshot;          // the editor with the caret placed, before the keys
    int down = 0;  // lines the caret goes down (then to the line's end) before typing
};

void print_line(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

double epoch_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

// Lines of ordinary prose with a placeholder now and then, as a long prompt reads; a short first
// line the caret is put at the end of.
std::string prompt_text(int chars) {
    static const char* const kWords[] = {
        "summarise", "the",     "following", "report", "for",     "{{audience}}", "in",
        "plain",     "words",   "keeping",   "every",  "figure",  "and",          "date",
        "as",        "written", "then",      "list",   "{topic}", "risks",        "with",
        "owners",    "and",     "deadlines", "never",  "invent",  "facts",        "a"};
    std::string text = "Prompt under test\n";
    std::size_t word = 0;
    int line = 0;
    while (static_cast<int>(text.size()) < chars) {
        std::string row;
        const std::size_t width = 60 + (line * 37) % 40;
        while (row.size() < width) {
            row += kWords[word++ % std::size(kWords)];
            row += ' ';
        }
        row.back() = '\n';
        if (++line % 7 == 0) row += '\n';
        text += row;
    }
    text.resize(static_cast<std::size_t>(chars));
    return text;
}

// What is typed: lower-case letters and blanks only, so no key needs a modifier.
std::string typed_text(int keys) {
    static const std::string kPhrase = "and check it twice before sending ";
    std::string text;
    while (static_cast<int>(text.size()) < keys) text += kPhrase;
    text.resize(static_cast<std::size_t>(keys));
    return text;
}

constexpr const char* kHelpers = R"JS(
  const call = (cmd, args) => window.__QUILLARK__.invoke(cmd, args);
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  // Every wait ends on what it waits for; the bound (120 s) only ends one that never comes.
  const until = async (test, what) => {
    for (let i = 0; i < 6000; ++i) {
      const found = test();
      if (found) return found;
      await pause(20);
    }
    throw new Error('never: ' + what);
  };
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  // The centre of an element once it is laid out where it stays: a list places its cards after
  // measuring them, and a view load may replace them.
  const centre = async (find) => {
    for (let last = '', i = 0; i < 6000; ++i) {
      await frame();
      const element = find();
      const r = element ? element.getBoundingClientRect() : { width: 0 };
      const here = r.width > 0 ? JSON.stringify({ x: Math.round(r.left + r.width / 2),
                                                  y: Math.round(r.top + r.height / 2) }) : '';
      if (here !== '' && here === last) return JSON.parse(here);
      last = here;
    }
    throw new Error('never laid out: ' + find);
  };
  const headerButton = (label) => [...document.querySelectorAll('[data-testid=prompt-detail] button')]
    .find((b) => b.textContent.trim() === label);
  const contentBox = () => document.querySelector('[data-testid=prompt-detail] textarea');
  // What has the keyboard focus: a control by its text or tag, or the page itself.
  const focusedName = () => {
    const focused = document.activeElement;
    if (!focused || focused === document.body) return 'BODY';
    return (focused.textContent || focused.tagName).trim();
  };
  if (!window.__pointer) {
    window.__pointer = { x: -1, y: -1 };
    window.__keyups = 0;
    document.addEventListener('keyup', () => { window.__keyups += 1; }, true);
    document.addEventListener('mousemove', (e) => { window.__pointer = { x: e.clientX, y: e.clientY }; }, true);
  }
)JS";

// A click lands where the page has seen the pointer arrive: a press that reaches the view before
// the pointer's move has been handled there is lost.
std::string pointer_at_script(const json& point) {
    return std::string(kHelpers) + "const target = " + point.dump() + ";" + R"JS(
      await until(() => Math.abs(window.__pointer.x - target.x) <= 1 &&
                        Math.abs(window.__pointer.y - target.y) <= 1, 'the pointer');
      return true;)JS";
}

// The page, from a fresh library to the stored prompt's card on screen.
std::string seed_script(const std::string& content) {
    return std::string(kHelpers) + "const content = " + json(content).dump() + ";" + R"JS(
      const root = document.getElementById('root');
      await until(() => root && root.childElementCount > 0, 'the first render');
      await call('create_prompt', { promptData: { name: 'Typing target', content, category: 1,
        tags: ['typing'], variables: { audience: '', topic: '' }, default_values: {} } });
      (await until(() => document.querySelector('button[title="Refresh"]'), 'Refresh')).click();
      return await centre(() => document.querySelector('[data-testid=prompt-card]'));)JS";
}

std::string wait_for_button_script(const std::string& label) {
    return std::string(kHelpers) + "const label = " + json(label).dump() + ";" + R"JS(
      return await centre(() => headerButton(label));)JS";
}

// Where a click puts the caret at the end of the content's first line (or of the name): right of
// its text, on the first line of the box. Also Save's place, and the version checkbox's.
constexpr const char* kEditorPoints = R"JS(
  await until(() => contentBox(), 'the content box');
  const box = contentBox();
  const style = getComputedStyle(box);
  const r = box.getBoundingClientRect();
  const lineHeight = parseFloat(style.lineHeight);
  const top = r.top + parseFloat(style.borderTopWidth) + parseFloat(style.paddingTop);
  const newVersion = document.getElementById('createNewVersion');
  return { typeAt: { x: Math.round(r.right - 24), y: Math.round(top + lineHeight / 2) },
           save: await centre(() => headerButton('Save')), length: box.value.length,
           newVersion: newVersion ? await centre(() => document.getElementById('createNewVersion')) : null };)JS";

// The caret is in the box at the end of the first line; from here on the page notes when each
// key arrived and when the frame after it was drawn.
constexpr const char* kCaretPlaced = R"JS(
  const box = contentBox();
  const firstLineEnd = box.value.indexOf('\n');
  await until(() => document.activeElement === box && (window.__caretMoves > 0 || box.selectionStart === firstLineEnd),
              'the caret at the end of the first line');
  await until(() => window.__keyups >= (window.__caretMoves ?? 0), 'the caret keys');
  const keys = [];
  window.__typing = keys;
  const now = () => performance.timeOrigin + performance.now();
  const afterPaint = (done) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => done(now());
    channel.port2.postMessage(0);
  });
  document.addEventListener('keydown', (event) => {
    if (event.key.length !== 1) return;
    const entry = { arrived: now(), drawn: null };
    keys.push(entry);
    afterPaint((time) => (entry.drawn = time));
  }, true);
  return { caret: box.selectionStart, newVersionTicked: document.getElementById('createNewVersion')?.checked ?? null };)JS";

// After Save: the editor has closed (the prompt's preview is back), then what is stored.
constexpr const char* kAfterSave = R"JS(
  await until(() => !contentBox() && headerButton('Edit'), 'the editor to close');
  const list = await call('get_latest_prompts', {});
  const rows = await call('get_prompt_versions', { origin: list[0].origin ?? list[0].id });
  return { stored: list[0].content, versions: rows.length,
           focused: focusedName(),
           keys: window.__typing ?? [] };)JS";

// Enter pressed after Save: once the page has had its keyup, whether the delete dialog opened.
constexpr const char* kEnterWatch = R"JS(
  window.__enterDone = false;
  document.addEventListener('keyup', (event) => { if (event.key === 'Enter') window.__enterDone = true; }, true);
  return { focused: focusedName() };)JS";

constexpr const char* kAfterEnter = R"JS(
  await until(() => window.__enterDone, 'the keyup of Enter');
  await new Promise((r) => requestAnimationFrame(() => r()));
  return { dialog: document.querySelector('[role=dialog], [role=alertdialog]') !== null,
           focused: focusedName() };)JS";

// ---- the display server's side --------------------------------------------------------------

class XInput {
  public:
    XInput() : display_(XOpenDisplay(nullptr)) {}
    ~XInput() {
        if (display_) XCloseDisplay(display_);
    }
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;
    explicit operator bool() const { return display_ != nullptr; }

    void move_to(Point at) {
        XTestFakeMotionEvent(display_, -1, at.first, at.second, CurrentTime);
        XFlush(display_);
    }
    // A press and release where the pointer is.
    void press() {
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XFlush(display_);
    }
    void key(const char* keysym_name) {
        KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym_name));
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XFlush(display_);
    }
    Display* display() { return display_; }

  private:
    Display* display_;
};

// The screen area repainted (XDamage on the root window, children included), in pixels, while
// it is watched.
class DamageWatch {
  public:
    explicit DamageWatch(Display* display) : display_(display) {
        int error_base = 0;
        if (!XDamageQueryExtension(display_, &event_base_, &error_base)) return;
        damage_ = XDamageCreate(display_, DefaultRootWindow(display_), XDamageReportRawRectangles);
        XFlush(display_);
    }
    ~DamageWatch() {
        if (damage_) XDamageDestroy(display_, damage_);
    }
    DamageWatch(const DamageWatch&) = delete;
    DamageWatch& operator=(const DamageWatch&) = delete;

    // Takes in what the server reported so far.
    void drain() {
        while (damage_ && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != event_base_ + XDamageNotify) continue;
            const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
            // The caret's blink, and the scroll bar's strip, which the engine repaints on timers of
            // its own while a scrolling area has the pointer or has just scrolled.
            if (notify.area.width <= kNarrowestCounted) continue;
            pixels_ += static_cast<long long>(notify.area.width) * notify.area.height;
        }
    }
    long long pixels() const { return pixels_; }
    bool available() const { return damage_ != 0; }

  private:
    static constexpr int kNarrowestCounted = 24;  // pixels
    Display* display_;
    int event_base_ = 0;
    Damage damage_ = 0;
    long long pixels_ = 0;
};

struct TypingRun {
    std::vector<double> sent;      // epoch ms of each key press
    long long damage_pixels = -1;  // repainted by the keys, all of them
};

// Types `text` at `rate` keys a second, then presses the button under the pointer (Save) at
// once: the typist's hand, off the window's thread. With `damage`, it reads the screen area the
// keys' frames repaint, and presses Save once they are drawn.
TypingRun type_then_save(const std::string& text, double rate, bool damage) {
    TypingRun run;
    XInput input;
    if (!input) return run;
    using Clock = std::chrono::steady_clock;
    // A benchmark's reading, not a test's: the screen counts as settled, and the keys' frames as
    // drawn, once nothing but the caret's blink has been repainted for half a second.
    auto settle = [](DamageWatch& watch) {
        const auto bound = Clock::now() + std::chrono::seconds(10);
        auto quiet_since = Clock::now();
        for (long long seen = watch.pixels(); Clock::now() < bound;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            watch.drain();
            if (watch.pixels() != seen) {
                seen = watch.pixels();
                quiet_since = Clock::now();
            }
            if (Clock::now() - quiet_since > std::chrono::milliseconds(500)) return;
        }
    };
    std::optional<DamageWatch> watch;
    long long before = 0;
    if (damage) {
        watch.emplace(input.display());
        settle(*watch);
        before = watch->pixels();
    }
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    auto next = Clock::now();
    for (char c : text) {
        std::this_thread::sleep_until(next);
        next += interval;
        const std::string name = c == ' ' ? "space" : std::string(1, c);
        run.sent.push_back(epoch_ms());
        input.key(name.c_str());
        if (watch) watch->drain();
    }
    if (watch && watch->available()) {
        settle(*watch);
        run.damage_pixels = watch->pixels() - before;
    }
    input.press();
    return run;
}

// ---- the steps, one after another on the window's thread ------------------------------------

struct Probe {
    Options options;
    ShellPage* page = nullptr;
    std::string content;
    std::string typed;
    json points;
    std::size_t caret = 0;  // where the typed text goes in
    std::thread typist;
    TypingRun typing;
};

using Next = std::function<void(const json&)>;

// Runs a step's script; its result goes to `next`, a failure ends the probe.
void step(const std::shared_ptr<Probe>& probe, const std::string& name, const std::string& body,
          Next next) {
    probe->page->run_script(body, [probe, name, next = std::move(next)](Result<std::string> r) {
        if (!r) {
            print_line("RESULT " + name + " " + json({{"scriptError", r.error()}}).dump());
            if (!probe->options.failure_screenshot.empty()) {
                (void)probe->page->save_screenshot(probe->options.failure_screenshot);
            }
            probe->page->close();
            return;
        }
        next(json::parse(*r, nullptr, false));
    });
}

std::optional<Point> on_screen(const std::shared_ptr<Probe>& probe, const json& point) {
    if (!point.is_object() || !point["x"].is_number() || !point["y"].is_number()) {
        return std::nullopt;
    }
    return probe->page->point_on_screen(point["x"].get<int>(), point["y"].get<int>());
}

// Moves the pointer to `point`, waits until the page has seen it there, then clicks.
void move_then(const std::shared_ptr<Probe>& probe, const json& point, std::function<void()> then) {
    auto where = on_screen(probe, point);
    XInput input;
    if (!where || !input) {
        print_line("RESULT pointer " + json({{"failed", point}}).dump());
        probe->page->close();
        return;
    }
    input.move_to(*where);
    step(probe, "pointer", pointer_at_script(point),
         [then = std::move(then)](const json&) { then(); });
}

void click(const std::shared_ptr<Probe>& probe, const json& point, std::function<void()> then) {
    move_then(probe, point, [then = std::move(then)] {
        XInput input;
        if (input) input.press();
        then();
    });
}

// How many of the typed keys the stored field holds, when it is what it was with a prefix of the
// typed text put in at the caret; -1 when it is anything else.
int keys_stored(const Probe& probe, const std::string& stored) {
    const std::string& before = probe.content;
    const std::size_t at = probe.caret;
    if (stored.size() < before.size()) return -1;
    const std::size_t count = stored.size() - before.size();
    if (count > probe.typed.size()) return -1;
    std::string expected = before;
    expected.insert(at, probe.typed.substr(0, count));
    return expected == stored ? static_cast<int>(count) : -1;
}

void report(const std::shared_ptr<Probe>& probe, const json& after) {
    Probe& p = *probe;
    const std::string stored = after.value("stored", std::string());
    json result = {{"chars", p.options.chars},
                   {"keys", p.options.keys},
                   {"rate", p.options.rate},
                   {"stored", keys_stored(p, stored)},
                   {"versions", after.value("versions", 0)},
                   {"focusedAfterSave", after.value("focused", json())}};
    if (result["stored"] == -1) result["storedText"] = stored;
    // Each key from its sending until the frame after it was drawn, as the page saw it.
    const json& keys = after.contains("keys") ? after["keys"] : json::array();
    std::vector<double> latencies;
    for (std::size_t i = 0; i < keys.size() && i < p.typing.sent.size(); ++i) {
        if (keys[i]["drawn"].is_number()) {
            latencies.push_back(keys[i]["drawn"].get<double>() - p.typing.sent[i]);
        }
    }
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        result["keyToDrawnMs"] = {{"median", latencies[latencies.size() / 2]},
                                  {"max", latencies.back()},
                                  {"seen", latencies.size()}};
    }
    if (p.typing.damage_pixels >= 0) {
        result["damage"] = {{"pixelsPerKey", p.typing.damage_pixels / std::max(1, p.options.keys)}};
    }
    print_line("RESULT typing " + result.dump());
}

void press_enter_and_report(const std::shared_ptr<Probe>& probe) {
    step(probe, "enterWatch", std::string(kHelpers) + kEnterWatch, [probe](const json& before) {
        XInput input;
        if (input) input.key("Return");
        step(probe, "afterEnter", std::string(kHelpers) + kAfterEnter,
             [probe, before](const json& after) {
                 print_line("RESULT enter " + json({{"focusedBefore", before["focused"]},
                                                    {"dialog", after["dialog"]},
                                                    {"focusedAfter", after["focused"]}})
                                                  .dump());
                 probe->page->close();
             });
    });
}

// The pointer rests on Save while the keys are typed; the last key is followed at once by a
// press of the button.
void type_and_save(const std::shared_ptr<Probe>& probe) {
    move_then(probe, probe->points["save"], [probe] {
        probe->typist = std::thread([probe] {
            probe->typing =
                type_then_save(probe->typed, probe->options.rate, probe->options.damage);
        });
        step(probe, "afterSave", std::string(kHelpers) + kAfterSave, [probe](const json& after) {
            probe->typist.join();
            report(probe, after);
            if (probe->options.enter_after_save) return press_enter_and_report(probe);
            probe->page->close();
        });
    });
}

void place_caret(const std::shared_ptr<Probe>& probe) {
    click(probe, probe->points["typeAt"], [probe] {
        if (probe->options.down > 0) {
            XInput input;
            for (int i = 0; i < probe->options.down && input; ++i) input.key("Down");
            if (input) input.key("End");
        }
        const std::string moves =
            "window.__keyups = 0; window.__caretMoves = " +
            std::to_string(probe->options.down > 0 ? probe->options.down + 1 : 0) + ";";
        step(probe, "caret", std::string(kHelpers) + moves + kCaretPlaced,
             [probe](const json& caret) {
                 print_line("RESULT caret " + caret.dump());
                 probe->caret = caret.value("caret", std::size_t{0});
                 if (!probe->options.screenshot.empty()) {
                     const bool saved =
                         probe->page->save_screenshot(probe->options.screenshot).ok();
                     print_line(std::string("RESULT screenshot ") + (saved ? "true" : "false"));
                 }
                 type_and_save(probe);
             });
    });
}

void open_editor(const std::shared_ptr<Probe>& probe) {
    step(probe, "editor", std::string(kHelpers) + kEditorPoints, [probe](const json& points) {
        probe->points = points;
        print_line("RESULT editor " + points.dump());
        if (!probe->options.new_version) return place_caret(probe);
        click(probe, points["newVersion"], [probe] {
            step(probe, "ticked",
                 std::string(kHelpers) +
                     "await until(() => document.getElementById('createNewVersion')?.checked, "
                     "'the tick'); return true;",
                 [probe](const json&) { place_caret(probe); });
        });
    });
}

void start(const std::shared_ptr<Probe>& probe) {
    step(probe, "seed", seed_script(probe->content), [probe](const json& card) {
        click(probe, card, [probe] {
            step(probe, "edit", wait_for_button_script("Edit"), [probe](const json& edit) {
                click(probe, edit, [probe] { open_editor(probe); });
            });
        });
    });
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--data-dir") options.data_dir = value();
        if (arg == "--chars") options.chars = std::atoi(value().c_str());
        if (arg == "--keys") options.keys = std::atoi(value().c_str());
        if (arg == "--rate") options.rate = std::atof(value().c_str());
        if (arg == "--new-version") options.new_version = true;
        if (arg == "--enter-after-save") options.enter_after_save = true;
        if (arg == "--damage") options.damage = true;
        if (arg == "--down") options.down = std::atoi(value().c_str());
        if (arg == "--failure-screenshot") options.failure_screenshot = value();
        if (arg == "--screenshot") options.screenshot = value();
    }
    if (options.data_dir.empty() || options.chars < 20 || options.keys < 1 || options.rate <= 0) {
        std::fprintf(stderr,
                     "usage: editor_probe --data-dir DIR [--chars N>=20] [--down L] "
                     "[--keys K] [--rate R] [--new-version] [--enter-after-save] [--damage] "
                     "[--failure-screenshot FILE]\n");
        return 2;
    }

    auto core = start_core_in(
        options.data_dir,
        std::make_shared<const SecretBox>(std::filesystem::path(options.data_dir) / "secret.key"));
    if (!core) {
        std::fprintf(stderr, "%s\n", core.error().c_str());
        return 101;
    }
    auto probe = std::make_shared<Probe>();
    probe->options = options;
    probe->content = prompt_text(options.chars);
    probe->typed = typed_text(options.keys);

    ShellBuilder builder;
    builder.command_handler = [&state = (*core)->state](std::string name, Payload payload,
                                                        Reply reply) {
        return invoke_handler(state, std::move(name), std::move(payload), std::move(reply));
    };
    builder.hooks.console_to_stdout = true;
    builder.hooks.on_page_loaded = [probe](ShellPage& page) {
        probe->page = &page;
        start(probe);
    };
    auto context = run_on_context_thread(context_thread_main);
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        return 101;
    }
    auto ran = run_shell(std::move(builder), *context);
    if (probe->typist.joinable()) probe->typist.join();
    if (!ran) {
        std::fprintf(stderr, "failed to run the application: %s\n", ran.error().c_str());
        return 101;
    }
    return 0;
}
