// The prompt editor in Chromium: creating, editing in place, saving as a new version, the save
// failures, the form through the test panel, and the caret over the highlighted text (mode 1, a
// scripted bridge and a paused clock); the whole journey against the real native side (mode 2).
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { family, prompt } from './fixtures.mjs';
import {
  diffSegments,
  nativeJourneys,
  screenshot,
  scriptedJourneys,
  settle,
  until,
  versionButtons,
  withoutTestBridge,
} from './harness.mjs';

// ---- what the screen shows

const contentBox = (page) => page.getByRole('textbox', { name: 'Content *' });
const header = (page) => page.locator('[data-testid=prompt-detail] > div').first();
const headerButton = (page, name) => header(page).getByRole('button', { name, exact: true });
const heading = (page) => page.locator('[data-testid=prompt-detail] h2').textContent();
const card = (page, title) => page.locator('section', { has: page.getByRole('heading', { name: title, exact: true }) });
const tagChips = (page) => card(page, 'Tags').locator('span.rounded-full').allTextContents();
const editorOpen = async (page) => (await contentBox(page).count()) > 0 && contentBox(page).isVisible();

describe('prompt editor with a scripted bridge', () => {
  const journeys = scriptedJourneys();
  // A page on the library with a paused clock, the first list shown.
  const openLibrary = journeys.openLibrary;

  /** Selects the family's card, puts `version` in view and opens the editor on it. */
  async function editVersion(page, version) {
    await page.getByTestId('prompt-card').click();
    await page.getByRole('button', { name: String(version), exact: true }).click();
    await headerButton(page, 'Edit').click();
    await contentBox(page).waitFor();
  }

  it('creates a prompt: variables in order, trimmed tags once, a whole-second time-out, the exact command', async () => {
    const { page, faults, dialogs, bridge } = await openLibrary([]);
    await page.getByRole('button', { name: 'Create New Prompt' }).click();
    assert.equal(await heading(page), '#Create New Prompt');
    assert.deepEqual(await header(page).getByRole('button').allTextContents(), ['Cancel', 'Save']);

    await page.getByLabel('Name *').fill('Topic note');
    await contentBox(page).pressSequentially('About {{topic}} for {audience}');
    const boxes = page.locator('[data-variable]');
    assert.deepEqual(await boxes.evaluateAll((all) => all.map((box) => box.dataset.variable)), ['topic', 'audience']);
    const topic = boxes.nth(0);
    assert.equal(await topic.getByText('Multi-line text', { exact: true }).count(), 1);
    assert.equal(await topic.locator('textarea').getAttribute('rows'), '4');
    assert.equal(await boxes.nth(1).getByText('Multi-line text', { exact: true }).count(), 0);
    assert.equal(await boxes.nth(1).locator('input[type=text]').count(), 1);
    assert.deepEqual(
      await page.$$eval('[data-placeholder]', (chips) => chips.map((chip) => [chip.dataset.placeholder, chip.textContent])),
      [['double', '{{topic}}'], ['single', '{audience}']],
    );
    await topic.locator('textarea').fill('cats\nand dogs');

    const tagBox = page.getByPlaceholder('Enter new tag');
    await tagBox.fill(' alpha ');
    await tagBox.press('Enter');
    assert.deepEqual(await tagChips(page), ['alpha×']);
    assert.equal(await tagBox.inputValue(), '');
    await tagBox.fill(' alpha ');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    assert.deepEqual(await tagChips(page), ['alpha×']);
    assert.equal(await tagBox.inputValue(), ' alpha '); // refused: the box keeps its text

    const timeout = page.getByLabel('Call timeout (seconds)');
    await timeout.fill('12.7');
    assert.equal(await timeout.inputValue(), '12');

    const categoryCard = card(page, 'Prompt Category');
    await categoryCard.getByRole('button', { name: 'Select prompt category' }).click();
    await categoryCard.getByRole('button', { name: 'Data Generation' }).click();
    await screenshot(page, 'editor-create');

    // The row as the store keeps it: its family, version and times are the store's.
    const stored = prompt({
      id: 21, name: 'Topic note', content: 'About {{topic}} for {audience}', category: 2, tags: ['alpha'],
      variables: { topic: 'cats\nand dogs', audience: '' }, timeout: 12,
      created_at: '2026-01-05 09:00:00', updated_at: '2026-01-05 09:00:00',
    });
    bridge.answer('create_prompt', { value: 21 });
    bridge.answer('get_prompt_versions', { value: [stored] });
    bridge.queue('get_latest_prompts', { deferred: true });
    const from = bridge.calls.length;
    await headerButton(page, 'Save').click();
    const reload = await bridge.nthCall('get_latest_prompts', 2);
    assert.deepEqual(bridge.callsSince(from), [
      ['create_prompt', {
        promptData: {
          name: 'Topic note',
          content: 'About {{topic}} for {audience}',
          category: 2,
          tags: ['alpha'],
          variables: { topic: 'cats\nand dogs', audience: '' },
          default_values: {},
          timeout: 12,
        },
      }],
      ['get_latest_prompts', {}],
    ]);
    await settle(page);
    assert.ok(await editorOpen(page), 'the editor stays until the parent has stored and reloaded');
    reload.resolve([stored]);
    await page.getByTestId('prompt-diff').waitFor();
    // The stored row of the reloaded list is selected and previewed, its times included.
    await bridge.nthCall('get_prompt_versions', 1);
    assert.deepEqual(bridge.callsSince(from).slice(2), [['get_prompt_versions', { origin: 21 }]]);
    assert.equal(await heading(page), '#21Topic note');
    assert.equal(await page.getByTestId('prompt-diff').textContent(), 'About {{topic}} for {audience}');
    assert.deepEqual(await versionButtons(page), ['1*']);
    assert.equal(
      await card(page, 'Time Information').innerText(),
      'Time Information\nCreated:2026/01/05 09:00\nUpdated:2026/01/05 09:00',
    );
    assert.equal(await card(page, 'Timeout').getByText('12s (prompt level)').count(), 1);
    assert.equal(await contentBox(page).count(), 0);
    assert.deepEqual(dialogs, []);
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('refuses a blank name or content with the alert and sends nothing', async () => {
    const { page, faults, dialogs, bridge } = await openLibrary([]);
    await page.getByRole('button', { name: 'Create New Prompt' }).click();
    const cases = [
      ['', 'Some content', 'header'],
      ['   ', 'Some content', 'foot'],
      ['Named', ' \n\t', 'header'],
    ];
    const from = bridge.calls.length;
    for (const [name, content, where] of cases) {
      await page.getByLabel('Name *').fill(name);
      await contentBox(page).fill(content);
      const save = where === 'header' ? headerButton(page, 'Save') : page.getByRole('button', { name: 'Save' }).last();
      await save.click();
    }
    await settle(page);
    assert.deepEqual(dialogs, cases.map(() => ({ type: 'alert', message: 'Please fill in prompt name and content' })));
    assert.deepEqual(bridge.callsSince(from), []);
    assert.ok(await editorOpen(page));
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('updates version 1 of three in place and reselects its row, whose family then shows version 3', async () => {
    const rows = family(10, [{ content: 'one', score: 6 }, { content: 'two' }, { content: 'three', name: 'Family' }]);
    const { page, faults, bridge } = await openLibrary([rows[0]], { get_prompt_versions: { value: rows } });
    await editVersion(page, 1);
    assert.equal(await contentBox(page).inputValue(), 'one');
    await contentBox(page).fill('one, edited');

    const reloaded = [rows[0], rows[1], { ...rows[2], content: 'one, edited' }];
    bridge.answer('get_prompt_versions', { value: reloaded });
    const from = bridge.calls.length;
    const loads = bridge.callsOf('get_prompt_versions').length;
    await headerButton(page, 'Save').click();
    await bridge.nthCall('get_prompt_versions', loads + 2);
    assert.deepEqual(bridge.callsSince(from), [
      ['update_prompt', { id: 10, promptData: { ...rows[2], content: 'one, edited' } }],
      ['get_latest_prompts', {}],
      ['get_prompt_versions', { origin: 10 }], // the reload after the parent's save
      ['get_prompt_versions', { origin: 10 }], // the load for the reselected row
    ]);
    await page.waitForFunction(() => document.querySelector('[data-testid=prompt-detail] h2')?.textContent === '#10Prompt 10');
    await settle(page);
    assert.equal(await contentBox(page).count(), 0);
    assert.deepEqual(await versionButtons(page), ['3*', '2', '1']);
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('saves version 1 of three as version 4: the family origin, no score, one command for a double click', async () => {
    const rows = family(10, [{ content: 'one', score: 6 }, { content: 'two' }, { content: 'three', name: 'Family' }]);
    const { page, faults, bridge } = await openLibrary([rows[0]], {
      get_prompt_versions: { value: rows },
      create_prompt_version: { deferred: true },
    });
    await editVersion(page, 1);
    const checkbox = page.getByLabel('Save as new version');
    assert.equal(await page.getByText('Will update current version').count(), 1);
    await checkbox.check();
    assert.equal(await page.getByText('Will create new version, original version remains unchanged').count(), 1);
    await contentBox(page).fill('one\nmore');

    const v4 = prompt({ id: 13, origin: 10, version: 4, name: 'Prompt 10', content: 'one\nmore' });
    bridge.answer('get_prompt_versions', { value: [v4, ...rows] });
    const from = bridge.calls.length;
    await headerButton(page, 'Save').dblclick();
    const creation = await bridge.nthCall('create_prompt_version', 1);
    await settle(page);
    assert.equal(bridge.callsOf('create_prompt_version').length, 1);
    const expected = { ...rows[2], content: 'one\nmore', origin: 10 };
    delete expected.score;
    assert.deepEqual(creation.args, { promptData: expected });
    assert.equal('score' in creation.args.promptData, false);

    creation.resolve(13);
    await page.getByTestId('diff-legend').waitFor();
    // The version is stored: the versions and then the list are read again, so the family's
    // card shows version 4.
    await bridge.nthCall('get_latest_prompts', 2);
    assert.deepEqual(bridge.callsSince(from), [
      ['create_prompt_version', { promptData: expected }],
      ['get_prompt_versions', { origin: 10 }],
      ['get_latest_prompts', {}],
    ]);
    assert.deepEqual(await versionButtons(page), ['4*', '3', '2', '1']);
    // Compared with version 3, the number one lower, not with version 1 it was made from.
    assert.deepEqual(await diffSegments(page), [['modified', 'one\n'], ['added', 'more\n']]);
    assert.equal(await heading(page), '#12Family'); // the parent's selection is unchanged
    assert.equal(await contentBox(page).count(), 0);
    await screenshot(page, 'editor-new-version');
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('gives a prompt just created its first new version in its own family', async () => {
    const { page, faults, bridge } = await openLibrary([], { create_prompt: { value: 21 } });
    await page.getByRole('button', { name: 'Create New Prompt' }).click();
    await page.getByLabel('Name *').fill('Fresh');
    await contentBox(page).fill('first text');
    const v1 = prompt({ id: 21, name: 'Fresh', content: 'first text', category: null });
    bridge.answer('get_latest_prompts', { value: [v1] });
    bridge.answer('get_prompt_versions', { value: [v1] });
    await headerButton(page, 'Save').click();
    await page.getByTestId('prompt-diff').waitFor();
    assert.deepEqual(await versionButtons(page), ['1*']);

    await headerButton(page, 'Edit').click();
    await page.getByLabel('Save as new version').check();
    await contentBox(page).fill('second text');
    const v2 = prompt({ id: 22, origin: 21, version: 2, name: 'Fresh', content: 'second text', category: null });
    bridge.answer('create_prompt_version', { value: 22 });
    bridge.answer('get_prompt_versions', { value: [v2, v1] });
    bridge.answer('get_latest_prompts', { value: [v2] });
    const from = bridge.calls.length;
    await headerButton(page, 'Save').click();
    await page.getByTestId('diff-legend').waitFor();
    await bridge.nthCall('get_latest_prompts', 3);
    const unscored = { ...v1, content: 'second text' };
    delete unscored.score;
    assert.deepEqual(bridge.callsSince(from), [
      ['create_prompt_version', { promptData: unscored }],
      ['get_prompt_versions', { origin: 21 }],
      ['get_latest_prompts', {}],
    ]);
    assert.deepEqual(await versionButtons(page), ['2*', '1']);
    assert.deepEqual(bridge.callsOf('update_prompt'), []);
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('keeps the editor and the typed text after a refused update; a second Save then stores it', async () => {
    const rows = family(10, [{ content: 'one' }, { content: 'two', name: 'Family' }]);
    const { page, faults, bridge } = await openLibrary([rows[0]], {
      get_prompt_versions: { value: rows },
      update_prompt: { error: 'database is locked' },
    });
    await editVersion(page, 2);
    await contentBox(page).fill('kept text');
    const from = bridge.calls.length;
    await headerButton(page, 'Save').click();
    await page.getByRole('alert').waitFor();
    assert.equal(await page.getByRole('alert').textContent(), '保存失败×');
    await settle(page);
    assert.deepEqual(bridge.callsSince(from).map(([cmd]) => cmd), ['update_prompt']);
    assert.equal(await contentBox(page).inputValue(), 'kept text');
    assert.deepEqual(await header(page).getByRole('button').allTextContents(), ['Debug', 'Cancel', 'Save']);
    await screenshot(page, 'editor-update-refused');

    bridge.answer('update_prompt', { value: null });
    bridge.answer('get_latest_prompts', { value: [{ ...rows[0], content: 'kept text' }] });
    await headerButton(page, 'Save').click();
    await headerButton(page, 'Edit').waitFor();
    assert.deepEqual(bridge.callsOf('update_prompt').at(-1).args, { id: 11, promptData: { ...rows[0], content: 'kept text' } });
    assert.deepEqual(faults, []);
    await page.close();
  });

  it('keeps the editor after a refused new version, and ends edit mode once one is stored even if the reload fails', async () => {
    const rows = family(10, [{ content: 'one' }, { content: 'two', name: 'Family' }]);
    const { page, faults, dialogs, bridge } = await openLibrary([rows[0]], {
      get_prompt_versions: { value: rows },
      create_prompt_version: { error: 'database is locked' },
    });
    await editVersion(page, 2);
    await page.getByLabel('Save as new version').check();
    await contentBox(page).fill('third');
    const versionLoads = bridge.callsOf('get_prompt_versions').length;
    await headerButton(page, 'Save').click();
    await until(() => dialogs.length === 1);
    await settle(page);
    assert.deepEqual(dialogs, [{ type: 'alert', message: 'Save failed' }]);
    assert.equal(await contentBox(page).inputValue(), 'third');
    assert.equal(bridge.callsOf('get_prompt_versions').length, versionLoads);

    bridge.answer('create_prompt_version', { value: 12 });
    bridge.answer('get_prompt_versions', { error: 'disk I/O error' });
    await headerButton(page, 'Save').click();
    await headerButton(page, 'Edit').waitFor();
    assert.equal(bridge.callsOf('create_prompt_version').length, 2); // one refused, one stored
    assert.equal(await contentBox(page).count(), 0);
    assert.deepEqual(dialogs, [{ type: 'alert', message: 'Save failed' }]);
    assert.deepEqual(faults, [
      'console error: Save failed database is locked',
      'console error: Load failed disk I/O error',
    ]);
    await page.close();
  });

  it('keeps the working form, choice included, through opening and closing the test panel', async () => {
    const rows = family(10, [{ content: 'one' }, { content: 'two', name: 'Family' }]);
    const { page, faults, bridge } = await openLibrary([rows[0]], { get_prompt_versions: { value: rows } });
    await editVersion(page, 2);
    await page.getByLabel('Name *').fill('Renamed');
    await contentBox(page).press('End');
    await contentBox(page).pressSequentially(' typed');
    await page.getByLabel('Save as new version').check();

    await headerButton(page, 'Debug').click();
    const back = page.getByTestId('backend-side-panel').getByRole('button', { name: 'Back' });
    await back.waitFor();
    assert.equal(await contentBox(page).isVisible(), false);
    assert.deepEqual(await header(page).getByRole('button').allTextContents(), []);
    await back.click();
    await contentBox(page).waitFor({ state: 'visible' });
    assert.equal(await contentBox(page).inputValue(), 'two typed');
    assert.equal(await page.getByLabel('Name *').inputValue(), 'Renamed');
    assert.equal(await page.getByLabel('Save as new version').isChecked(), true);

    bridge.answer('create_prompt_version', { value: 12 });
    await headerButton(page, 'Save').click();
    const creation = await bridge.nthCall('create_prompt_version', 1);
    assert.deepEqual(
      [creation.args.promptData.name, creation.args.promptData.content, creation.args.promptData.origin],
      ['Renamed', 'two typed', 10],
    );
    assert.deepEqual(faults, []);
    await page.close();
  });

  // Save and Delete stand in the same place of the header in the two modes: the focus Save had
  // (from the keyboard) or kept (a click leaves it in the box typed into) must not pass to Delete.
  it('leaves no button that deletes with the focus after Save, by pointer or keyboard: Enter then opens nothing', async () => {
    const row = prompt({ id: 10, content: 'one' });
    const { page, faults, bridge } = await openLibrary([row], { get_prompt_versions: { value: [row] } });
    const focused = () => page.evaluate(() => (document.activeElement === document.body ? 'the page' : document.activeElement.textContent));
    await page.getByTestId('prompt-card').click();
    for (const [press, save] of [
      ['pointer', () => headerButton(page, 'Save').click()],
      ['keyboard', async () => {
        await headerButton(page, 'Save').focus();
        await page.keyboard.press('Enter');
      }],
    ]) {
      await headerButton(page, 'Edit').click();
      await contentBox(page).fill(`typed, saved by ${press}`);
      const updates = bridge.callsOf('update_prompt').length;
      await save();
      await headerButton(page, 'Edit').waitFor();
      assert.equal(bridge.callsOf('update_prompt').length, updates + 1, press);
      assert.equal(await focused(), 'the page', press);
      await page.keyboard.press('Enter');
      await settle(page);
      assert.equal(await page.getByRole('dialog').count(), 0, press);
    }
    assert.deepEqual(bridge.callsOf('delete_prompt'), []);
    assert.deepEqual(faults, []);
    await page.close();
  });

  // ---- the caret over the highlighted text

  // The text area's text is drawn by the layer below it; the caret is the text area's own. The
  // text area's layout is not in the DOM, so it is read where it shows: the caret is placed
  // before and after a glyph, and a screenshot of the box, with the layer below made
  // transparent, finds the caret's pixels. The same glyph in the layer below is a DOM range.
  // Styles for the measurement only, through the style sheet API (the page's policy refuses
  // inline style elements).
  const addStyles = (page, rules) =>
    page.evaluate((text) => {
      const sheet = new CSSStyleSheet();
      sheet.replaceSync(text);
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
    }, rules);

  async function prepareCaretProbe(page) {
    await addStyles(page, `
      [data-caret-probe], [data-caret-probe] * { color: transparent !important; }
      textarea { caret-animation: manual !important; }`);
    await contentBox(page).evaluate((area) => area.previousElementSibling.setAttribute('data-caret-probe', ''));
  }

  async function caretAt(page, index) {
    const area = contentBox(page);
    await area.scrollIntoViewIfNeeded();
    await area.evaluate((element, at) => {
      element.focus();
      element.setSelectionRange(at, at);
    }, index);
    const box = await area.boundingBox();
    // Inside the border, so only the caret is dark there.
    const clip = { x: box.x + 1, y: box.y + 1, width: box.width - 2, height: box.height - 2 };
    const png = await page.screenshot({ clip, caret: 'initial' });
    const found = await page.evaluate(async (data) => {
      const image = new Image();
      image.src = `data:image/png;base64,${data}`;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
      let left = Infinity, right = -Infinity, top = Infinity, bottom = -Infinity;
      for (let y = 0; y < canvas.height; y++) {
        for (let x = 0; x < canvas.width; x++) {
          const at = (y * canvas.width + x) * 4;
          if (pixels[at] < 160 && pixels[at + 1] < 160 && pixels[at + 2] < 160) {
            left = Math.min(left, x);
            right = Math.max(right, x + 1);
            top = Math.min(top, y);
            bottom = Math.max(bottom, y + 1);
          }
        }
      }
      return left === Infinity ? null : { left, right, top, bottom };
    }, png.toString('base64'));
    assert.ok(found, `no caret drawn at ${index}`);
    assert.ok(found.right - found.left <= 2, `one caret at ${index}: ${JSON.stringify(found)}`);
    return { x: clip.x + found.left, top: clip.y + found.top, bottom: clip.y + found.bottom };
  }

  /** The glyph at `index` in the layer below, as a DOM range. */
  const glyphInLayer = (page, index) =>
    contentBox(page).evaluate((area, at) => {
      const walker = document.createTreeWalker(area.previousElementSibling, NodeFilter.SHOW_TEXT);
      let seen = 0;
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (at < seen + node.length) {
          const range = document.createRange();
          range.setStart(node, at - seen);
          range.setEnd(node, at - seen + 1);
          const { left, right, top, bottom } = range.getBoundingClientRect();
          return { left, right, top, bottom };
        }
        seen += node.length;
      }
      return null;
    }, index);

  /** The same glyph in both layers: the largest distance between their edges, in pixels. */
  async function misalignment(page, index) {
    const drawn = await glyphInLayer(page, index);
    const before = await caretAt(page, index);
    const after = await caretAt(page, index + 1);
    const typed = { left: before.x, right: after.x, top: before.top, bottom: before.bottom };
    const offsets = ['left', 'right', 'top', 'bottom'].map((edge) => Math.abs(typed[edge] - drawn[edge]));
    return { offset: Math.max(...offsets), drawn, typed };
  }

  it('draws the caret on the visible glyph: on the first line, after chips, on a wrapped line, in Chinese', async () => {
    const { page, faults } = await openLibrary([]);
    await page.getByRole('button', { name: 'Create New Prompt' }).click();
    const area = contentBox(page);
    await area.pressSequentially('About {{topic}} for {audience}, then more.');
    await area.press('Enter');
    await area.pressSequentially(`${'wrap '.repeat(30)}end`);
    await area.press('Enter');
    await page.keyboard.insertText('中文提示 {{topic}} 之后的说明，面向 {audience} 读者。');
    const content = await area.inputValue();
    await screenshot(page, 'editor-caret');
    await prepareCaretProbe(page);

    const lineTwo = content.indexOf('wrap');
    const places = {
      'first glyph': 0,
      'after a double-brace chip': content.indexOf(' for'),
      'after a single-brace chip': content.indexOf(', then'),
      'on a wrapped line': lineTwo + 100,
      'a Chinese glyph after a chip': content.indexOf('之后'),
      'after a chip in Chinese text': content.indexOf(' 读者'),
    };
    const lineStart = await glyphInLayer(page, lineTwo);
    const wrapped = await glyphInLayer(page, places['on a wrapped line']);
    assert.ok(wrapped.top >= lineStart.bottom, 'the glyph chosen lies on a wrapped line');
    for (const [place, index] of Object.entries(places)) {
      const { offset, drawn, typed } = await misalignment(page, index);
      assert.ok(offset <= 1, `${place}: text area ${JSON.stringify(typed)}, highlighter ${JSON.stringify(drawn)}`);
    }

    // The measure sees a shift: chips with inner spacing move the glyphs after them.
    await addStyles(page, '[data-caret-probe] [data-placeholder] { padding: 0 2px; }');
    const shifted = await misalignment(page, places['after a single-brace chip']);
    assert.ok(shifted.offset >= 3, `a padded chip shifts the glyphs after it: ${JSON.stringify(shifted)}`);
    assert.deepEqual(faults, []);
    await page.close();
  });
});

describe('prompt editor against the native side', { skip: withoutTestBridge }, () => {
  const native = nativeJourneys();
  const cardOf = (page) => page.getByTestId('prompt-card');
  /** Back to the list without a load: the sidebar's button of the view already shown. */
  const backToList = async (page) => {
    await page.getByRole('button', { name: 'Prompt Management' }).click();
    await cardOf(page).first().waitFor();
  };

  it('creates, edits in place, saves a new version and deletes it; the cards and the preview show what is stored', async () => {
    const { page, faults, dialogs, log } = await native.openPage();
    await page.getByText('No prompts yet').waitFor();

    // Create.
    await page.getByRole('button', { name: 'Create New Prompt' }).click();
    await page.getByLabel('Name *').fill('Native note');
    await contentBox(page).fill('Hello {{name}}\nfrom {place}');
    await page.locator('[data-variable=name] textarea').fill('Ada');
    await page.getByPlaceholder('Enter new tag').fill('demo');
    await page.getByPlaceholder('Enter new tag').press('Enter');
    await page.getByLabel('Call timeout (seconds)').fill('45');
    const categoryCard = card(page, 'Prompt Category');
    await categoryCard.getByRole('button', { name: 'Select prompt category' }).click();
    await categoryCard.getByRole('button', { name: 'Data Generation' }).click();
    await headerButton(page, 'Save').click();
    await page.getByTestId('prompt-diff').waitFor();
    // The stored row is selected and its versions load ("Loading..." in the heading meanwhile).
    await page.waitForFunction(() => /^#\d+Native note$/.test(document.querySelector('[data-testid=prompt-detail] h2')?.textContent));
    const [, idText] = (await heading(page)).match(/^#(\d+)Native note$/);
    const id = Number(idText);
    let [created] = await native.invoke('get_prompt_versions', { origin: id });
    assert.deepEqual(
      { ...created, created_at: undefined, updated_at: undefined },
      {
        id, name: 'Native note', description: null, content: 'Hello {{name}}\nfrom {place}', category: 2,
        tags: ['demo'], variables: { name: 'Ada', place: '' }, default_values: {}, score: null, timeout: 45,
        version: 1, origin: id, created_at: undefined, updated_at: undefined,
      },
    );
    assert.equal(await page.getByTestId('prompt-diff').textContent(), created.content);
    assert.ok(log.some(({ cmd, args }) => cmd === 'create_prompt' && !('createNewVersion' in args.promptData)));
    // The preview is of the stored row: its times show, as the store wrote them.
    assert.match(await card(page, 'Time Information').innerText(), /^Time Information\nCreated:\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}\nUpdated:\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}$/);
    assert.equal(await card(page, 'Timeout').getByText('45s (prompt level)').count(), 1);

    // Edit in place; a time-out of -5 is no time-out.
    await headerButton(page, 'Edit').click();
    assert.equal(await page.getByLabel('Name *').inputValue(), created.name);
    assert.equal(await contentBox(page).inputValue(), created.content);
    await contentBox(page).fill('Hello {{name}}\nfrom {place}, again');
    await page.getByLabel('Call timeout (seconds)').fill('-5');
    assert.equal(await page.getByLabel('Call timeout (seconds)').inputValue(), '');
    await headerButton(page, 'Save').click();
    await headerButton(page, 'Edit').waitFor();
    const inPlace = await native.invoke('get_prompt_versions', { origin: id });
    assert.equal(inPlace.length, 1);
    assert.deepEqual(
      { ...inPlace[0], updated_at: undefined },
      { ...created, content: 'Hello {{name}}\nfrom {place}, again', timeout: null, updated_at: undefined },
    );
    await page.waitForFunction((text) => document.querySelector('[data-testid=prompt-diff]')?.textContent === text, inPlace[0].content);
    assert.equal(await card(page, 'Timeout').getByText('Using model default settings').count(), 1);
    created = inPlace[0];

    // Save as a new version.
    await headerButton(page, 'Edit').click();
    await page.getByLabel('Save as new version').check();
    await contentBox(page).fill('Hi {{name}}');
    await headerButton(page, 'Save').click();
    await page.getByTestId('diff-legend').waitFor();
    const family = await native.invoke('get_prompt_versions', { origin: id });
    assert.equal(family.length, 2);
    const [latest, original] = family;
    assert.deepEqual(original, created, 'the original version is unchanged');
    assert.deepEqual(
      { ...latest, id: undefined, created_at: undefined, updated_at: undefined },
      { ...created, id: undefined, content: 'Hi {{name}}', variables: { name: 'Ada' }, version: 2, created_at: undefined, updated_at: undefined },
    );
    assert.deepEqual(await versionButtons(page), ['2*', '1']);
    assert.deepEqual(await diffSegments(page), [['modified', 'Hi {{name}}\n'], ['removed', 'from {place}, again\n']]);
    await page.getByRole('button', { name: '1', exact: true }).click();
    await page.waitForFunction((text) => document.querySelector('[data-testid=prompt-diff]')?.textContent === text, original.content);
    await screenshot(page, 'editor-native');

    // The family's card shows version 2 without a refresh. The list the save asked for may
    // still be on its way on a busy machine: its answer is waited for, and none may follow.
    const listedWith = (test) =>
      until(() => log.some(({ cmd, envelope }) => cmd === 'get_latest_prompts' && envelope.ok && test(envelope.value)));
    await listedWith((rows) => rows.some((row) => row.id === latest.id));
    const loads = log.filter(({ cmd }) => cmd === 'get_latest_prompts').length;
    await backToList(page);
    await cardOf(page).getByText('v2', { exact: true }).waitFor();
    assert.equal(await cardOf(page).count(), 1);
    assert.equal(await cardOf(page).locator('h3').textContent(), `#${latest.id}Native note`);
    assert.equal(await cardOf(page).getByText('v2', { exact: true }).count(), 1);
    assert.equal(await cardOf(page).locator('p').textContent(), 'Hi {{name}}');
    assert.equal(log.filter(({ cmd }) => cmd === 'get_latest_prompts').length, loads, 'no load since the save');

    // Deleting version 2 brings version 1 back onto the card, again without a refresh.
    await cardOf(page).click();
    await page.getByTestId('diff-legend').waitFor();
    await headerButton(page, 'Delete').click();
    await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=prompt-detail] button[title^="版本 "]').length === 1);
    assert.deepEqual(await native.invoke('get_prompt_versions', { origin: id }), [original]);
    await listedWith((rows) => rows.some((row) => row.id === id));
    await backToList(page);
    await cardOf(page).locator('h3', { hasText: `#${id}Native` }).waitFor();
    assert.equal(await cardOf(page).locator('h3').textContent(), `#${id}Native note`);
    assert.equal(await cardOf(page).getByText('v2', { exact: true }).count(), 0);
    assert.equal(await cardOf(page).locator('p').textContent(), original.content);
    assert.deepEqual(dialogs, []);
    assert.deepEqual(faults, []);
    await page.close();
  });
});
