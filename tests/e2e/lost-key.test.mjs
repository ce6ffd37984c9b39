// A key file that goes missing, against the real native side: start-up says so on standard
// error; the page shows the sealed keys as empty, the evaluator card is saved as it loaded and a
// backend's key is typed in again; once the original key file is back every key reads as it was
// stored, but the one typed in on purpose.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import {
  captureDialogs,
  distDir,
  installBridgeForwarder,
  invokeNative,
  launchChromium,
  startTestBridge,
  until,
  watchForFaults,
  withoutTestBridge,
} from './harness.mjs';

const BACKEND_KEY = 'sk-lost-backend-6120';
const UNTOUCHED_KEY = 'sk-lost-untouched-6122';
const EVALUATOR_KEY = 'sk-lost-evaluator-6121';
const RETYPED_KEY = 'sk-retyped-6123';

const box = (page, label) => page.getByLabel(label, { exact: true });
const drawer = (page) => page.getByRole('dialog', { name: 'User Settings' });

describe('a lost key file against the native side', { skip: withoutTestBridge }, () => {
  const dataDir = mkdtempSync(join(tmpdir(), 'quillark-lost-key-'));
  const keyFile = join(dataDir, 'secret.key');
  let bridge;
  let chromium;
  after(async () => {
    await chromium?.close();
    await bridge?.close();
    rmSync(dataDir, { recursive: true, force: true });
  });

  it('keeps every sealed key through the page saves, and the original key file brings them back', async () => {
    bridge = await startTestBridge(distDir, { dataDir });
    const invoke = (cmd, args) => invokeNative(bridge.url, cmd, args);
    for (const [name, key] of [['Untouched', UNTOUCHED_KEY], ['Sealed', BACKEND_KEY]]) {
      await invoke('create_model_backend', {
        backendData: {
          name,
          provider: 'openai',
          base_url: 'http://127.0.0.1:9/v1',
          api_key: key,
          model: 'gpt-4o-mini',
          api_type: 'openai',
          is_active: true,
        },
      });
    }
    await invoke('batch_update_settings', { settings: [['evaluator_api_key', EVALUATOR_KEY]] });
    await bridge.close();

    renameSync(keyFile, `${keyFile}.put-aside`);
    bridge = await startTestBridge(distDir, { dataDir });
    await until(() => bridge.stderr.includes('\n'));
    assert.equal(
      bridge.stderr,
      `3 stored API keys cannot be opened: the secret key file ${keyFile} is missing. Put the original key file back at ` +
        'that path and restart Quillark to get them back; until then they read as empty and are kept as stored. If the ' +
        'original is lost for good, type the keys again: new keys are sealed with an added key file beside it.\n',
    );

    chromium = await launchChromium();
    const page = await chromium.newPage();
    const faults = await watchForFaults(page);
    captureDialogs(page);
    const log = await installBridgeForwarder(page, bridge.url);
    await page.goto(bridge.url);

    // A backend's editor shows its key empty; the user types it in again, on purpose.
    await page.getByRole('button', { name: 'Model Backends' }).click();
    await page.getByRole('button', { name: /^Sealed/ }).click();
    await page.getByRole('button', { name: 'Edit' }).click();
    assert.equal(await box(page, 'API Key *').inputValue(), '');
    await box(page, 'Name *').fill('Sealed 2');
    await box(page, 'API Key *').fill(RETYPED_KEY);
    await page.getByRole('button', { name: 'Save' }).click();
    await page.getByRole('heading', { name: 'Sealed 2' }).waitFor();
    const update = log.find(({ cmd }) => cmd === 'update_model_backend');
    assert.equal(update.args.backendData.name, 'Sealed 2');
    assert.equal(update.args.backendData.api_key, RETYPED_KEY);
    assert.equal(update.envelope.ok, true);

    // The evaluator card, saved as it loaded: the key it shows as not configured goes out empty.
    await page.getByTitle('Settings', { exact: true }).click();
    const card = drawer(page);
    await card.getByText('API Key Not Configured').waitFor();
    await card.getByRole('button', { name: 'Evaluator Model Configuration' }).click();
    await card.getByRole('button', { name: 'Save Settings' }).click();
    await until(() => log.some(({ cmd }) => cmd === 'batch_update_settings'));
    const save = log.find(({ cmd }) => cmd === 'batch_update_settings');
    assert.deepEqual(save.args.settings[2], ['evaluator_api_key', '']);
    assert.equal(save.envelope.ok, true);
    assert.deepEqual(faults, []);
    await page.close();
    await bridge.close();
    assert.equal(existsSync(keyFile), false, 'no key file is made while stored keys need the original');

    renameSync(`${keyFile}.put-aside`, keyFile);
    bridge = await startTestBridge(distDir, { dataDir });
    const keys = Object.fromEntries((await invoke('get_model_backends')).map(({ name, api_key }) => [name, api_key]));
    assert.deepEqual(keys, { 'Sealed 2': RETYPED_KEY, Untouched: UNTOUCHED_KEY });
    const settings = Object.fromEntries((await invoke('get_settings')).map(({ key, value }) => [key, value]));
    assert.equal(settings.evaluator_api_key, EVALUATOR_KEY);
    assert.equal(bridge.stderr, '');
  });
});
