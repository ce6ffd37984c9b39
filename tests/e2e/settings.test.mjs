// The settings drawer in Chromium: the evaluator card, the local server tab with its start, stop,
// auto-start choice and the once-per-page auto-start check, and the language choice (mode 1, a
// scripted bridge that keeps settings and server state as the native side does, and a paused
// clock); then the same drawer against the real native side, whose local API the test calls
// over a real socket (mode 2).
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { after, describe, it } from 'node:test';
import {
  exposure,
  nativeJourneys,
  screenshot,
  scriptedJourneys,
  settle,
  until,
  withoutTestBridge,
} from './harness.mjs';

const KEY = 'sk-evaluator-secret-5512';

// The rows the native store seeds (the long evaluator instruction left out).
const seeded = {
  evaluator_model: 'gpt-3.5-turbo',
  evaluator_base_url: 'https://api.openai.com/v1',
  evaluator_api_key: '',
  evaluator_timeout: '30',
  local_server_port: '30017',
  local_server_auto_start: 'false',
  local_server_enabled: 'false',
};

/**
 * Settings and the local server's state, answered the way the native commands answer them
 * (start refuses while running, the check starts only when both flags are "true", a port that
 * is not an integer is refused before anything is written).
 */
function fakeNative(settings = {}) {
  const stored = new Map(Object.entries({ ...seeded, ...settings }));
  const server = { running: false, port: 30017 };
  const rows = () =>
    [...stored].map(([key, value], index) => ({
      id: index + 1, key, value, description: null, created_at: '2026-01-01 00:00:00', updated_at: '2026-01-01 00:00:00',
    }));
  return {
    stored,
    server,
    answers: {
      get_settings: { compute: rows },
      get_setting: { compute: ({ key }) => rows().find((row) => row.key === key) ?? null },
      update_setting: {
        compute: ({ key, value }) => {
          stored.set(key, value);
          return null;
        },
      },
      batch_update_settings: {
        compute: ({ settings: pairs }) => {
          for (const [key, value] of pairs) stored.set(key, value);
          return null;
        },
      },
      get_http_server_status: { compute: () => [server.running, server.port] },
      start_http_server: {
        compute: ({ port }) => {
          if (server.running) throw new Error('HTTP服务器已经在运行');
          Object.assign(server, { running: true, port });
          return null;
        },
      },
      stop_http_server: {
        compute: () => {
          server.running = false;
          return null;
        },
      },
      update_local_server_settings: {
        compute: ({ port, autoStart, enabled }) => {
          if (!Number.isInteger(port)) throw new Error('invalid type: null, expected i32 for key `port`');
          stored.set('local_server_port', String(port));
          stored.set('local_server_auto_start', String(autoStart));
          stored.set('local_server_enabled', String(enabled));
          return null;
        },
      },
      check_auto_start_server: {
        compute: () => {
          const on = (key) => stored.get(key) === 'true';
          if (on('local_server_auto_start') && on('local_server_enabled') && !server.running) {
            Object.assign(server, { running: true, port: Number.parseInt(stored.get('local_server_port'), 10) || 30017 });
          }
          return null;
        },
      },
    },
  };
}

/** The faults left once the console errors a journey provokes on purpose are taken out. */
const unexpected = (faults, ...expected) =>
  faults.filter((fault) => !expected.some((start) => fault.startsWith(`console error: ${start}`)));

/** A box's width in rem (evaluated in the page). */
const widthInRem = (box) => box.getBoundingClientRect().width / Number.parseFloat(getComputedStyle(document.documentElement).fontSize);

const drawer = (page) => page.getByRole('dialog', { name: 'User Settings' });
/** Waits until the status bar's server state reads `text`. */
const serverStateReads = (page, text) =>
  page.waitForFunction((wanted) => document.querySelector('[data-testid=server-state]')?.textContent === wanted, text);
const serverUrl = (page) => page.getByTestId('server-url').textContent();

describe('settings drawer with a scripted bridge', () => {
  const journeys = scriptedJourneys();

  // A page with a paused clock on the empty library, after the drawer's own first reads.
  async function openPage(native, answers = {}, options = {}) {
    const opened = await journeys.openLibrary([], { ...native.answers, ...answers }, options);
    // The shell's status at start, then the drawer's: settings first, the status after them.
    await opened.bridge.nthCall('get_http_server_status', 2);
    await settle(opened.page);
    return opened;
  }

  async function openDrawer(page, tab) {
    await page.getByTitle('Settings', { exact: true }).click();
    await drawer(page).waitFor();
    if (tab) await drawer(page).getByRole('navigation', { name: 'Tabs' }).getByRole('button', { name: tab }).click();
  }

  it('reads the settings and the status, then checks the auto-start once per page life', async () => {
    const native = fakeNative({ local_server_auto_start: 'true', local_server_enabled: 'true', local_server_port: '30200' });
    const { page, faults, consoleLines, bridge } = await openPage(native);
    assert.deepEqual(bridge.names(), [
      'get_setting',
      'get_latest_prompts',
      'get_categories',
      'get_http_server_status',
      'get_settings',
      'get_http_server_status',
    ]);

    // 2,000 ms after the drawer's reads have answered, and not a moment before.
    await page.clock.runFor(1999);
    await settle(page);
    assert.deepEqual(bridge.callsOf('check_auto_start_server'), []);
    const from = bridge.calls.length;
    await page.clock.runFor(1);
    await bridge.nthCall('check_auto_start_server', 1);
    await bridge.nthCall('get_http_server_status', 4);
    // The shell asks for the status at once (its status bar), then the drawer reads its own.
    assert.deepEqual(bridge.callsSince(from).map(([cmd]) => cmd), [
      'check_auto_start_server',
      'get_http_server_status',
      'get_http_server_status',
    ]);
    assert.ok(consoleLines.includes('log: 检查自动启动服务器设置...'));
    assert.deepEqual(native.server, { running: true, port: 30200 });
    // The status bar says so long before its next five-second reading.
    await serverStateReads(page, 'Server Running: 30200');

    await openDrawer(page, 'Local Server');
    await drawer(page).getByText('Server Running').waitFor();
    assert.match(await drawer(page).innerText(), /Current Port: 30200/);

    // The user stops the server; view loads build the drawer anew, but no second check comes.
    await drawer(page).getByRole('button', { name: 'Stop Server' }).click();
    await drawer(page).getByText('Server Stopped').waitFor();
    await drawer(page).getByRole('button', { name: 'Close' }).last().click();
    for (const view of ['Model Backends', 'Prompt Management']) {
      const reads = bridge.callsOf('get_settings').length;
      await page.getByRole('button', { name: view }).click();
      await bridge.nthCall('get_settings', reads + 1);
      await settle(page);
    }
    await page.clock.runFor(1000);
    // A refresh as well, then long past every drawer's 2,000 ms.
    await page.getByTitle('Refresh').click();
    await page.clock.runFor(10_000);
    await settle(page);
    assert.equal(bridge.callsOf('check_auto_start_server').length, 1);
    assert.equal(native.server.running, false);
    await openDrawer(page, 'Local Server');
    await drawer(page).getByText('Server Stopped').waitFor();
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('makes the one check even when a view switch removes the first drawer before it fires', async () => {
    const native = fakeNative({ local_server_auto_start: 'true', local_server_enabled: 'true' });
    const { page, faults, bridge } = await openPage(native);
    await page.clock.runFor(1000);
    await page.getByRole('button', { name: 'Model Backends' }).click();
    await bridge.nthCall('get_settings', 2);
    await settle(page);
    await page.clock.runFor(1000);
    await bridge.nthCall('check_auto_start_server', 1);
    await page.clock.runFor(5000);
    await settle(page);
    assert.equal(bridge.callsOf('check_auto_start_server').length, 1);
    assert.equal(native.server.running, true);
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('starts and stops the server: the exact commands, the running state, the locked port', async () => {
    const native = fakeNative();
    const { page, faults, dialogs, bridge } = await openPage(native, { start_http_server: { deferred: true } });
    await openDrawer(page);
    assert.equal(
      await drawer(page).getByRole('navigation', { name: 'Tabs' }).getByRole('button').allTextContents().then((t) => t.join('|')),
      'Evaluation Model Configuration|Local Server|General Settings',
    );
    // Long labels wrap under their icons; the icons keep their size.
    assert.deepEqual(
      await drawer(page).locator('nav svg').evaluateAll((icons) => icons.map((icon) => icon.getBoundingClientRect().width / Number.parseFloat(getComputedStyle(document.documentElement).fontSize))),
      [1, 1, 1],
    );
    await drawer(page).getByRole('button', { name: 'Local Server' }).click();
    const panel = drawer(page);
    await panel.getByText('Server Stopped').waitFor();
    assert.match(await panel.innerText(), /Current Port: 30017/);
    assert.equal(await serverUrl(page), 'http://127.0.0.1:30017');
    assert.deepEqual(await panel.locator('li').allInnerTexts(), [
      'GET /prompts/search?q=keyword - Search for prompts by keyword',
      'GET /prompts/{id} - Get prompt details by ID',
      'GET /categories - Get all categories',
      'GET /tags - Get all tags',
      'GET /prompts/category/{category_id} - Get prompts by category ID',
      'GET /prompts/tag/{tag} - Get prompts by tag',
    ]);
    await screenshot(page, 'settings-server-stopped');

    const startButton = panel.getByRole('button', { name: 'Start Server' });
    const portBox = page.locator('#server-port');
    // The URL follows the port box; Start needs a port from 1024 to 65535.
    for (const [text, enabled] of [['', false], ['80', false], ['1023', false], ['65536', false], ['1024', true], ['31000', true]]) {
      await portBox.fill(text);
      assert.equal(await startButton.isEnabled(), enabled, `port "${text}"`);
      assert.equal(await serverUrl(page), `http://127.0.0.1:${text}`);
    }

    const from = bridge.calls.length;
    await startButton.click();
    const start = await bridge.nthCall('start_http_server', 1);
    assert.deepEqual(start.args, { port: 31000 });
    const busy = panel.getByRole('button', { name: 'Starting...' });
    assert.equal(await busy.isDisabled(), true);
    // The native side records the start, then answers.
    Object.assign(native.server, { running: true, port: 31000 });
    start.resolve(null);
    await panel.getByText('Server Running').waitFor();
    await panel.getByRole('button', { name: 'Stop Server' }).waitFor();
    await bridge.nthCall('update_local_server_settings', 1);
    assert.deepEqual(
      bridge.callsSince(from),
      [
        ['start_http_server', { port: 31000 }],
        ['get_http_server_status', {}],
        ['update_local_server_settings', { port: 31000, autoStart: false, enabled: true }],
      ],
    );
    assert.equal(await portBox.isDisabled(), true);
    assert.match(await panel.innerText(), /Current Port: 31000/);
    assert.equal(
      await panel.getByTestId('server-status-dot').evaluate((dot) => getComputedStyle(dot).backgroundColor),
      await page.evaluate(() => {
        const probe = document.createElement('span');
        probe.className = 'bg-green-500';
        document.body.append(probe);
        const colour = getComputedStyle(probe).backgroundColor;
        probe.remove();
        return colour;
      }),
    );
    assert.deepEqual(Object.fromEntries([...native.stored].filter(([key]) => key.startsWith('local_server'))), {
      local_server_port: '31000',
      local_server_auto_start: 'false',
      local_server_enabled: 'true',
    });
    await screenshot(page, 'settings-server-running');

    // Stop writes no setting; the status keeps the server's last port, the URL the port box.
    const beforeStop = bridge.calls.length;
    await panel.getByRole('button', { name: 'Stop Server' }).click();
    await panel.getByText('Server Stopped').waitFor();
    assert.deepEqual(bridge.callsSince(beforeStop).map(([cmd]) => cmd), ['stop_http_server', 'get_http_server_status']);
    assert.equal(await portBox.isEnabled(), true);
    await portBox.fill('32000');
    assert.match(await panel.innerText(), /Current Port: 31000/);
    assert.equal(await serverUrl(page), 'http://127.0.0.1:32000');
    assert.equal(native.stored.get('local_server_enabled'), 'true');
    assert.deepEqual(dialogs, []);
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('shows a refused start in the alert and the server stopped; a failed settings write after a start is a save failure', async () => {
    const native = fakeNative();
    const refusal = 'HTTP服务器错误: 无法绑定 127.0.0.1:30017: Address already in use';
    const { page, faults, dialogs, bridge } = await openPage(native, {
      start_http_server: { error: refusal },
    });
    await openDrawer(page, 'Local Server');
    const panel = drawer(page);
    await panel.getByRole('button', { name: 'Start Server' }).click();
    await until(() => dialogs.length === 1);
    await settle(page);
    assert.deepEqual(dialogs, [{ type: 'alert', message: `启动服务器失败: ${refusal}` }]);
    assert.equal(await panel.getByRole('button', { name: 'Start Server' }).isEnabled(), true);
    assert.equal(await panel.getByText('Server Stopped').count(), 1);
    assert.deepEqual(bridge.callsOf('update_local_server_settings'), []);

    bridge.answer('start_http_server', native.answers.start_http_server);
    bridge.answer('update_local_server_settings', { error: '保存启用设置失败: database is locked' });
    await panel.getByRole('button', { name: 'Start Server' }).click();
    await until(() => dialogs.length === 2);
    await panel.getByRole('button', { name: 'Stop Server' }).waitFor();
    await settle(page);
    assert.equal(await panel.getByRole('button', { name: 'Stop Server' }).isEnabled(), true);
    assert.deepEqual(dialogs[1], { type: 'alert', message: '保存设置失败: 保存启用设置失败: database is locked' });
    assert.equal(dialogs.length, 2);
    assert.equal(await panel.getByText('Server Running').count(), 1);
    // The stored port went out with both starts; the write after the good one asked for enabled.
    assert.deepEqual(
      bridge.calls.filter(({ cmd }) => cmd === 'start_http_server' || cmd === 'update_local_server_settings').map(({ cmd, args }) => [cmd, args]),
      [
        ['start_http_server', { port: 30017 }],
        ['start_http_server', { port: 30017 }],
        ['update_local_server_settings', { port: 30017, autoStart: false, enabled: true }],
      ],
    );
    assert.deepEqual(unexpected(faults, '启动服务器失败:', '保存服务器设置失败:'), []);
    await page.close();
  });

  it('saves the auto-start choice, and reverts it with an alert when the port cannot be stored', async () => {
    const native = fakeNative();
    const { page, faults, consoleLines, dialogs, bridge } = await openPage(native, {}, { clipboard: journeys.url });
    await openDrawer(page, 'Local Server');
    const panel = drawer(page);
    const box = page.locator('#auto-start');
    await box.check();
    assert.deepEqual((await bridge.nthCall('update_local_server_settings', 1)).args, { port: 30017, autoStart: true, enabled: false });
    await until(() => consoleLines.includes('log: 自动启动设置已保存: true'));
    assert.equal(native.stored.get('local_server_auto_start'), 'true');
    assert.ok(consoleLines.includes('log: Checkbox changed from false to true'));
    assert.equal(await box.isChecked(), true);

    // An out-of-range port is still stored through the checkbox; no port at all is refused.
    await page.locator('#server-port').fill('80');
    await box.uncheck();
    await bridge.nthCall('update_local_server_settings', 2);
    assert.deepEqual(bridge.callsOf('update_local_server_settings')[1].args, { port: 80, autoStart: false, enabled: false });
    await page.locator('#server-port').fill('');
    await box.check();
    await bridge.nthCall('update_local_server_settings', 3);
    assert.deepEqual(bridge.callsOf('update_local_server_settings')[2].args, { port: null, autoStart: true, enabled: false });
    await page.waitForFunction(() => !document.querySelector('#auto-start').checked);
    assert.deepEqual(dialogs, [{ type: 'alert', message: '保存设置失败: invalid type: null, expected i32 for key `port`' }]);
    assert.equal(native.stored.get('local_server_auto_start'), 'false');

    // The copy button puts the URL on the clipboard and says so on the console only.
    await page.locator('#server-port').fill('30500');
    await panel.getByTitle('Copy Server URL').click();
    await page.waitForFunction(() => navigator.clipboard.readText().then((text) => text === 'http://127.0.0.1:30500'));
    assert.ok(consoleLines.includes('log: Server URL copied to clipboard'));
    assert.deepEqual(unexpected(faults, '保存自动启动设置失败:'), []);
    await page.close();
  });

  it('shows the evaluator card folded, tests the connection, saves the four pairs in order', async () => {
    const native = fakeNative();
    const { page, faults, consoleLines, dialogs, bridge } = await openPage(native);
    // Hold the card's reading to see its placeholder.
    bridge.answer('get_settings', { deferred: true });
    await openDrawer(page);
    const card = drawer(page);
    await card.getByTestId('evaluator-skeleton').waitFor();
    await bridge.nthCall('get_settings', 3);
    await screenshot(page, 'settings-evaluator-loading');
    for (const call of bridge.callsOf('get_settings').slice(1)) call.resolve(native.answers.get_settings.compute());
    bridge.answer('get_settings', native.answers.get_settings);
    await card.getByText('Model: gpt-3.5-turbo').waitFor();
    assert.equal(await card.getByText('API Key Not Configured').count(), 1);
    const dotColour = () => card.getByTestId('evaluator-key-dot').evaluate((dot) => getComputedStyle(dot).backgroundColor);
    const yellow = await dotColour();
    await screenshot(page, 'settings-evaluator-folded');

    await card.getByRole('button', { name: 'Evaluator Model Configuration' }).click();
    assert.equal(await page.locator('#evaluator-model').inputValue(), 'gpt-3.5-turbo');
    assert.equal(await page.locator('#evaluator-base-url').inputValue(), 'https://api.openai.com/v1');
    assert.equal(await page.locator('#evaluator-base-url').getAttribute('placeholder'), '如: https://api.openai.com/v1');
    assert.equal(await page.locator('#evaluator-api-key').getAttribute('type'), 'password');
    assert.equal(await page.locator('#evaluator-timeout').inputValue(), '30');
    // The time-out box is 8rem wide, not the card's width.
    assert.equal(await page.locator('#evaluator-timeout').evaluate(widthInRem), 8);

    await card.getByRole('button', { name: 'Test Connection' }).click();
    await page.locator('#evaluator-api-key').fill(KEY);
    await card.getByRole('button', { name: 'Test Connection' }).click();
    await until(() => dialogs.length === 2);
    assert.deepEqual(dialogs, [
      { type: 'alert', message: 'Please fill in the API key first' },
      { type: 'alert', message: 'Connection test feature to be implemented' },
    ]);
    await page.locator('#evaluator-model').fill('gpt-4o-mini');
    await page.locator('#evaluator-timeout').fill('');
    await screenshot(page, 'settings-evaluator-open');
    await card.getByRole('button', { name: 'Save Settings' }).click();
    const saved = await bridge.nthCall('batch_update_settings', 1);
    assert.deepEqual(saved.args, {
      settings: [
        ['evaluator_model', 'gpt-4o-mini'],
        ['evaluator_base_url', 'https://api.openai.com/v1'],
        ['evaluator_api_key', KEY],
        ['evaluator_timeout', '30'],
      ],
    });
    await card.getByRole('button', { name: 'Save Settings' }).waitFor();
    assert.ok(consoleLines.includes('log: Evaluator settings saved successfully'));

    // A time-out at or below 0 can never be a wait: it is stored as 30; 5 is stored as typed.
    for (const [typed, stored] of [['-3', '30'], ['5', '5']]) {
      await page.locator('#evaluator-timeout').fill(typed);
      const saves = bridge.callsOf('batch_update_settings').length;
      await card.getByRole('button', { name: 'Save Settings' }).click();
      const call = await bridge.nthCall('batch_update_settings', saves + 1);
      await card.getByRole('button', { name: 'Save Settings' }).waitFor();
      assert.deepEqual(call.args.settings[3], ['evaluator_timeout', stored]);
    }
    await card.getByRole('button', { name: 'Collapse' }).click();
    await card.getByText('Configured', { exact: true }).waitFor();
    assert.equal(await card.getByText('Model: gpt-4o-mini').count(), 1);
    assert.notEqual(await dotColour(), yellow);

    // Another tab and back: a fresh card, folded, reading the stored values.
    await drawer(page).getByRole('button', { name: 'General Settings' }).click();
    await drawer(page).getByRole('button', { name: 'Evaluation Model Configuration' }).click();
    await card.getByText('Configured', { exact: true }).waitFor();
    assert.equal(native.stored.get('evaluator_timeout'), '5');

    // A refused save: the alert with the native text; the form stays as it is.
    bridge.answer('batch_update_settings', { error: 'database is locked' });
    await card.getByRole('button', { name: 'Evaluator Model Configuration' }).click();
    await card.getByRole('button', { name: 'Save Settings' }).click();
    await until(() => dialogs.length === 3);
    await card.getByRole('button', { name: 'Save Settings' }).waitFor();
    assert.deepEqual(dialogs.at(-1), { type: 'alert', message: '保存设置失败: database is locked' });
    assert.equal(await page.locator('#evaluator-api-key').inputValue(), KEY);

    assert.deepEqual(await exposure(page, KEY), { text: false, markup: false, boxes: false });
    assert.deepEqual(consoleLines.filter((line) => line.includes(KEY)), []);
    assert.deepEqual(dialogs.filter(({ message }) => message.includes(KEY)), []);
    assert.deepEqual(unexpected(faults, 'Failed to save evaluator settings'), []);
    await page.close();
  });

  it('keeps the evaluator Save disabled after a failed read', async () => {
    const native = fakeNative({ evaluator_api_key: KEY });
    const { page, faults, bridge } = await openPage(native);
    bridge.answer('get_settings', { error: 'database is locked' });
    await openDrawer(page);
    const card = drawer(page);
    await card.getByText('Model: gpt-3.5-turbo').waitFor();
    await card.getByRole('button', { name: 'Evaluator Model Configuration' }).click();
    assert.equal(await card.getByRole('button', { name: 'Save Settings' }).isDisabled(), true);
    assert.equal(native.stored.get('evaluator_api_key'), KEY);
    assert.deepEqual(bridge.callsOf('batch_update_settings'), []);
    assert.deepEqual(unexpected(faults, 'Failed to load evaluator settings', '加载服务器设置失败:'), []);
    await page.close();
  });

  it('switches every screen to Deutsch at once and stores the choice; the same choice sends nothing', async () => {
    const native = fakeNative();
    const backend = {
      id: 3, name: 'Office', provider: 'openai', base_url: 'https://h/v1', api_key: KEY, model: 'gpt-4o', api_type: 'openai',
      max_tokens: 100, temperature: 0.5, timeout: 30, is_active: true, category: 1,
    };
    const { page, faults, consoleLines, dialogs, bridge } = await openPage(native, { get_model_backends: { value: [backend] } });
    await page.getByRole('button', { name: 'Model Backends' }).click();
    await page.getByText('Backend List').waitFor();
    await openDrawer(page, 'General Settings');
    const panel = drawer(page);
    assert.deepEqual(await panel.locator('dl > div').allInnerTexts(), [
      'Version:\n1.0.7',
      'Build:\nDevelopment',
      'Framework:\nWebKitGTK + React',
    ]);
    const select = page.locator('#language-select');
    assert.equal(await select.inputValue(), 'en');
    assert.deepEqual(await select.locator('option').allTextContents(), ['English', '中文', '日本語', 'Deutsch', 'Español']);
    await screenshot(page, 'settings-general');

    await select.selectOption({ label: 'Deutsch' });
    await page.getByRole('dialog', { name: 'Benutzereinstellungen' }).waitFor();
    // Behind the drawer: the sidebar, the backend list with its card, the status bar.
    const body = await page.locator('body').innerText();
    for (const text of ['Modell-Backends', 'Backend-Liste', 'Aktiviert', 'Textgenerierung', 'Server gestoppt', 'Allgemeine Einstellungen', 'Sprache']) {
      assert.ok(body.includes(text), `no "${text}" on the page`);
    }
    for (const text of ['Backend List', 'Enabled', 'Text Generation', 'Server Stopped', 'General Settings']) {
      assert.ok(!body.includes(text), `"${text}" is still English`);
    }
    assert.deepEqual((await bridge.nthCall('update_setting', 1)).args, { key: 'language', value: 'de' });
    await until(() => consoleLines.includes('log: Language changed successfully to: de'));
    assert.ok(consoleLines.includes('log: Language changed successfully to: de'));
    await screenshot(page, 'settings-general-de');

    await select.selectOption('de');
    await settle(page);
    assert.equal(bridge.callsOf('update_setting').length, 1);

    // A choice that cannot be stored stays in force for this run, with an alert.
    bridge.answer('update_setting', { error: 'database is locked' });
    await select.selectOption('zh');
    await page.getByRole('dialog', { name: '用户设置' }).waitFor();
    await bridge.nthCall('update_setting', 2);
    await until(() => dialogs.length === 1);
    assert.deepEqual(dialogs, [{ type: 'alert', message: '语言切换失败' }]);
    assert.equal(native.stored.get('language'), 'de');
    await screenshot(page, 'settings-general-zh');
    assert.deepEqual(unexpected(faults, 'Failed to change language:'), []);
    await page.close();
  });
});

/** A port no one listens on at the moment of asking. */
async function freePort() {
  const probe = createServer();
  await new Promise((ready) => probe.listen(0, '127.0.0.1', ready));
  const { port } = probe.address();
  await new Promise((done) => probe.close(done));
  return port;
}

/** GET on the local API over a real socket: the status and the parsed body, or the error code. */
async function getLocal(port, path) {
  try {
    const reply = await fetch(`http://127.0.0.1:${port}${path}`);
    return { status: reply.status, body: await reply.json() };
  } catch (error) {
    return { error: error.cause?.code ?? error.message };
  }
}

describe('settings drawer against the native side', { skip: withoutTestBridge }, () => {
  // Declared first, so it runs before the bridge is closed.
  after(() => native.invoke('stop_http_server').catch(() => {}));
  const native = nativeJourneys();

  async function openNative(options) {
    const opened = await native.openPage(options);
    await opened.page.getByTitle(/^(Settings|Einstellungen)$/).waitFor();
    return opened;
  }

  it('starts the local API from the drawer, answers GET /tags, stops it, and stores the settings', async () => {
    await native.invoke('create_prompt', {
      promptData: { name: 'Tagged', content: 'x', category: 1, tags: ['native-tag'], variables: {}, default_values: {} },
    });
    const port = await freePort();
    const { page, faults, dialogs } = await openNative();
    await page.getByTitle('Settings').click();
    await drawer(page).getByRole('button', { name: 'Local Server' }).click();
    const panel = drawer(page);
    await panel.getByText('Server Stopped').waitFor();
    await page.locator('#server-port').fill(String(port));
    await panel.getByRole('button', { name: 'Start Server' }).click();
    await panel.getByRole('button', { name: 'Stop Server' }).waitFor();
    assert.match(await panel.innerText(), new RegExp(`Current Port: ${port}`));

    const tags = await getLocal(port, '/tags');
    assert.equal(tags.status, 200);
    assert.equal(tags.body.success, true);
    assert.ok(tags.body.data.includes('native-tag'), JSON.stringify(tags.body));
    assert.deepEqual(await native.invoke('get_http_server_status'), [true, port]);

    await panel.getByRole('button', { name: 'Stop Server' }).click();
    await panel.getByRole('button', { name: 'Start Server' }).waitFor();
    assert.deepEqual(await getLocal(port, '/tags'), { error: 'ECONNREFUSED' });

    const stored = Object.fromEntries(
      (await native.invoke('get_settings'))
        .filter(({ key }) => key.startsWith('local_server'))
        .map(({ key, value }) => [key, value]),
    );
    assert.deepEqual(stored, { local_server_port: String(port), local_server_auto_start: 'false', local_server_enabled: 'true' });

    // A port another program holds: the native side refuses the start, the drawer shows it stopped.
    const holder = createServer();
    await new Promise((ready) => holder.listen(0, '127.0.0.1', ready));
    const busyPort = holder.address().port;
    try {
      await page.locator('#server-port').fill(String(busyPort));
      await panel.getByRole('button', { name: 'Start Server' }).click();
      await until(() => dialogs.length === 1);
      assert.match(dialogs[0].message, /^启动服务器失败: HTTP服务器错误: /);
      assert.equal(await panel.getByText('Server Stopped').count(), 1);
      assert.deepEqual((await native.invoke('get_http_server_status'))[0], false);
    } finally {
      await new Promise((done) => holder.close(done));
    }
    assert.deepEqual(unexpected(faults, '启动服务器失败:'), []);
    await page.close();
  });

  it('starts the server by itself at the next page start when auto-start is ticked', async () => {
    const port = await freePort();
    const first = await openNative();
    await first.page.getByTitle('Settings').click();
    await drawer(first.page).getByRole('button', { name: 'Local Server' }).click();
    await first.page.locator('#server-port').fill(String(port));
    await drawer(first.page).getByRole('button', { name: 'Start Server' }).click();
    await drawer(first.page).getByRole('button', { name: 'Stop Server' }).waitFor();
    await first.page.locator('#auto-start').check();
    await until(() => first.log.some(({ cmd, args, envelope }) => cmd === 'update_local_server_settings' && args.autoStart && envelope.ok));
    await drawer(first.page).getByRole('button', { name: 'Stop Server' }).click();
    await drawer(first.page).getByRole('button', { name: 'Start Server' }).waitFor();
    assert.deepEqual(first.faults, []);
    await first.page.close();
    const flags = Object.fromEntries((await native.invoke('get_settings')).map(({ key, value }) => [key, value]));
    assert.equal(flags.local_server_auto_start, 'true');
    assert.equal(flags.local_server_enabled, 'true');
    assert.deepEqual(await getLocal(port, '/tags'), { error: 'ECONNREFUSED' });

    // A paused clock: the check fires when the test moves it 2 s on, and the status bar must
    // show the running server then, without the next five-second reading.
    const next = await openNative({ clock: true });
    try {
      await until(() => next.log.filter(({ cmd }) => cmd === 'get_http_server_status').length === 2);
      await settle(next.page);
      await next.page.clock.runFor(2000);
      await serverStateReads(next.page, `Server Running: ${port}`);
      // The log is kept in the order of the answers: the page's own list load, still on its way
      // on a busy machine, may land among these; only the server's commands are compared.
      const serverCalls = next.log
        .map(({ cmd }) => cmd)
        .filter((cmd) => cmd === 'check_auto_start_server' || cmd === 'get_http_server_status');
      const afterCheck = serverCalls.slice(serverCalls.indexOf('check_auto_start_server'));
      assert.deepEqual(afterCheck.slice(0, 3), ['check_auto_start_server', 'get_http_server_status', 'get_http_server_status']);
      assert.equal((await getLocal(port, '/tags')).status, 200);
      assert.deepEqual(next.faults, []);
    } finally {
      // Whatever failed above, the next journeys start with the server stopped and no auto-start.
      await native.invoke('stop_http_server');
      await native.invoke('update_local_server_settings', { port, autoStart: false, enabled: false });
      await next.page.close();
    }
  });

  it('keeps the language chosen in the drawer across a reload', async () => {
    const { page, faults, log } = await openNative();
    await page.getByTitle('Settings').click();
    await drawer(page).getByRole('button', { name: 'General Settings' }).click();
    await page.locator('#language-select').selectOption('de');
    await page.getByRole('dialog', { name: 'Benutzereinstellungen' }).waitFor();
    await until(() => log.some(({ cmd, envelope }) => cmd === 'update_setting' && envelope.ok));
    assert.deepEqual(await native.invoke('get_setting', { key: 'language' }).then((row) => row?.value), 'de');

    await page.reload();
    await page.getByRole('button', { name: 'Modell-Backends' }).waitFor();
    await page.getByTitle('Einstellungen').click();
    await page.getByRole('dialog', { name: 'Benutzereinstellungen' }).waitFor();
    await page.getByRole('button', { name: 'Allgemeine Einstellungen' }).click();
    assert.equal(await page.locator('#language-select').inputValue(), 'de');
    assert.match(await page.locator('footer').first().innerText(), /Server gestoppt/);
    await screenshot(page, 'settings-native-de');
    await native.invoke('update_setting', { key: 'language', value: 'en' });
    assert.deepEqual(faults, []);
    await page.close();
  });
});
