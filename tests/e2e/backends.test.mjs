// The model backend screens in Chromium: the list, the editor in its three modes with the
// browser's own constraint checks and the field messages, the shell's create / update / delete
// and search (mode 1, a scripted bridge holding the rows the way the native side would, and a
// paused clock), and the same screens against the real native side (mode 2).
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { exposure, nativeJourneys, screenshot, scriptedJourneys, settle, withoutTestBridge } from './harness.mjs';

const KEY = 'sk-journey-secret-7731';

/** Rows kept the way the native side keeps them: create answers a fresh id, dates are added. */
function backendStore(initial = []) {
  let rows = initial.map((row) => ({ ...row }));
  let nextId = 41;
  const stamp = '2026-01-05 09:00:00';
  return {
    rows: () => rows,
    answers: {
      get_model_backends: { compute: () => rows },
      search_model_backends: { compute: ({ query }) => rows.filter((row) => row.name.includes(query.trim())) },
      create_model_backend: {
        compute: ({ backendData }) => {
          const id = nextId++;
          rows = [...rows, { ...backendData, id, created_at: stamp, updated_at: stamp }];
          return id;
        },
      },
      update_model_backend: {
        compute: ({ id, backendData }) => {
          rows = rows.map((row) => (row.id === id ? { ...backendData, id, created_at: row.created_at, updated_at: stamp } : row));
          return null;
        },
      },
      delete_model_backend: {
        compute: ({ id }) => {
          rows = rows.filter((row) => row.id !== id);
          return null;
        },
      },
    },
  };
}

const hidden = { text: false, markup: false, boxes: false };

// Labels such as "Name *" are also part of "Model Name *": every lookup is exact.
const box = (page, label) => page.getByLabel(label, { exact: true });
const fieldMessages = (page) => page.locator('form p.text-red-500').allTextContents();
const borderOf = (page, label) => box(page, label).evaluate((box) => getComputedStyle(box).borderTopColor);
const heading = (page) => page.locator('form h2').textContent();

describe('model backends with a scripted bridge', () => {
  const journeys = scriptedJourneys();

  // A page on the backends view with a paused clock; the store answers the backend commands.
  async function openBackends(store, answers = {}) {
    const opened = await journeys.openLibrary([], { ...store.answers, ...answers });
    await opened.page.getByRole('button', { name: 'Model Backends' }).click();
    await opened.page.getByRole('button', { name: '新建预设模型后端' }).waitFor();
    return opened;
  }

  it('creates, shows, edits, cancels, updates and deletes a backend, the key never on screen', async () => {
    const store = backendStore();
    const { page, faults, consoleLines, dialogs, bridge } = await openBackends(store);
    await page.getByText('No model backends yet').waitFor();
    assert.equal(
      await page.getByText('Start configuring your first large model backend, supporting OpenAI, Deepseek and other providers').count(),
      1,
    );
    await screenshot(page, 'backends-empty');

    // New: the defaults, in the boxes as the user sees them.
    await page.getByRole('button', { name: '新建预设模型后端' }).click();
    assert.equal(await heading(page), 'New Model Backend');
    assert.deepEqual(
      await Promise.all(
        ['Max Token Count', 'Temperature Parameter', 'Timeout (seconds)'].map((label) => box(page, label).inputValue()),
      ),
      ['4096', '0.7', '30'],
    );
    assert.equal(await box(page, 'Enable this model backend').isChecked(), true);
    assert.equal(await box(page, 'Provider *').evaluate((box) => box.selectedOptions[0].textContent), 'Select Provider');
    // Chromium allows for the rounding of 0.7 on a 0.1 step (the default must never block a save).
    assert.equal(await box(page, 'Temperature Parameter').evaluate((box) => box.validity.valid), true);

    // Save with the required fields empty: five messages in check order, each with a red border.
    await page.getByRole('button', { name: 'Save' }).click();
    assert.deepEqual(await fieldMessages(page), [
      'Name cannot be empty',
      'Provider cannot be empty',
      'API base URL cannot be empty',
      'API key cannot be empty',
      'Model name cannot be empty',
    ]);
    const red = await borderOf(page, 'Name *');
    const grey = await borderOf(page, 'Category');
    assert.notEqual(red, grey);
    for (const label of ['Provider *', 'Base URL *', 'API Key *', 'Model Name *']) assert.equal(await borderOf(page, label), red, label);
    for (const label of ['Max Token Count', 'Temperature Parameter', 'Timeout (seconds)']) assert.equal(await borderOf(page, label), grey, label);
    await screenshot(page, 'backends-new-messages');

    // Typing into one field clears its message and border at once; the others stay.
    await box(page, 'Name *').pressSequentially('Local');
    assert.deepEqual(await fieldMessages(page), [
      'Provider cannot be empty',
      'API base URL cannot be empty',
      'API key cannot be empty',
      'Model name cannot be empty',
    ]);
    assert.equal(await borderOf(page, 'Name *'), grey);

    await box(page, 'Provider *').selectOption('openai');
    await box(page, 'Category').selectOption({ label: 'Text Generation' });
    await box(page, 'API Key *').fill(KEY);
    await box(page, 'Model Name *').fill('llama3');

    // A valid URL of another scheme, or one with its scheme in capitals: the scheme message.
    for (const url of ['ftp://h', 'HTTP://h/v1']) {
      await box(page, 'Base URL *').fill(url);
      await page.getByRole('button', { name: 'Save' }).click();
      assert.deepEqual(await fieldMessages(page), ['Please enter a valid URL (starting with http:// or https://)'], url);
    }
    // Not a URL at all: the browser refuses the submit with its own message; nothing changes.
    await box(page, 'Base URL *').fill('not a url');
    assert.notEqual(await box(page, 'Base URL *').evaluate((box) => box.validationMessage), '');
    await page.getByRole('button', { name: 'Save' }).click();
    await settle(page);
    assert.deepEqual(bridge.callsOf('create_model_backend'), []);

    // A loopback address (a model served on this machine) is a valid URL in the browser.
    await box(page, 'Base URL *').fill('http://127.0.0.1:11434/v1');
    assert.equal(await box(page, 'Base URL *').evaluate((box) => box.validity.valid), true);
    await page.getByRole('button', { name: 'Save' }).click();
    const created = await bridge.nthCall('create_model_backend', 1);
    assert.equal(
      JSON.stringify(created.args),
      JSON.stringify({
        backendData: {
          name: 'Local',
          provider: 'openai',
          category: 1,
          base_url: 'http://127.0.0.1:11434/v1',
          api_key: KEY,
          model: 'llama3',
          api_type: 'openai',
          max_tokens: 4096,
          temperature: 0.7,
          timeout: 30,
          is_active: true,
        },
      }),
    );
    // The shell reloads the list and shows the new backend read-only.
    await page.getByRole('button', { name: 'Edit' }).waitFor();
    assert.equal(await heading(page), 'Local');
    assert.equal(await box(page, 'Name *').isDisabled(), true);
    assert.deepEqual(bridge.names().slice(-2), ['create_model_backend', 'get_model_backends']);
    assert.deepEqual(await exposure(page, KEY), hidden);
    await screenshot(page, 'backends-view');

    // The sidebar button of the view shown goes back to the list without a load.
    const loads = bridge.callsOf('get_model_backends').length;
    await page.getByRole('button', { name: 'Model Backends' }).click();
    const card = page.getByRole('button', { name: /^Local/ });
    await card.waitFor();
    assert.equal(bridge.callsOf('get_model_backends').length, loads);
    const cardText = await card.innerText();
    for (const part of ['Enabled', 'Text Generation', 'Provider:', 'openai', 'Model:', 'llama3', 'Base URL: http://127.0.0.1:11434/v1', 'Max Tokens: 4096', 'Temperature: 0.7']) {
      assert.ok(cardText.includes(part), `card lacks ${part}: ${cardText}`);
    }
    assert.equal(
      await card.getByTestId('category-dot').evaluate((dot) => getComputedStyle(dot).backgroundColor),
      'rgb(59, 130, 246)',
    );
    assert.deepEqual(await exposure(page, KEY), hidden);
    await screenshot(page, 'backends-list');

    // Edit, change, Cancel: the stored values come back and nothing is sent.
    await card.click();
    await page.getByRole('button', { name: 'Edit' }).click();
    assert.equal(await heading(page), 'Edit Model Backend');
    await box(page, 'Name *').fill('Renamed');
    await box(page, 'Model Name *').fill('');
    await page.getByRole('button', { name: 'Save' }).click();
    assert.deepEqual(await fieldMessages(page), ['Model name cannot be empty']);
    await screenshot(page, 'backends-edit-messages');
    await page.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(await heading(page), 'Local');
    assert.equal(await box(page, 'Name *').inputValue(), 'Local');
    assert.equal(await box(page, 'Model Name *').inputValue(), 'llama3');
    assert.deepEqual(await fieldMessages(page), []);
    assert.deepEqual(bridge.callsOf('update_model_backend'), []);

    // A temperature of 0 is a real setting: it is sent as 0 and shown as 0 afterwards.
    await page.getByRole('button', { name: 'Edit' }).click();
    await box(page, 'Temperature Parameter').fill('0');
    await box(page, 'Name *').press('Enter');
    const updated = await bridge.nthCall('update_model_backend', 1);
    assert.equal(updated.args.id, 41);
    assert.equal(updated.args.backendData.temperature, 0);
    assert.equal(updated.args.backendData.api_key, KEY);
    await page.getByRole('button', { name: 'Edit' }).waitFor();
    assert.equal(await box(page, 'Temperature Parameter').inputValue(), '0');
    assert.equal(store.rows()[0].temperature, 0);

    // Delete asks first; Cancel sends nothing, Delete sends the id and returns to the list.
    await page.getByRole('button', { name: 'Delete' }).click();
    const dialog = page.getByRole('dialog', { name: 'Confirm Delete' });
    assert.equal(
      await dialog.locator('p').textContent(),
      "Are you sure you want to delete model backend 'Local'? This action cannot be undone.",
    );
    await screenshot(page, 'backends-delete-dialog');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(await dialog.count(), 0);
    assert.deepEqual(bridge.callsOf('delete_model_backend'), []);
    await page.getByRole('button', { name: 'Delete' }).click();
    await dialog.getByRole('button', { name: 'Delete' }).click();
    assert.deepEqual((await bridge.nthCall('delete_model_backend', 1)).args, { id: 41 });
    await page.getByText('No model backends yet').waitFor();

    assert.deepEqual(dialogs, []);
    assert.deepEqual(
      consoleLines.filter((line) => line.includes(KEY)),
      [],
    );
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('keeps the editor open with its form after a refused save, and lets the number boxes unset', async () => {
    const store = backendStore();
    const { page, faults, bridge } = await openBackends(store, {
      create_model_backend: { error: 'UNIQUE constraint failed: model_backends.name' },
    });
    await page.getByRole('button', { name: '新建预设模型后端' }).click();
    await box(page, 'Name *').fill('Twice');
    await box(page, 'Provider *').selectOption('custom');
    await box(page, 'Base URL *').fill('https://api.example.com/v1');
    await box(page, 'API Key *').fill(KEY);
    await box(page, 'Model Name *').fill('m');
    // 0 in max tokens and time-out means "not set": they leave the form.
    await box(page, 'Max Token Count').fill('0');
    await box(page, 'Timeout (seconds)').fill('');
    // Values the browser itself refuses: off the step, above the bound.
    await box(page, 'Temperature Parameter').fill('0.75');
    await page.getByRole('button', { name: 'Save' }).click();
    await settle(page);
    assert.equal(await box(page, 'Temperature Parameter').evaluate((box) => box.validity.stepMismatch), true);
    await box(page, 'Temperature Parameter').fill('2.5');
    await page.getByRole('button', { name: 'Save' }).click();
    await settle(page);
    assert.deepEqual(bridge.callsOf('create_model_backend'), []);

    await box(page, 'Temperature Parameter').fill('1.3');
    await page.getByRole('button', { name: 'Save' }).click();
    const sent = (await bridge.nthCall('create_model_backend', 1)).args.backendData;
    assert.equal(sent.provider, 'custom');
    assert.equal(sent.temperature, 1.3);
    assert.equal('max_tokens' in sent, false);
    assert.equal('timeout' in sent, false);
    const notice = page.getByRole('alert');
    await notice.waitFor();
    assert.equal(await notice.textContent(), '保存失败×');
    // The editor stays on the new form as typed.
    assert.equal(await heading(page), 'New Model Backend');
    assert.equal(await box(page, 'Name *').inputValue(), 'Twice');
    assert.equal(await box(page, 'Provider *').evaluate((box) => box.selectedOptions[0].textContent), 'Custom');
    assert.equal(await exposure(page, 'UNIQUE').then((seen) => seen.text), false);
    await screenshot(page, 'backends-save-failed');
    await notice.getByRole('button', { name: '×' }).click();
    assert.equal(await notice.count(), 0);
    // Cancel of a new backend goes back to the list.
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByText('No model backends yet').waitFor();
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('searches the backends 300 ms after the last key, untrimmed; a blank text reloads them all', async () => {
    const stored = (id, name, fields = {}) => ({
      id, name, provider: 'qwen', base_url: 'https://dash.example.com/v1', api_key: KEY, model: 'qwen-max',
      api_type: 'openai', max_tokens: 0, temperature: null, timeout: 60, is_active: false,
      created_at: '2026-01-02 10:00:00', updated_at: '2026-01-02 10:00:00', ...fields,
    });
    const store = backendStore([stored(1, 'Alpha', { category: 9 }), stored(2, 'Beta', { is_active: true, category: 3 })]);
    const { page, faults, bridge } = await openBackends(store);
    await page.getByText('Backend List').waitFor();
    const names = () => page.locator('[role=button] h3').allTextContents();
    assert.deepEqual(await names(), ['Alpha', 'Beta']);
    const alpha = await page.getByRole('button', { name: /^Alpha/ }).innerText();
    // The stored provider value, not its label; no category that is not listed; no zero lines.
    assert.ok(alpha.includes('Disabled') && alpha.includes('qwen') && !alpha.includes('通义千问'), alpha);
    assert.ok(!alpha.includes('Max Tokens') && !alpha.includes('Temperature'), alpha);
    assert.ok((await page.getByRole('button', { name: /^Beta/ }).innerText()).includes('Image/Video Generation'));
    // A short name beside a long category name is shown whole, and so is the category name.
    assert.deepEqual(
      await page.$$eval('[role=button] h3, [role=button] h3 + div span.truncate', (boxes) =>
        boxes.map((box) => [box.textContent, box.scrollWidth <= box.clientWidth]),
      ),
      [['Alpha', true], ['Beta', true], ['Image/Video Generation', true]],
    );

    const search = page.getByPlaceholder('搜索模型后端...');
    await search.pressSequentially(' Bet');
    await page.clock.runFor(299);
    await settle(page);
    assert.deepEqual(bridge.callsOf('search_model_backends'), []);
    await page.clock.runFor(1);
    assert.deepEqual((await bridge.nthCall('search_model_backends', 1)).args, { query: ' Bet' });
    await page.waitForFunction(() => document.querySelectorAll('[role=button] h3').length === 1);
    assert.deepEqual(await names(), ['Beta']);

    await search.fill('nothing like it');
    await page.clock.runFor(300);
    await bridge.nthCall('search_model_backends', 2);
    await page.getByText('No model backends yet').waitFor();

    const before = bridge.callsOf('get_model_backends').length;
    await search.fill('   ');
    await page.clock.runFor(300);
    await bridge.nthCall('get_model_backends', before + 1);
    await page.getByText('Backend List').waitFor();
    assert.deepEqual(await names(), ['Alpha', 'Beta']);

    // A stored backend without max tokens and temperature opens with the defaults.
    await page.getByRole('button', { name: /^Alpha/ }).click();
    assert.equal(await box(page, 'Max Token Count').inputValue(), '4096');
    assert.equal(await box(page, 'Temperature Parameter').inputValue(), '0.7');
    assert.equal(await box(page, 'Enable this model backend').isChecked(), false);
    // Its category is not listed: the box shows the empty choice (the form keeps the id).
    assert.equal(await box(page, 'Category').evaluate((select) => select.selectedOptions[0]?.textContent), 'Select Category (Optional)');
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('renders names from the data literally', async () => {
    const store = backendStore([
      {
        id: 5, name: '<img src=x onerror=window.__x=1>', provider: '<b>p</b>', base_url: 'https://h/v1', api_key: KEY,
        model: '<i>m</i>', api_type: 'openai', max_tokens: 10, temperature: 1, timeout: 30, is_active: true,
      },
    ]);
    const { page, faults } = await openBackends(store);
    await page.getByText('Backend List').waitFor();
    await page.getByText('<img src=x onerror=window.__x=1>').first().waitFor();
    await page.locator('[role=button]', { hasText: '<b>p</b>' }).click();
    await page.getByRole('button', { name: 'Delete' }).click();
    await page.getByText("delete model backend '<img src=x onerror=window.__x=1>'", { exact: false }).waitFor();
    assert.deepEqual(
      await page.evaluate(() => ({ x: window.__x, injected: document.querySelectorAll('#root img, #root b, #root i').length })),
      { x: undefined, injected: 0 },
    );
    assert.deepEqual(faults, []);
    await page.close();
  });
});

describe('model backends against the native side', { skip: withoutTestBridge }, () => {
  const native = nativeJourneys();

  it('stores a new backend, shows it after a reload, updates it and deletes it', async () => {
    const { page, faults, consoleLines, log } = await native.openPage();
    await page.getByRole('button', { name: 'Model Backends' }).click();
    await page.getByText('No model backends yet').waitFor();

    await page.getByRole('button', { name: '新建预设模型后端' }).click();
    await box(page, 'Name *').fill('Native');
    await box(page, 'Provider *').selectOption('deepseek');
    await box(page, 'Category').selectOption({ label: 'Audio Generation' });
    await box(page, 'Base URL *').fill('http://192.168.1.20:8000/v1');
    await box(page, 'API Key *').fill(KEY);
    await box(page, 'Model Name *').fill('deepseek-chat');
    await box(page, 'Temperature Parameter').fill('0');
    await page.getByRole('button', { name: 'Save' }).click();
    await page.getByRole('button', { name: 'Edit' }).waitFor();
    const create = log.find((entry) => entry.cmd === 'create_model_backend');
    assert.equal(create.envelope.ok, true);
    const id = create.envelope.value;

    const [row] = await native.invoke('get_model_backends');
    assert.equal(row.id, id);
    assert.equal(row.name, 'Native');
    assert.equal(row.provider, 'deepseek');
    assert.equal(row.category, 4);
    assert.equal(row.base_url, 'http://192.168.1.20:8000/v1');
    assert.equal(row.api_key, KEY);
    assert.equal(row.temperature, 0);
    assert.equal(row.max_tokens, 4096);
    assert.equal(row.timeout, 30);
    assert.equal(row.is_active, true);

    await page.reload();
    await page.getByRole('button', { name: 'Model Backends' }).click();
    const card = page.getByRole('button', { name: /^Native/ });
    await card.waitFor();
    const cardText = await card.innerText();
    assert.ok(cardText.includes('Audio Generation') && cardText.includes('deepseek') && cardText.includes('Temperature: 0'), cardText);
    assert.deepEqual(await exposure(page, KEY), hidden);

    await card.click();
    await page.getByRole('button', { name: 'Edit' }).click();
    await box(page, 'Enable this model backend').uncheck();
    await box(page, 'Name *').fill('Native 2');
    await page.getByRole('button', { name: 'Save' }).click();
    await page.getByRole('heading', { name: 'Native 2' }).waitFor();
    const [renamed] = await native.invoke('get_model_backends');
    assert.equal(renamed.is_active, false);
    assert.equal(renamed.name, 'Native 2');
    assert.equal(renamed.api_key, KEY);

    await page.getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
    await page.getByText('No model backends yet').waitFor();
    assert.deepEqual(await native.invoke('get_model_backends'), []);
    assert.deepEqual(consoleLines.filter((line) => line.includes(KEY)), []);
    assert.deepEqual(faults, []);
    await page.close();
  });
});
