// The built page in Chromium against the real native side, through quillark_test_bridge.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import {
  installBridgeForwarder,
  launchBrowser,
  screenshot,
  startTestBridge,
  until,
  watchForFaults,
  withoutTestBridge,
} from './harness.mjs';

describe('built page against the native side', { skip: withoutTestBridge }, () => {
  let browser;
  let bridge;

  before(async () => {
    bridge = await startTestBridge();
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await bridge?.close();
  });

  it('serves the page, answers its calls, and rejects with plain texts', async () => {
    const page = await browser.context.newPage();
    const faults = await watchForFaults(page);
    const log = await installBridgeForwarder(page, bridge.url);
    await page.goto(bridge.url);
    assert.equal(await page.title(), 'Quillark');

    // The localisation provider's own read: a fresh database has no language row.
    await until(() => log.some(({ cmd }) => cmd === 'get_setting'));
    assert.deepEqual(log[0], {
      cmd: 'get_setting',
      args: { key: 'language' },
      envelope: { ok: true, value: null },
    });

    const outcome = await page.evaluate(async () => {
      const { invoke } = window.__QUILLARK__;
      const settle = (promise) =>
        promise.then(
          (value) => ({ resolved: value }),
          (reason) => ({ rejectedWith: typeof reason, text: String(reason) }),
        );
      return {
        stored: await settle(invoke('update_setting', { key: 'language', value: 'de' })),
        readBack: await settle(invoke('get_setting', { key: 'language' })),
        unknown: await settle(invoke('no_such_command', {})),
        badArgs: await settle(invoke('get_prompt', {})),
      };
    });
    assert.deepEqual(outcome.stored, { resolved: null });
    assert.equal(outcome.readBack.resolved.value, 'de');
    assert.deepEqual(outcome.unknown, { rejectedWith: 'string', text: 'Command no_such_command not found' });
    assert.equal(outcome.badArgs.rejectedWith, 'string');
    assert.match(outcome.badArgs.text, /^invalid args `id` for command `get_prompt`/);

    await screenshot(page, 'native-bridge');
    assert.deepEqual(faults, []);
    await page.close();
  });
});
