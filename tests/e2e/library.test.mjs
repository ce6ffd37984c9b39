// The prompt library in Chromium: cards, search, versions and diff, delete, safety (mode 1, a
// scripted bridge and a paused clock), and the whole screen against the real native side (mode 2).
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { family, prompt } from './fixtures.mjs';
import {
  diffSegments,
  nativeJourneys,
  screenshot,
  scriptedJourneys,
  settle,
  versionButtons,
  withoutTestBridge,
} from './harness.mjs';

const cardTexts = (page) =>
  page.$$eval('[data-testid=prompt-card]', (cards) => cards.map((card) => card.querySelector('h3').textContent));

describe('prompt library with a scripted bridge', () => {
  const journeys = scriptedJourneys();
  // A page on the library with a paused clock: the page start's calls have gone out and the
  // first list is shown; the 300 ms reload after it has not happened yet.
  const openLibrary = journeys.openLibrary;

  it('shows cards as stored, and a chip filters by its tag without selecting the card', async () => {
    const [v3] = family(10, [{}, {}, {
      name: 'Summarise',
      content: 'x'.repeat(101),
      tags: ['alpha', 'beta', 'gamma', 'delta', 'epsilon'],
      variables: { topic: '', length: '' },
      score: 7,
    }]);
    const other = prompt({ id: 30, name: 'Other', tags: ['alpha'], category: 2 });
    const { page, faults, bridge } = await openLibrary([v3, other]);

    const card = page.getByTestId('prompt-card').first();
    assert.equal(await card.locator('h3').textContent(), '#12Summarise');
    assert.equal(await card.getByText('v3', { exact: true }).count(), 1);
    assert.equal(await card.getByText('Text Generation').count(), 1);
    assert.equal(await card.locator('p').textContent(), `${'x'.repeat(100)}...`);
    assert.deepEqual(await card.getByRole('button').allTextContents(), ['alpha', 'beta', 'gamma']);
    assert.equal(await card.getByText('+2', { exact: true }).count(), 1);
    assert.equal(await card.getByText('2 variables').count(), 1);
    assert.equal(await card.locator('[data-testid=card-score] svg').count(), 4);
    assert.equal(await card.getByTestId('card-score').textContent(), '7.0');
    // The category dot takes its colour from the data, through a style object.
    assert.equal(
      await card.locator('span[aria-hidden=true].rounded-full').evaluate((dot) => getComputedStyle(dot).backgroundColor),
      'rgb(59, 130, 246)',
    );
    await screenshot(page, 'library-cards');

    await card.getByRole('button', { name: 'beta' }).click();
    await settle(page);
    assert.deepEqual(await cardTexts(page), ['#12Summarise']);
    assert.equal(await page.getByRole('button', { name: 'beta (1)' }).getAttribute('aria-pressed'), 'true');
    assert.equal(await page.getByTestId('prompt-detail').count(), 0);
    assert.deepEqual(bridge.callsOf('get_prompt_versions'), []);
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('searches once, untrimmed, 300 ms after the last key; blank reloads; an older answer never wins', async () => {
    const latest = [prompt({ id: 1, name: 'First' }), prompt({ id: 2, name: 'Second' })];
    const { page, faults, bridge } = await openLibrary(latest, { search_prompts: { deferred: true } });
    // The page start's own calls, the list loaded once and nothing searched; the settings
    // drawer's reads follow once the main screen is up.
    assert.deepEqual(bridge.names().slice(0, 4), ['get_setting', 'get_latest_prompts', 'get_categories', 'get_http_server_status']);
    assert.equal(bridge.callsOf('get_latest_prompts').length, 1);
    assert.deepEqual(bridge.callsOf('search_prompts'), []);
    await page.clock.runFor(300);
    await bridge.nthCall('get_latest_prompts', 2);

    const box = page.getByPlaceholder('Search prompts...');
    await box.pressSequentially(' foo ');
    await page.clock.runFor(299);
    await settle(page);
    assert.deepEqual(bridge.callsOf('search_prompts'), []);
    await page.clock.runFor(1);
    const first = await bridge.nthCall('search_prompts', 1);
    assert.deepEqual(first.args, { query: ' foo ' });
    first.resolve([prompt({ id: 5, name: 'Foo found' })]);
    await page.getByText('Foo found').waitFor();

    await box.fill('  ');
    await page.clock.runFor(300);
    await bridge.nthCall('get_latest_prompts', 3);
    await page.getByText('Second').waitFor();
    assert.equal(bridge.callsOf('search_prompts').length, 1);

    await box.fill('a');
    await page.clock.runFor(300);
    const older = await bridge.nthCall('search_prompts', 2);
    await box.fill('ab');
    await page.clock.runFor(300);
    const newer = await bridge.nthCall('search_prompts', 3);
    newer.resolve([prompt({ id: 6, name: 'Newer answer' })]);
    await page.getByText('Newer answer').waitFor();
    older.resolve([prompt({ id: 7, name: 'Older answer' })]);
    await settle(page);
    assert.deepEqual(await cardTexts(page), ['#6Newer answer']);

    // A search that finds nothing says so, with the query as typed, and offers no button.
    await box.fill(' none ');
    await page.clock.runFor(300);
    const empty = await bridge.nthCall('search_prompts', 4);
    empty.resolve([]);
    await page.getByText('No matching prompts found').waitFor();
    assert.equal(
      await page.getByText("No prompts found containing ' none ', try different search terms or create a new prompt").count(),
      1,
    );
    assert.equal(await page.getByText('No prompts yet').count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Create Prompt' }).count(), 0);
    await screenshot(page, 'library-no-match');
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('loads the versions of a selected family, compares them, and copies the text', async () => {
    const rows = family(10, [
      { content: 'a\nb\nc\nd' },
      { content: 'a\nb\nc' },
      { content: 'a\nb', name: 'Family' },
    ]);
    const { page, faults, bridge } = await openLibrary([rows[0]], { get_prompt_versions: { value: rows } }, { clipboard: journeys.url });
    await page.getByTestId('prompt-card').click();
    await page.getByTestId('diff-legend').waitFor();
    assert.deepEqual(bridge.callsOf('get_prompt_versions').map((c) => c.args), [{ origin: 10 }]);
    assert.deepEqual(await versionButtons(page), ['3*', '2', '1']);
    assert.deepEqual(await diffSegments(page), [
      ['normal', 'a\n'],
      ['normal', 'b\n'],
      ['removed', 'c\n'],
    ]);
    const removed = page.locator('[data-diff=removed]');
    assert.equal(await removed.evaluate((s) => getComputedStyle(s).textDecorationLine), 'line-through');
    assert.deepEqual(await page.getByTestId('diff-legend').locator('span > span').evaluateAll((boxes) => boxes.length), 3);
    await screenshot(page, 'library-preview');

    await page.getByRole('button', { name: '1', exact: true }).click();
    await settle(page);
    assert.deepEqual(await versionButtons(page), ['3', '2', '1*']);
    assert.equal(await page.getByTestId('diff-legend').count(), 0);
    assert.deepEqual(await diffSegments(page), [['normal', 'a\nb\nc\nd']]);

    await page.getByRole('button', { name: 'Copy' }).first().click();
    await page.waitForFunction(() => navigator.clipboard.readText().then((text) => text === 'a\nb\nc\nd'));
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('deletes the version in view after confirming, then shows the highest remaining one', async () => {
    const rows = family(10, [{ content: 'one' }, { content: 'two' }, { content: 'three', name: 'Family' }]);
    const remaining = [rows[0], rows[2]];
    const { page, faults, bridge } = await openLibrary([rows[0]], {
      get_prompt_versions: { value: rows },
    });
    await page.getByTestId('prompt-card').click();
    await page.getByRole('button', { name: '2', exact: true }).click();

    await page.getByRole('button', { name: 'Delete' }).click();
    const dialog = page.getByRole('dialog', { name: 'Confirm' });
    assert.match(await dialog.textContent(), /delete 'Prompt 11 v2'\?/);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(await dialog.count(), 0);
    assert.deepEqual(bridge.callsOf('delete_prompt'), []);

    bridge.answer('get_prompt_versions', { value: remaining });
    const from = bridge.calls.length;
    await page.getByRole('button', { name: 'Delete' }).click();
    await dialog.getByRole('button', { name: 'Delete' }).click();
    const deletion = await bridge.nthCall('delete_prompt', 1);
    assert.deepEqual(deletion.args, { id: 11 });
    // Once deleted, the list is read again, so every card shows what is stored.
    await bridge.nthCall('get_latest_prompts', 2);
    assert.deepEqual(bridge.callsSince(from), [['delete_prompt', { id: 11 }], ['get_latest_prompts', {}]]);
    await settle(page);
    await page.clock.runFor(99);
    await settle(page);
    assert.equal(bridge.callsOf('get_prompt_versions').length, 1);
    await page.clock.runFor(1);
    await bridge.nthCall('get_prompt_versions', 2);
    await page.waitForFunction(() => document.querySelectorAll('button[title^="版本 "]').length === 2);
    assert.deepEqual(await versionButtons(page), ['3*', '1']);
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('shows a refused delete as "删除失败" and reselects nothing', async () => {
    const rows = family(10, [{ content: 'one' }, { content: 'two' }]);
    const { page, faults, bridge } = await openLibrary([rows[0]], {
      get_prompt_versions: { value: rows },
      delete_prompt: { error: 'database is locked' },
    });
    await page.getByTestId('prompt-card').click();
    await page.getByRole('button', { name: '1', exact: true }).waitFor();
    await page.getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('alert').waitFor();
    assert.equal(await page.getByRole('alert').textContent(), '删除失败×');
    await page.clock.runFor(1000);
    await settle(page);
    assert.equal(bridge.callsOf('get_prompt_versions').length, 1);
    assert.deepEqual(await versionButtons(page), ['2*', '1']);
    await screenshot(page, 'library-delete-failed');
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('renders names and texts from the data literally', async () => {
    const hostile = prompt({
      id: 3,
      name: '<b>x</b>',
      content: '<img src=x onerror=window.__x=1>',
      tags: ['<i>t</i>'],
      variables: { v: '<script>window.__x=2</script>' },
    });
    const hostileCategories = [{ id: 1, name: '<u>cat</u>', color: 'red;background-image:url(x)' }];
    const { page, faults } = await openLibrary([hostile], {
      get_categories: { value: hostileCategories },
      get_prompt_versions: { value: [hostile] },
    });
    assert.deepEqual(await cardTexts(page), ['#3<b>x</b>']);
    await page.getByTestId('prompt-card').click();
    await page.getByText('Preview Content').waitFor();
    assert.equal(await page.getByTestId('prompt-diff').textContent(), '<img src=x onerror=window.__x=1>');
    await page.clock.runFor(1000);
    assert.deepEqual(
      await page.evaluate(() => ({
        x: window.__x,
        injected: document.querySelectorAll('#root img, #root b, #root i, #root u, #root script').length,
        text: document.body.innerText.includes('<u>cat</u>'),
      })),
      { x: undefined, injected: 0, text: true },
    );
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('shows the frame: the server state from the 5 s poll, the coming-soon alerts, the empty library', async () => {
    let polls = 0;
    const { page, faults, dialogs, bridge } = await openLibrary([], {
      get_http_server_status: { compute: () => (++polls === 1 ? [false, 30017] : [true, 30123]) },
    });
    assert.equal(await page.getByTestId('server-state').textContent(), 'Server Stopped');
    await page.clock.runFor(5000);
    await bridge.nthCall('get_http_server_status', 2);
    await page.getByText('Server Running').waitFor();
    assert.equal(await page.getByTestId('server-state').textContent(), 'Server Running: 30123');

    await page.getByTitle('User Menu').click();
    await page.getByRole('menuitem', { name: 'Login' }).click();
    await page.getByTitle('User Menu').click();
    await page.getByRole('menuitem', { name: 'Register' }).click();
    assert.deepEqual(dialogs, [
      { type: 'alert', message: 'Login feature coming soon' },
      { type: 'alert', message: 'Register feature coming soon' },
    ]);
    assert.equal(await page.getByRole('menu').count(), 0);
    await screenshot(page, 'library-empty');
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('keeps thousands of cards reachable by scrolling while rendering only those near the view', async () => {
    const many = Array.from({ length: 3000 }, (_, i) => prompt({ id: i + 1, name: `Card ${i + 1}`, content: 'y'.repeat(i % 7 === 0 ? 10 : 150), tags: i % 3 ? ['t'] : [] }));
    const { page, faults } = await openLibrary(many);
    const rendered = await page.getByTestId('prompt-card').count();
    assert.ok(rendered < 200, `rendered ${rendered} cards`);
    const list = page.getByTestId('prompt-list');
    for (const target of [1500, 3000]) {
      await list.evaluate((area, id) => {
        area.scrollTop = (area.scrollHeight * (id - 1)) / 3000;
      }, target);
      // Measured rows correct the estimate; scroll on until the card is there.
      await page.waitForFunction(
        (id) => {
          const area = document.querySelector('[data-testid=prompt-list]');
          const found = [...area.querySelectorAll('h3')].find((h) => h.textContent === `#${id}Card ${id}`);
          if (found) return true;
          const first = Number(area.querySelector('h3').textContent.match(/^#(\d+)/)[1]);
          area.scrollTop += first > id ? -300 : 300;
          return false;
        },
        target,
        { polling: 50 },
      );
    }
    const last = page.locator('h3', { hasText: /^#3000Card 3000$/ });
    await last.scrollIntoViewIfNeeded();
    assert.ok(await last.isVisible());
    assert.ok((await page.getByTestId('prompt-card').count()) < 200);
    assert.deepEqual(faults, []);
    await page.close();
  });
});

describe('prompt library against the native side', { skip: withoutTestBridge }, () => {
  const native = nativeJourneys();

  it('shows the seeded prompts, their versions, and the German category names once "de" is stored', async () => {
    const seed = (name, fields = {}) => ({
      name, content: `${name} text`, category: 1, tags: ['seed'], variables: {}, default_values: {}, ...fields,
    });
    const origin = await native.invoke('create_prompt', { promptData: seed('Greeting', { content: 'Hello\nworld' }) });
    await native.invoke('create_prompt_version', { promptData: seed('Greeting', { origin, content: 'Hello\nthere' }) });
    await native.invoke('create_prompt', { promptData: seed('Data sample', { category: 2, tags: ['seed', 'csv'] }) });

    const { page, faults, log } = await native.openPage();
    await page.getByText('Greeting').waitFor();
    assert.deepEqual((await cardTexts(page)).sort(), [`#${origin + 1}Greeting`, `#${origin + 2}Data sample`].sort());
    assert.equal(await page.getByRole('button', { name: 'seed (2)' }).count(), 1);
    await page.getByText('Greeting').click();
    await page.getByTestId('diff-legend').waitFor();
    assert.deepEqual(await versionButtons(page), ['2*', '1']);
    assert.deepEqual(await diffSegments(page), [
      ['normal', 'Hello\n'],
      ['modified', 'there\n'],
    ]);
    assert.ok(log.some(({ cmd, args }) => cmd === 'get_prompt_versions' && args.origin === origin));

    // A search that finds nothing shows the no-match texts, not the empty library's.
    await page.getByRole('button', { name: 'Prompt Management' }).click();
    await page.getByPlaceholder('Search prompts...').fill('nothing like this');
    await page.getByText('No matching prompts found').waitFor();
    assert.equal(
      await page.getByText("No prompts found containing 'nothing like this', try different search terms or create a new prompt").count(),
      1,
    );
    assert.ok(log.some(({ cmd, args, envelope }) => cmd === 'search_prompts' && args.query === 'nothing like this' && envelope.ok));
    assert.equal(await page.getByText('No prompts yet').count(), 0);
    await page.getByPlaceholder('Search prompts...').fill('');
    await page.getByText('Greeting').waitFor();

    await native.invoke('update_setting', { key: 'language', value: 'de' });
    await page.reload();
    await page.getByText('Textgenerierung').first().waitFor();
    const sidebar = await page.locator('aside').textContent();
    assert.match(sidebar, /Textgenerierung/);
    assert.match(sidebar, /Datengenerierung/);
    await screenshot(page, 'library-native-de');
    assert.deepEqual(faults, []);
    await page.close();
  });
});
