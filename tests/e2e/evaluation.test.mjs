// The test and evaluation panel in Chromium: the backends offered, the parallel calls and their
// cards, the evaluation with the fixed instruction, the clipboard (mode 1, a scripted bridge and
// a paused clock), and a whole run against the real native side and a fake model endpoint, whose
// grade lands on the version in view and on the library card (mode 2).
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startFakeModelEndpoint } from './fakeModelEndpoint.mjs';
import { family } from './fixtures.mjs';
import {
  nativeJourneys,
  screenshot,
  scriptedJourneys,
  settle,
  until,
  versionButtons,
  withoutTestBridge,
} from './harness.mjs';

// The instruction every evaluation must carry, written out here rather than imported, so a
// changed byte in the page's copy fails the journey.
const evaluatorInstruction = [
  '# 角色',
  '',
  '你是一个专业提示词工程师.',
  '',
  '## 技能',
  '',
  '- 评估提示词的质量(通常是0-10的分值)',
  '',
  '# 任务',
  '',
  '你将根据用户提供的信息，对提示词进行评估。',
  '',
  '# 步骤',
  '',
  '1. 用户会提供提示词以及不同模型生成结果(位于<response></response>标签中)',
  '2. 你将根据提示词和生成结果，评估提示词的质量',
  '3. 然后，统计所有模型的平均分',
  '4. 最后，你将根据最终的平均分，如果分数大于9.7, 则认为提示词可用于产品中，否则给出合理的提示词建议.',
  '',
  '# 输出格式示例',
  '',
  '```',
  '{',
  '    "scores": [',
  '        {',
  '            "backend_id": [模型id, 通过用户提供的prompt得到],',
  '            "backend_name": [模型名称, 通过用户提供的prompt得到],',
  '            "score": [根据上述步骤评估出的分值]"',
  '        },',
  '        ... 其他模型类似 ...',
  '    ],',
  '    "average_score": [所有模型平均分],',
  '    "suggestion": [合理的提示词建议或"太棒了!无需修改, 可以直接用于产品中!"]',
  '}',
  '```',
].join('\n');

const KEY = 'sk-eval-journey-5';

const backend = (id, name, fields = {}) => ({
  id,
  name,
  provider: 'openai',
  category: null,
  base_url: 'http://127.0.0.1:9/v1',
  api_key: `sk-backend-${id}`,
  model: `model-${id}`,
  api_type: 'openai',
  max_tokens: 1024,
  temperature: 0.7,
  timeout: 60,
  is_active: true,
  created_at: '2026-01-01 08:00:00',
  updated_at: '2026-01-01 08:00:00',
  ...fields,
});

// Four backends, two of them usable for a prompt of category 1: one is switched off, one is
// bound to category 2.
const backends = [
  backend(1, 'Alpha'),
  backend(2, 'Bravo', { provider: 'anthropic', category: 1, model: 'claude-b' }),
  backend(3, 'Charlie', { is_active: false }),
  backend(4, 'Delta', { category: 2 }),
];

// Two versions of one prompt (ids 20 and 21); the list holds the latest, version 2.
const rows = family(20, [
  {
    name: 'Greeter',
    content: 'Hello {{name}},\nyou are {role}.',
    variables: { name: 'Ann', role: 'admin' },
    default_values: { name: 'NOBODY', role: 'guest' },
    timeout: 45,
  },
  { name: 'Greeter', content: 'Hi {{name}}! {{unset}}', variables: { name: 'Bo' }, default_values: { name: 'NOBODY' } },
]);
const [latest, first] = rows;

const settingRows = (apiKey) =>
  [
    ['evaluator_model', 'grader-1'],
    ['evaluator_base_url', 'http://127.0.0.1:8/v1'],
    ['evaluator_api_key', apiKey],
    ['evaluator_timeout', '25'],
    ['evaluator_system_prompt', 'a stored instruction that no evaluation uses'],
  ].map(([key, value], index) => ({ id: index + 1, key, value }));

const answered = { content: 'Hello Ann!\nHow can I help?', token_usage: { prompt_tokens: 30, completion_tokens: 12, total_tokens: 42 } };
const unauthorized = 'API调用失败 (401 Unauthorized): bad';

const panelVersionButtons = (page) => versionButtons(page, 'prompt-debug-panel');
const checkboxes = (page) =>
  page
    .getByTestId('backend-side-panel')
    .locator('input[type=checkbox]')
    .evaluateAll((boxes) => boxes.map((box) => [box.id, box.checked]));
const cardLayout = (page) =>
  page.getByTestId('call-result').evaluateAll((cards) => {
    const [a, b] = cards.map((card) => card.getBoundingClientRect());
    const names = cards.map((card) => card.querySelector('.truncate'));
    return { sideBySide: a.top === b.top, namesWhole: names.every((name) => name.scrollWidth <= name.clientWidth) };
  });
/** Waits until "Execute (2)" can be clicked (no run under way). */
const executeEnabled = (page) =>
  page.waitForFunction(() =>
    [...document.querySelectorAll('button')].some((b) => b.textContent === 'Execute (2)' && !b.disabled),
  );
const resultCardLines = (page) => page.getByTestId('call-result').evaluateAll((cards) => cards.map((card) => card.innerText.split('\n')));

describe('test panel with a scripted bridge', () => {
  const journeys = scriptedJourneys();

  // The library with a paused clock; the family's card is selected, its versions are loaded,
  // then Debug opens the panel. The panel reads the settings when Execute is pressed; those
  // reads are answered with `settings`.
  async function openPanel(settings, answers = {}, options = {}) {
    const { page, faults, bridge } = await journeys.openLibrary(
      [latest],
      {
        get_prompt_versions: { value: rows },
        get_model_backends: { value: backends },
        get_settings: { value: settingRows('') },
        ...answers,
      },
      options,
    );
    await page.getByTestId('prompt-card').click();
    await page.getByRole('button', { name: '1', exact: true }).waitFor();
    // The settings drawer reads the settings once when the library shows; the next reads are
    // the panel's, one at each Execute, and none on opening.
    await bridge.nthCall('get_settings', 1);
    bridge.answer('get_settings', settings);
    await page.getByRole('button', { name: 'Debug' }).click();
    await page.getByTestId('prompt-debug-panel').waitFor();
    await settle(page);
    assert.equal(bridge.callsOf('get_settings').length, 1);
    return { page, faults, bridge };
  }

  it('without an evaluator key calls the two usable backends at once and shows a green and a red card', async () => {
    const { page, faults, bridge } = await openPanel({ value: settingRows('') }, { call_model: { deferred: true } });
    const side = page.getByTestId('backend-side-panel');
    await side.getByText('Alpha').waitFor();
    assert.deepEqual(await checkboxes(page), [['selectAll', true], ['backend-1', true], ['backend-2', true]]);
    assert.equal(await side.locator('label[for=selectAll]').textContent(), 'Deselect All');
    assert.equal(await side.getByText('anthropic • claude-b').count(), 1);
    // Version 2 is in view, rendered with its own stored values; it has no time-out.
    assert.deepEqual(await panelVersionButtons(page), ['2*', '1']);
    assert.equal(await page.getByTestId('rendered-prompt').textContent(), 'Hi Bo! {{unset}}');
    assert.equal(await page.getByText(/^Timeout:/).count(), 0);
    // The header keeps the prompt's name but gives up its buttons to the panel.
    assert.equal(await page.getByRole('button', { name: 'Edit' }).count(), 0);

    const from = bridge.calls.length;
    await page.getByRole('button', { name: 'Execute (2)' }).click();
    const alpha = await bridge.nthCall('call_model', 1);
    const bravo = await bridge.nthCall('call_model', 2);
    // The settings in force are read first, beside the calls.
    assert.deepEqual(bridge.callsSince(from).map(([cmd]) => cmd), ['get_settings', 'call_model', 'call_model']);
    // Both calls are out before either has answered.
    assert.deepEqual(
      bridge.callsOf('call_model').map((call) => call.args),
      [
        { backend: backends[0], prompt: 'Hi Bo! {{unset}}' },
        { backend: backends[1], prompt: 'Hi Bo! {{unset}}' },
      ],
    );
    await page.getByText('Calling models...').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Executing...' }).isDisabled(), true);
    await screenshot(page, 'evaluation-running');

    await page.clock.runFor(1234);
    alpha.resolve(answered);
    bravo.reject(unauthorized);
    await page.getByRole('button', { name: 'Execute (2)' }).waitFor();
    assert.equal(await page.getByText('Calling models...').count(), 0);
    assert.equal(await page.getByText('Call Results').count(), 1);
    assert.deepEqual(await resultCardLines(page), [
      ['Alpha', 'openai • model-1', '1.2s', 'Tokens: 42', 'Expand Result'],
      ['Bravo', 'anthropic • claude-b', '1.2s', `Error: ${unauthorized}`],
    ]);
    const cards = page.getByTestId('call-result');
    assert.match(await cards.nth(0).getAttribute('class'), /\bbg-green-50\b/);
    assert.match(await cards.nth(1).getAttribute('class'), /\bbg-red-50\b/);
    // In the default window, with the side panel open, the outcome column has room for one card
    // across: the cards stack and every name shows whole. A wide window puts them side by side.
    assert.deepEqual(await cardLayout(page), { sideBySide: false, namesWhole: true });
    await page.setViewportSize({ width: 1920, height: 1000 });
    await page.waitForFunction(() => {
      const [a, b] = document.querySelectorAll('[data-testid=call-result]');
      return a.getBoundingClientRect().top === b.getBoundingClientRect().top;
    });
    assert.deepEqual(await cardLayout(page), { sideBySide: true, namesWhole: true });
    await screenshot(page, 'evaluation-answers-wide');
    await page.setViewportSize({ width: 1200, height: 800 });

    await cards.nth(0).getByRole('button', { name: 'Expand Result' }).click();
    assert.equal(await cards.nth(0).locator('pre').textContent(), 'Hello Ann!\nHow can I help?');
    await screenshot(page, 'evaluation-answers');
    await cards.nth(0).getByRole('button', { name: 'Collapse Result' }).click();
    assert.equal(await cards.nth(0).locator('pre').count(), 0);

    await settle(page);
    assert.deepEqual(bridge.callsOf('evaluate_prompt'), []);
    assert.equal(await page.getByTestId('evaluation-card').count(), 0);
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('with a key grades the version in view and shows the reply, whose feedback copies', async () => {
    const { page, faults, bridge } = await openPanel(
      { value: settingRows(KEY) },
      { evaluate_prompt: { deferred: true } },
      { clipboard: journeys.url },
    );
    bridge.queue('call_model', { value: answered }, { error: unauthorized });
    // Version 1 comes into view: its own text, values and time-out.
    await page.getByTestId('prompt-debug-panel').getByRole('button', { name: '1', exact: true }).click();
    await page.getByText('Timeout: 45s').waitFor();
    assert.deepEqual(await panelVersionButtons(page), ['2', '1*']);
    assert.equal(await page.getByTestId('rendered-prompt').textContent(), 'Hello Ann,\nyou are admin.');

    await page.getByRole('button', { name: 'Execute (2)' }).click();
    const evaluation = await bridge.nthCall('evaluate_prompt', 1);
    assert.deepEqual(
      bridge.callsOf('call_model').map((call) => call.args),
      backends.slice(0, 2).map((b) => ({ backend: b, prompt: 'Hello Ann,\nyou are admin.', promptTimeout: 45 })),
    );
    assert.deepEqual(evaluation.args, {
      promptContent: 'Hello Ann,\nyou are admin.',
      modelResults: [
        {
          backendId: 1, backendName: 'Alpha', provider: 'openai', model: 'model-1',
          content: 'Hello Ann!\nHow can I help?', success: true, duration: 0, tokenUsage: answered.token_usage,
        },
        {
          backendId: 2, backendName: 'Bravo', provider: 'anthropic', model: 'claude-b',
          content: '', success: false, error: unauthorized, duration: 0,
        },
      ],
      evaluatorConfig: { model: 'grader-1', baseUrl: 'http://127.0.0.1:8/v1', apiKey: KEY, systemPrompt: evaluatorInstruction, timeout: 25 },
      // The version in view, not the selected row (21): the grade belongs to what was tried.
      promptId: first.id,
    });
    await page.getByText('Evaluating prompt...').waitFor();
    assert.equal(await page.getByText('Calling models...').count(), 1);
    assert.equal(await page.getByRole('button', { name: 'Executing...' }).isDisabled(), true);
    await screenshot(page, 'evaluation-evaluating');

    const feedback = 'Name the tone you want.\nAdd one example answer.';
    // The per-answer mean would be 9.0; the reply's average is the score the command stores.
    evaluation.resolve({
      results: [
        { backend_id: 1, backend_name: 'Alpha', provider: 'openai', model: 'model-1', success: true, evaluation: { overall: 9, feedback }, error: null },
        { backend_id: 2, backend_name: 'Bravo', provider: 'anthropic', model: 'claude-b', success: false, evaluation: null, error: unauthorized },
      ],
      averageScore: 7.5,
      overallFeedback: feedback,
    });
    const card = page.getByTestId('evaluation-card');
    await card.waitFor();
    await page.getByRole('button', { name: 'Execute (2)' }).waitFor();
    assert.equal(await page.getByText('Evaluating prompt...').count(), 0);
    assert.equal(await card.getByRole('heading', { name: 'Evaluation Results' }).count(), 1);
    assert.equal(await card.getByText('Evaluation Completed', { exact: true }).count(), 1);
    assert.equal(await card.getByTestId('average-score').textContent(), '7.5/10');
    assert.equal(await card.getByTestId('feedback').textContent(), feedback);
    assert.equal(await page.getByTestId('call-result').count(), 2);

    await card.getByRole('button', { name: 'Expand Details' }).click();
    assert.deepEqual(await card.getByTestId('score-row').allTextContents(), [
      'Alphaopenai • model-19.0/10',
      'Bravoanthropic • claude-bN/A/10',
    ]);
    await screenshot(page, 'evaluation-card');
    await card.getByRole('button', { name: 'Collapse Details' }).click();
    assert.equal(await card.getByTestId('score-row').count(), 0);

    const copy = card.getByTitle('Copy Feedback');
    await copy.click();
    await copy.getByTestId('copied-mark').waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), feedback);
    await page.clock.runFor(1999);
    await settle(page);
    assert.equal(await copy.getByTestId('copied-mark').count(), 1);
    await page.clock.runFor(1);
    await copy.getByTestId('copy-icon').waitFor();
    assert.equal(await copy.getByTestId('copied-mark').count(), 0);

    // The key went to the command and nowhere the user or the console can read it.
    assert.equal((await page.locator('body').innerText()).includes(KEY), false);
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('reads the evaluator settings at each Execute: a key stored while the panel is open grades that run', async () => {
    const { page, faults, bridge } = await openPanel({ value: settingRows('') }, { call_model: { value: answered } });
    const execute = page.getByRole('button', { name: 'Execute (2)' });
    await execute.click();
    await bridge.nthCall('call_model', 2);
    await executeEnabled(page);
    await settle(page);
    assert.deepEqual(bridge.callsOf('evaluate_prompt'), []);

    // The key is stored meanwhile (the settings drawer writes it); the next run reads it. Its
    // calls go out without waiting for that read, and the grade once both have answered.
    bridge.answer('get_settings', { deferred: true });
    bridge.answer('evaluate_prompt', { value: { results: [], averageScore: 0, overallFeedback: '' } });
    await execute.click();
    const read = await bridge.nthCall('get_settings', 3);
    assert.deepEqual(read.args, {});
    await bridge.nthCall('call_model', 4);
    await settle(page);
    assert.deepEqual(bridge.callsOf('evaluate_prompt'), []);
    read.resolve(settingRows(KEY));
    const evaluation = await bridge.nthCall('evaluate_prompt', 1);
    assert.equal(evaluation.args.evaluatorConfig.apiKey, KEY);
    await executeEnabled(page);
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('asks no evaluator when every call failed, and shows a failed evaluation with its own text', async () => {
    const { page, faults, bridge } = await openPanel({ value: settingRows(KEY) }, {
      call_model: { error: unauthorized },
      evaluate_prompt: { error: `评估API调用失败 (401 Unauthorized): {"error":"Incorrect API key provided: ${KEY}"}` },
    });
    const execute = page.getByRole('button', { name: 'Execute (2)' });
    await execute.click();
    await bridge.nthCall('call_model', 2);
    await executeEnabled(page);
    await settle(page);
    assert.deepEqual(bridge.callsOf('evaluate_prompt'), []);
    assert.deepEqual(await resultCardLines(page), [
      ['Alpha', 'openai • model-1', '0.0s', `Error: ${unauthorized}`],
      ['Bravo', 'anthropic • claude-b', '0.0s', `Error: ${unauthorized}`],
    ]);
    assert.equal(await page.getByTestId('evaluation-card').count(), 0);
    assert.equal(await page.getByTestId('evaluation-error').count(), 0);
    assert.equal(await page.getByText('Evaluation Completed').count(), 0);

    // One answer: the evaluator is asked, refuses, and its text shows with the key masked.
    bridge.queue('call_model', { value: answered });
    await execute.click();
    await bridge.nthCall('evaluate_prompt', 1);
    const failed = page.getByTestId('evaluation-error');
    await failed.waitFor();
    assert.deepEqual(await failed.locator('h4, p').allTextContents(), [
      'Evaluation Failed',
      'Evaluation failed',
      '评估API调用失败 (401 Unauthorized): {"error":"Incorrect API key provided: ***"}',
    ]);
    assert.equal((await page.locator('body').innerText()).includes(KEY), false);
    await screenshot(page, 'evaluation-failed');
    assert.equal(faults.length, 1);
    assert.match(faults[0], /^console error: Evaluation failed 评估API调用失败/);
    assert.equal(faults[0].includes(KEY), false);
    await page.close();
  });

  it('offers nothing for a category without backends, and folds the side panel away', async () => {
    const { page, faults } = await openPanel({ value: settingRows('') }, {
      get_model_backends: { value: [backends[2], backends[3]] },
    });
    const side = page.getByTestId('backend-side-panel');
    await side.getByText('Execute (0)').waitFor();
    assert.equal(await side.getByTestId('no-backends').textContent(), "No enabled model backends found matching category '1'");
    assert.equal(await side.locator('#selectAll').count(), 0);
    assert.equal(await side.getByRole('button', { name: 'Execute (0)' }).isDisabled(), true);
    await screenshot(page, 'evaluation-no-backends');

    // Open: the panel is 24rem wide at the right edge, the toggle 23rem from that edge.
    const width = page.viewportSize().width;
    const rem = await page.evaluate(() => Number.parseFloat(getComputedStyle(document.documentElement).fontSize));
    const panelBox = await side.boundingBox();
    assert.deepEqual([panelBox.width, panelBox.x + panelBox.width], [24 * rem, width]);
    const toggle = page.getByTitle('Hide Model Selection');
    const openBox = await toggle.boundingBox();
    assert.equal(width - (openBox.x + openBox.width), 23 * rem);
    await toggle.click();
    const folded = page.getByTitle('Show Model Selection');
    await folded.waitFor();
    assert.equal(await side.getByRole('button').count(), 0);
    // The width change is animated; wait for its end, then the toggle sits 0.75rem beyond the edge.
    await page.waitForFunction(() => document.querySelector('[data-testid=backend-side-panel]').getBoundingClientRect().width === 0);
    await page.waitForFunction(
      (edge) => {
        const box = [...document.querySelectorAll('button')].find((b) => b.title === 'Show Model Selection').getBoundingClientRect();
        return box.right === edge;
      },
      width + 0.75 * rem,
    );
    await screenshot(page, 'evaluation-panel-folded');

    await folded.click();
    await side.getByRole('button', { name: 'Back' }).click();
    await page.getByRole('button', { name: 'Debug' }).waitFor();
    assert.equal(await page.getByTestId('prompt-debug-panel').count(), 0);
    assert.deepEqual(faults, []);
    await page.close();
  });
});

// A proxy from the environment must not carry the native side's loopback calls elsewhere.
for (const name of ['NO_PROXY', 'no_proxy']) {
  process.env[name] = [process.env[name], '127.0.0.1'].filter(Boolean).join(',');
}

describe('test panel against the native side and a fake model endpoint', { skip: withoutTestBridge }, () => {
  const native = nativeJourneys();
  let endpoint;

  before(async () => {
    endpoint = await startFakeModelEndpoint();
  });

  after(async () => {
    await endpoint?.close();
  });

  it('stores the rounded grade on the version in view; the per-model scores, the preview and the card show it at once', async () => {
    const promptData = (fields) => ({
      id: null, name: 'Greeter', description: null, content: '', category: 1, tags: ['demo'], variables: {},
      default_values: {}, score: null, timeout: null, version: null, origin: null, created_at: null, updated_at: null,
      ...fields,
    });
    const origin = await native.invoke('create_prompt', {
      promptData: promptData({ content: 'Hello {{name}}', variables: { name: 'Ann' } }),
    });
    const newest = await native.invoke('create_prompt_version', {
      promptData: promptData({ origin, content: 'Hi {{name}}!', variables: { name: 'Bo' }, default_values: { name: 'NOBODY' } }),
    });
    const backendData = (fields) => ({ ...backend(null, '', fields), created_at: null, updated_at: null });
    const openaiId = await native.invoke('create_model_backend', {
      backendData: backendData({ name: 'Fake GPT', base_url: `${endpoint.url}/v1`, model: 'gpt-fake', api_key: 'sk-gpt' }),
    });
    const anthropicId = await native.invoke('create_model_backend', {
      backendData: backendData({ name: 'Fake Claude', provider: 'anthropic', api_type: 'anthropic', base_url: endpoint.url, model: 'claude-fake', api_key: 'sk-claude', category: 1 }),
    });
    await native.invoke('create_model_backend', {
      backendData: backendData({ name: 'Switched off', base_url: `${endpoint.url}/v1`, model: 'never-called', is_active: false }),
    });
    await native.invoke('batch_update_settings', {
      settings: [
        ['evaluator_model', 'grader-fake'],
        ['evaluator_base_url', `${endpoint.url}/grader/v1`],
        ['evaluator_api_key', KEY],
        ['evaluator_timeout', '20'],
      ],
    });
    endpoint.script({ model: 'gpt-fake' }, { content: 'Hi Bo, what a day.', usage: { prompt: 30, completion: 12 }, apiKey: 'sk-gpt' });
    endpoint.script({ model: 'claude-fake' }, { content: 'Hello there, Bo.', usage: { prompt: 8, completion: 6 }, apiKey: 'sk-claude' });
    const grade = (average, suggestion) => ({
      evaluation: {
        scores: [
          { backend_id: openaiId, backend_name: 'Fake GPT', score: 8 },
          { backend_id: anthropicId, backend_name: 'Fake Claude', score: 7 },
        ],
        average_score: average,
        suggestion,
      },
      apiKey: KEY,
      once: true,
    });
    const graderPath = { path: '/grader/v1/chat/completions', model: 'grader-fake' };
    endpoint.script(graderPath, grade(7.46, 'Say who Bo is.'));

    const { page, faults, log } = await native.openPage();
    await page.getByTestId('prompt-card').click();
    await page.getByRole('button', { name: 'Debug' }).click();
    const execute = page.getByRole('button', { name: 'Execute (2)' });
    await executeEnabled(page);
    assert.equal(await page.getByTestId('rendered-prompt').textContent(), 'Hi Bo!');
    await execute.click();
    const card = page.getByTestId('evaluation-card');
    await card.waitFor();
    assert.equal(await card.getByTestId('average-score').textContent(), '7.5/10');
    assert.equal(await card.getByTestId('feedback').textContent(), 'Say who Bo is.');
    assert.deepEqual(await page.getByTestId('call-result').evaluateAll((cards) => cards.map((c) => c.className.includes('bg-green-50'))), [true, true]);
    assert.equal(await page.getByText('Tokens: 42').count(), 1);
    assert.equal(await page.getByText('Tokens: 14').count(), 1);
    // The grader wrote each backend_id as a JSON number: each model keeps its own score.
    await card.getByRole('button', { name: 'Expand Details' }).click();
    assert.deepEqual(await card.getByTestId('score-row').allTextContents(), [
      'Fake GPTopenai • gpt-fake8.0/10',
      'Fake Claudeanthropic • claude-fake7.0/10',
    ]);

    // What went over the wire: the rendered text to both backends, the fixed instruction and
    // both answers to the evaluator.
    const byModel = (model) => endpoint.requests.filter((r) => r.body?.model === model);
    assert.deepEqual(byModel('gpt-fake').map((r) => r.body.messages), [[{ role: 'user', content: 'Hi Bo!' }]]);
    assert.deepEqual(byModel('claude-fake').map((r) => r.body.messages), [[{ role: 'user', content: 'Hi Bo!' }]]);
    assert.equal(byModel('never-called').length, 0);
    const [graded] = byModel('grader-fake');
    assert.deepEqual(graded.body.messages[0], { role: 'system', content: evaluatorInstruction });
    assert.ok(graded.body.messages[1].content.includes('<response>Hi Bo, what a day.</response>'));
    assert.ok(graded.body.messages[1].content.includes('<response>Hello there, Bo.</response>'));
    assert.equal(log.find((entry) => entry.cmd === 'evaluate_prompt').args.promptId, newest);

    const scores = async () =>
      Object.fromEntries((await native.invoke('get_prompt_versions', { origin })).map((row) => [row.version, row.score]));
    assert.deepEqual(await scores(), { 1: null, 2: 7.5 });

    // Version 1 in view: its grade goes to its own row and leaves version 2's alone.
    endpoint.script(graderPath, grade(6.04, 'Name the reader.'));
    await page.getByTestId('prompt-debug-panel').getByRole('button', { name: '1', exact: true }).click();
    await page.getByText('Hello Ann', { exact: true }).waitFor();
    await execute.click();
    await card.getByText('6.0/10').waitFor();
    await execute.waitFor();
    assert.deepEqual(await scores(), { 1: 6, 2: 7.5 });
    assert.equal(byModel('grader-fake').length, 2);
    await screenshot(page, 'evaluation-native');

    // Back to the preview: version 1 stays in view and shows its new grade. Then the library,
    // without a refresh: the family's card (version 2) shows its grade.
    await page.getByRole('button', { name: 'Back', exact: true }).click();
    await page.getByText('6.0/10').waitFor();
    assert.deepEqual(await versionButtons(page), ['2', '1*']);
    await page.getByRole('button', { name: 'Prompt Management' }).click();
    const listed = page.getByTestId('prompt-card');
    await listed.waitFor();
    assert.equal(await listed.getByTestId('card-score').textContent(), '7.5');
    assert.equal(await listed.getByTestId('card-score').locator('svg').count(), 4);
    await screenshot(page, 'evaluation-native-library');
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('uses a key stored while the panel is open, and grades nothing when every call failed', async () => {
    endpoint.reset();
    const KEY2 = 'sk-stored-while-open-9';
    await native.invoke('batch_update_settings', {
      settings: [
        ['evaluator_model', 'grader-late'],
        ['evaluator_base_url', `${endpoint.url}/late/v1`],
        ['evaluator_api_key', ''],
        ['evaluator_timeout', '20'],
      ],
    });
    const id = await native.invoke('create_prompt', {
      promptData: { name: 'Solo', content: 'Ping', category: 3, tags: [], variables: {}, default_values: {} },
    });
    await native.invoke('create_model_backend', {
      backendData: { ...backend(null, 'Flaky GPT', { base_url: `${endpoint.url}/v1`, model: 'gpt-flaky', api_key: 'sk-flaky', category: 3 }), created_at: null, updated_at: null },
    });
    // The first call is answered, every later one fails.
    endpoint.script({ model: 'gpt-flaky' }, { content: 'pong', apiKey: 'sk-flaky', once: true });
    endpoint.script({ model: 'gpt-flaky' }, { status: 500, body: 'overloaded' });
    const graderPath = { path: '/late/v1/chat/completions', model: 'grader-late' };
    endpoint.script(graderPath, { evaluation: { scores: [], average_score: 8.24, suggestion: 'Say why.' }, apiKey: KEY2 });
    const graderRequests = () => endpoint.requests.filter((r) => r.path === graderPath.path);
    const storedScore = async () => (await native.invoke('get_prompt_versions', { origin: id }))[0].score;

    const { page, faults, log } = await native.openPage();
    const solo = page.getByTestId('prompt-card').filter({ hasText: 'Solo' });
    await solo.click();
    await page.getByRole('button', { name: 'Debug' }).click();
    const side = page.getByTestId('backend-side-panel');
    await side.getByText('Flaky GPT').waitFor();
    // Only the flaky backend: the one of the journey before, bound to no category, is offered too.
    await side.getByRole('checkbox', { name: /^Fake GPT/ }).uncheck();

    // The key is stored in the settings drawer while the panel stays open.
    await page.getByTitle('Settings', { exact: true }).click();
    const drawer = page.getByRole('dialog', { name: 'User Settings' });
    await drawer.getByRole('button', { name: 'Evaluator Model Configuration' }).click();
    await page.locator('#evaluator-api-key').fill(KEY2);
    await drawer.getByRole('button', { name: 'Save Settings' }).click();
    await until(() => log.some(({ cmd, envelope }) => cmd === 'batch_update_settings' && envelope.ok));
    await drawer.getByRole('button', { name: 'Close' }).last().click();

    const execute = side.getByRole('button', { name: 'Execute (1)' });
    await execute.click();
    const card = page.getByTestId('evaluation-card');
    await card.waitFor();
    assert.equal(await card.getByTestId('average-score').textContent(), '8.2/10');
    assert.equal(graderRequests().length, 1);
    assert.equal(graderRequests()[0].headers.authorization, `Bearer ${KEY2}`);
    assert.equal(await storedScore(), 8.2);
    await execute.waitFor();

    // Every call fails: no grader request, the stored score stays, the errors show, no grade.
    await execute.click();
    await page.getByTestId('call-result').filter({ hasText: 'Error:' }).waitFor();
    await execute.waitFor();
    assert.equal(await card.count(), 0);
    assert.equal(await page.getByTestId('evaluation-error').count(), 0);
    assert.equal(endpoint.requests.filter((r) => r.body?.model === 'gpt-flaky').length, 2);
    assert.equal(graderRequests().length, 1);
    assert.equal(log.filter(({ cmd }) => cmd === 'evaluate_prompt').length, 1);
    assert.equal(await storedScore(), 8.2);
    await screenshot(page, 'evaluation-native-all-failed');
    assert.deepEqual(faults, []);
    await page.close();
  });
});
