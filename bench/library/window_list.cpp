// The library screen's list in the real window (GTK + WebKitGTK, the embedded page, the real
// command bridge) over a data folder the seeder filled: when the first card showed, counted from
// the page's navigation start, and the round trip of the two list answers through the window's
// bridge (post, native side, reply envelope, the string handed to the page, its JSON.parse).
// Prints one "RESULT <json>" line, then closes the window.
//   window_list --data-dir DIR
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app-config/context.hpp"
#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "common/malloc_tuning.hpp"
#include "platform/secrets/secret_box.hpp"
#include "platform/shell/shell.hpp"

namespace {

using namespace quillark;

// The page loaded long before a 20,000-prompt list can have arrived, so the first card is
// watched from here; a card already there would be reported as seen now (a bound, not a fact).
constexpr const char* kScript = R"JS(
  const afterPaint = () => new Promise((done) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => done(performance.now());
    channel.port2.postMessage(0);
  }));
  const card = () => document.querySelector('[data-testid=prompt-card] h3');
  const alreadyThere = card() !== null;
  const firstCard = await new Promise((resolve) => {
    if (card()) return void afterPaint().then(resolve);
    const watch = new MutationObserver(() => {
      if (!card()) return;
      watch.disconnect();
      afterPaint().then(resolve);
    });
    watch.observe(document, { childList: true, subtree: true });
  });
  // Let the view load's reload settle, then time the answers alone.
  await new Promise((r) => setTimeout(r, 3000));
  const time = async (cmd, args) => {
    const samples = [];
    for (let i = 0; i < 5; i++) {
      const t0 = performance.now();
      const value = await window.__QUILLARK__.invoke(cmd, args);
      samples.push(performance.now() - t0);
      if (!Array.isArray(value)) throw new Error(cmd + ' answered no list');
    }
    samples.sort((a, b) => a - b);
    return Math.round(samples[2]);
  };
  return { firstCardMs: Math.round(firstCard), alreadyThere,
           latestRoundTripMs: await time('get_latest_prompts', {}),
           broadSearchRoundTripMs: await time('search_prompts', { query: 'translate feedback' }) };
)JS";

}  // namespace

int main(int argc, char** argv) {
    keep_freed_memory_for_reuse();
    std::string data_dir;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--data-dir") data_dir = argv[++i];
    }
    if (data_dir.empty()) {
        std::fprintf(stderr, "usage: window_list --data-dir DIR\n");
        return 2;
    }
    auto core = start_core_in(data_dir, std::make_shared<const SecretBox>(
                                            std::filesystem::path(data_dir) / "secret.key"));
    if (!core) {
        std::fprintf(stderr, "%s\n", core.error().c_str());
        return 101;
    }
    ShellBuilder builder;
    builder.command_handler = [&state = (*core)->state](std::string name, Payload payload,
                                                        Reply reply) {
        return invoke_handler(state, std::move(name), std::move(payload), std::move(reply));
    };
    builder.hooks.on_page_loaded = [](ShellPage& page) {
        page.run_script(kScript, [&page](Result<std::string> r) {
            std::printf("RESULT %s\n", r ? r->c_str() : ("{\"error\":\"" + r.error() + "\"}").c_str());
            std::fflush(stdout);
            page.close();
        });
    };
    auto context = run_on_context_thread(context_thread_main);
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        return 101;
    }
    auto ran = run_shell(std::move(builder), *context);
    if (!ran) {
        std::fprintf(stderr, "%s\n", ran.error().c_str());
        return 101;
    }
    return 0;
}
