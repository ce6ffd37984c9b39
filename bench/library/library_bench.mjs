// Drives the built page in chromium against a test bridge holding a large library and times
// what the user waits for. Paint is taken as the first task after the animation frame that
// follows the change (the frame that shows it has been produced by then).
//
// The page calls the bridge's POST /invoke itself and parses the JSON text it answers, as the
// window's bridge hands the page a JSON text to parse. (The browser tests forward calls through a
// Playwright binding instead, which keeps the page's connect-src 'none' in force but costs
// seconds for a list of this size; here the context bypasses the page's policy.)
//   node library_bench.mjs <bridge url> <results json>
import { writeFileSync } from 'node:fs';
import { invokeNative, launchChromium } from '../../tests/e2e/harness.mjs';

const [bridgeUrl, resultsFile] = process.argv.slice(2);
const runs = Number(process.env.RUNS || 5);
// A broad search (over a thousand prompts) and a narrow one (a name: a handful).
const broadQuery = 'translate feedback';

// In the page before its own scripts: paint timing helpers on window.__bench.
function benchProbe() {
  const afterPaint = () =>
    new Promise((done) =>
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done(performance.now());
        channel.port2.postMessage(0);
      }),
    );
  // Resolves with the paint time once `test()` holds after a change of the document.
  const when = (test) =>
    new Promise((resolve) => {
      if (test()) return void afterPaint().then(resolve);
      const watch = new MutationObserver(() => {
        if (!test()) return;
        watch.disconnect();
        afterPaint().then(resolve);
      });
      watch.observe(document, { childList: true, subtree: true, characterData: true });
    });
  const firstHeading = () => document.querySelector('[data-testid=prompt-card] h3')?.textContent;
  window.__bench = {
    firstCard: when(() => firstHeading() !== undefined),
    lastInput: 0,
    lastClick: 0,
    latestLoads: 0,
    listAsked: undefined,
    listParsed: undefined,
    when,
    firstHeading,
  };
  window.__QUILLARK__ = {
    invoke: (cmd, args) => {
      const bench = window.__bench;
      if (cmd === 'get_latest_prompts') bench.listAsked ??= performance.now();
      return fetch('/invoke', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ cmd, args: args ?? {} }),
      })
        .then((reply) => reply.text())
        .then((text) => {
          const envelope = JSON.parse(text);
          if (cmd === 'get_latest_prompts') {
            bench.latestLoads++;
            bench.listParsed ??= performance.now();
          }
          return envelope.ok ? envelope.value : Promise.reject(envelope.error);
        });
    },
  };
  document.addEventListener('input', () => (window.__bench.lastInput = performance.now()), true);
  document.addEventListener('click', () => (window.__bench.lastClick = performance.now()), true);
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const latest = await invokeNative(bridgeUrl, 'get_latest_prompts');
const narrowQuery = latest[777].name;
const queries = { broad: broadQuery, narrow: narrowQuery };
const answers = {};
for (const [kind, query] of Object.entries(queries)) answers[kind] = await invokeNative(bridgeUrl, 'search_prompts', { query });
const heading = (prompt) => `#${prompt.id}${prompt.name}`;
const firstTitles = (rows) => rows.slice(0, 10).map(heading);
for (const kind of Object.keys(queries)) {
  if (JSON.stringify(firstTitles(answers[kind])) === JSON.stringify(firstTitles(latest))) {
    throw new Error(`the ${kind} search would look like the whole list`);
  }
}
const bytes = Buffer.byteLength(JSON.stringify(latest));
console.log(`library: ${latest.length} latest prompts, ${(bytes / 1048576).toFixed(1)} MiB as JSON; ` +
  `"${broadQuery}" finds ${answers.broad.length}, "${narrowQuery}" finds ${answers.narrow.length}`);

const chromium = await launchChromium();
const samples = {
  firstCardMs: [],
  listAskedMs: [],
  listParsedMs: [],
  broadSearchAfterPauseMs: [],
  narrowSearchAfterPauseMs: [],
  previewMs: [],
};
try {
  for (let run = 0; run < runs; run++) {
    const context = await chromium.browser.newContext({ bypassCSP: true, viewport: { width: 1200, height: 800 } });
    const page = await context.newPage();
    await page.addInitScript(benchProbe);
    await page.goto(bridgeUrl);
    samples.firstCardMs.push(await page.evaluate(() => window.__bench.firstCard));
    samples.listAskedMs.push(await page.evaluate(() => window.__bench.listAsked));
    samples.listParsedMs.push(await page.evaluate(() => window.__bench.listParsed));
    // The reload 300 ms after the view load; measure on the settled screen.
    await page.waitForFunction(() => window.__bench.latestLoads >= 2, null, { timeout: 60000 });
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 50))));

    // A card of the whole list to its preview.
    const target = latest[Math.floor(latest.length / 3) % 5];
    const previewPainted = page.evaluate(
      (title) => window.__bench.when(() => document.querySelector('[data-testid=prompt-detail] h2')?.textContent === title),
      `#${target.id}${target.name}`,
    );
    await page.locator('[data-testid=prompt-card] h3', { hasText: heading(target) }).click();
    const preview = await previewPainted;
    samples.previewMs.push(preview - (await page.evaluate(() => window.__bench.lastClick)));

    // Back to the list (the category filter's All clears the selection), then search.
    await page.locator('aside section button[aria-pressed]').first().click();
    await page.waitForSelector('[data-testid=prompt-card]');
    const box = page.getByPlaceholder('Search prompts...');
    for (const kind of ['broad', 'narrow']) {
      await box.fill('');
      await page.waitForTimeout(1000); // the reload of the whole list after the box became blank
      // The first cards are those of the answer (never those of the whole list, checked below).
      const resultPainted = page.evaluate(
        (titles) =>
          window.__bench.when(() => {
            const shown = [...document.querySelectorAll('[data-testid=prompt-card] h3')].slice(0, titles.length);
            return shown.length === titles.length && shown.every((h, i) => h.textContent === titles[i]);
          }),
        firstTitles(answers[kind]),
      );
      await box.click();
      await page.keyboard.type(queries[kind]);
      const result = await resultPainted;
      samples[`${kind}SearchAfterPauseMs`].push(result - (await page.evaluate(() => window.__bench.lastInput)) - 300);
    }
    console.log(`run ${run + 1}: ` + Object.entries(samples).map(([key, values]) => `${key} ${Math.round(values.at(-1))}`).join(', '));
    await context.close();
  }
} finally {
  await chromium.close();
}

const summary = {
  runs,
  latestPrompts: latest.length,
  latestJsonBytes: bytes,
  queries: Object.fromEntries(Object.entries(queries).map(([kind, query]) => [kind, { query, results: answers[kind].length }])),
  median: Object.fromEntries(Object.entries(samples).map(([key, values]) => [key, Math.round(median(values))])),
  samples: Object.fromEntries(Object.entries(samples).map(([key, values]) => [key, values.map(Math.round)])),
};
writeFileSync(resultsFile, `${JSON.stringify(summary, null, 2)}\n`);
const m = summary.median;
console.log(`first card painted ${m.firstCardMs} ms after navigation (target <= 1500): the list was asked for at ` +
  `${m.listAskedMs} ms and parsed at ${m.listParsedMs} ms`);
console.log(`search result painted after the 300 ms pause (target <= 200): ${m.broadSearchAfterPauseMs} ms for ` +
  `${answers.broad.length} results, ${m.narrowSearchAfterPauseMs} ms for ${answers.narrow.length}`);
console.log(`preview painted ${m.previewMs} ms after the click (target <= 150)`);
