// One input event in the prompt editor's content box against one in its Name field, same page,
// in Debian's chromium: the built page with a scripted bridge holding one prompt of each length.
// For every key the renderer's main thread time (CDP Performance metrics, thread time: the tasks,
// and of them style, layout and script) and the wall time of the key's dispatch (until the
// renderer has handled it).
//   node typing_chromium.mjs <results json>       (QUILLARK_FRONTEND_DIST: another page build)
import { writeFileSync } from 'node:fs';
import { installScriptedBridge, launchChromium, serveDist } from '../../tests/e2e/harness.mjs';
import { libraryAnswers, prompt } from '../../tests/e2e/fixtures.mjs';
import { promptText, typedText } from './prompt_text.mjs';

const [resultsFile] = process.argv.slice(2);
const runs = Number(process.env.RUNS || 3);
const keys = Number(process.env.KEYS || 60);
const lengths = (process.env.LENGTHS || '200,5000,50000').split(',').map(Number);
// Far above a frame: every key is drawn before the next comes.
const paceMs = Number(process.env.PACE_MS || 100);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const round = (value) => Math.round(value * 100) / 100;

async function metrics(session) {
  const { metrics: list } = await session.send('Performance.getMetrics');
  return Object.fromEntries(list.map(({ name, value }) => [name, value]));
}

const pause = (ms) => new Promise((done) => setTimeout(done, ms));

// Types `keys` letters into the field, one every `paceMs`, so that each gets a frame of its own.
// What the main thread did meanwhile, less what it does over as long a time without keys (the
// page's own timers, the frames of the caret), is what the keys cost.
async function typeInto(page, session, field) {
  const text = typedText(keys);
  const idleBefore = await metrics(session);
  await pause(keys * paceMs);
  const idleAfter = await metrics(session);
  const walls = [];
  for (const character of text) {
    const started = performance.now();
    await page.keyboard.press(character === ' ' ? 'Space' : character);
    walls.push(performance.now() - started);
    await pause(paceMs);
  }
  const after = await metrics(session);
  const perKey = (name) => ((after[name] - idleAfter[name] - (idleAfter[name] - idleBefore[name])) * 1000) / keys;
  const typed = await page.evaluate((which) => {
    const box = which === 'name' ? document.querySelector('[data-testid=prompt-detail] input[type=text]')
                                 : document.querySelector('[data-testid=prompt-detail] textarea');
    return box.value;
  }, field);
  return {
    taskMs: perKey('TaskDuration'),
    layoutMs: perKey('LayoutDuration'),
    styleMs: perKey('RecalcStyleDuration'),
    scriptMs: perKey('ScriptDuration'),
    wallMs: median(walls),
    typedAll: typed.includes(text),
  };
}

async function measure(chromium, server, length, field) {
  const page = await chromium.newPage();
  const row = prompt({ id: 1, name: 'Typing target', content: promptText(length) });
  await installScriptedBridge(page, {
    ...libraryAnswers,
    get_latest_prompts: { value: [row] },
    get_prompt_versions: { value: [row] },
  });
  await page.goto(server.url);
  await page.getByTestId('prompt-card').click();
  await page.getByRole('button', { name: 'Edit', exact: true }).click();
  const box = field === 'name' ? page.locator('[data-testid=prompt-detail] input[type=text]').first()
                               : page.locator('[data-testid=prompt-detail] textarea').first();
  await box.waitFor();
  // The caret at the end of the name, or of the content's first line.
  await box.evaluate((element, which) => {
    element.focus();
    const at = which === 'name' ? element.value.length : element.value.indexOf('\n');
    element.setSelectionRange(at, at);
  }, field);
  const session = await page.context().newCDPSession(page);
  await session.send('Performance.enable', { timeDomain: 'threadTicks' });
  const result = await typeInto(page, session, field);
  await page.close();
  return result;
}

const server = await serveDist();
const chromium = await launchChromium();
const summary = { keys, runs, lengths: {} };
try {
  for (const length of lengths) {
    const samples = { content: [], name: [] };
    for (let run = 0; run < runs; run++) {
      for (const field of ['content', 'name']) samples[field].push(await measure(chromium, server, length, field));
    }
    const of = (field, key) => round(median(samples[field].map((sample) => sample[key])));
    const entry = {};
    for (const field of ['content', 'name']) {
      entry[field] = Object.fromEntries(['taskMs', 'layoutMs', 'styleMs', 'scriptMs', 'wallMs'].map((key) => [key, of(field, key)]));
      entry[field].typedAll = samples[field].every((sample) => sample.typedAll);
    }
    entry.ratio = round(entry.content.taskMs / entry.name.taskMs);
    summary.lengths[length] = entry;
    console.log(
      `${String(length).padStart(6)} characters: content ${entry.content.taskMs} ms a key (layout ${entry.content.layoutMs}, ` +
        `style ${entry.content.styleMs}, script ${entry.content.scriptMs}; dispatch ${entry.content.wallMs}), ` +
        `Name ${entry.name.taskMs} ms (dispatch ${entry.name.wallMs}): ${entry.ratio}x`,
    );
  }
} finally {
  await chromium.close();
  await server.close();
}
if (resultsFile) writeFileSync(resultsFile, JSON.stringify(summary, null, 2));
