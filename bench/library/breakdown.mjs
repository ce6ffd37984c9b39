// Where the list's answer spends its time on the way to the page, in chromium against the test
// bridge: the native side until the first byte, the rest of the transfer and the text decoding
// (fetch's text()), and JSON.parse of the envelope, each for get_latest_prompts and for the
// broad search. Median of RUNS (default 5) runs, one after another (nothing else in flight).
//   node breakdown.mjs <bridge url>
import { launchChromium } from '../../tests/e2e/harness.mjs';

const [bridgeUrl] = process.argv.slice(2);
const runs = Number(process.env.RUNS || 5);
const calls = {
  latest: { cmd: 'get_latest_prompts', args: {} },
  broadSearch: { cmd: 'search_prompts', args: { query: 'translate feedback' } },
};

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const chromium = await launchChromium();
try {
  const context = await chromium.browser.newContext({ bypassCSP: true });
  const page = await context.newPage();
  await page.goto(new URL('/icon.svg', bridgeUrl).href);
  for (const [name, call] of Object.entries(calls)) {
    const samples = [];
    for (let run = 0; run < runs; run++) {
      samples.push(
        await page.evaluate(async (body) => {
          const t0 = performance.now();
          const reply = await fetch('/invoke', {
            method: 'POST',
            headers: { 'content-type': 'application/json' },
            body: JSON.stringify(body),
          });
          const t1 = performance.now();
          const text = await reply.text();
          const t2 = performance.now();
          const envelope = JSON.parse(text);
          const t3 = performance.now();
          return { firstByte: t1 - t0, transferAndDecode: t2 - t1, parse: t3 - t2, bytes: text.length,
                   rows: envelope.value.length };
        }, call),
      );
    }
    const m = (key) => Math.round(median(samples.map((s) => s[key])));
    console.log(`${name}: ${samples[0].rows} rows, ${(samples[0].bytes / 1048576).toFixed(1)} Mi characters; ` +
      `native side to first byte ${m('firstByte')} ms, rest of transfer + decode ${m('transferAndDecode')} ms, ` +
      `JSON.parse ${m('parse')} ms (median of ${runs})`);
  }
  await context.close();
} finally {
  await chromium.close();
}
