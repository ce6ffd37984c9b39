// The built page in Chromium with an in-page stand-in for the shell's bridge.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import {
  installBridgeStandIn,
  launchBrowser,
  screenshot,
  serveDist,
  until,
  watchForFaults,
} from './harness.mjs';

describe('built page with a bridge stand-in', () => {
  let browser;
  let server;

  before(async () => {
    server = await serveDist();
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.close();
  });

  it('loads under its policy, fills the window and asks for the stored language first', async () => {
    const page = await browser.context.newPage();
    const faults = await watchForFaults(page);
    await installBridgeStandIn(page, {
      get_setting: { value: { id: 1, key: 'language', value: 'de' } },
      get_latest_prompts: { value: [] },
      get_categories: { value: [] },
      get_http_server_status: { value: [false, 30017] },
      get_settings: { value: [] },
    });
    await page.goto(server.url);
    await page.waitForFunction(() => window.__bridgeCalls.length >= 4);

    assert.equal(await page.title(), 'Quillark');
    // The language first (the provider's own read), then the first view load and the status.
    assert.deepEqual((await page.evaluate(() => window.__bridgeCalls)).slice(0, 4), [
      { cmd: 'get_setting', args: { key: 'language' } },
      { cmd: 'get_latest_prompts', args: {} },
      { cmd: 'get_categories', args: {} },
      { cmd: 'get_http_server_status', args: {} },
    ]);
    const layout = await page.evaluate(() => {
      const root = document.getElementById('root');
      const html = getComputedStyle(document.documentElement);
      return {
        fontSize: html.fontSize,
        boxSizing: getComputedStyle(root).boxSizing,
        rootHeight: root.getBoundingClientRect().height,
        rootOverflow: getComputedStyle(root).overflow,
        viewport: window.innerHeight,
        screenHeight: root.firstElementChild.getBoundingClientRect().height,
        background: getComputedStyle(document.body).backgroundColor,
      };
    });
    assert.deepEqual(layout, {
      fontSize: '14px',
      boxSizing: 'border-box',
      rootHeight: 800,
      rootOverflow: 'hidden',
      viewport: 800,
      screenHeight: 800,
      background: 'rgb(249, 250, 251)',
    });
    await screenshot(page, 'page-standin');
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('reports a Content-Security-Policy violation as a fault', async () => {
    // The watch itself must work, or every other browser test would pass blind.
    const page = await browser.context.newPage();
    const faults = await watchForFaults(page);
    await installBridgeStandIn(page, { get_latest_prompts: { value: [] }, get_categories: { value: [] } });
    await page.goto(server.url);
    await page.evaluate(() => {
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true';
      document.body.appendChild(script);
    });
    await until(() => faults.length > 0);
    assert.equal(await page.evaluate(() => window.__inlineRan), undefined);
    assert.ok(
      faults.some((fault) => fault.startsWith('CSP violation: script-src')),
      `expected a script-src violation, got ${JSON.stringify(faults)}`,
    );
    await page.close();
  });
});
