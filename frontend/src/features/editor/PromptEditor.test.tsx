// @vitest-environment happy-dom
import { createRef } from 'react';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Category, Prompt } from '../../api/types';
import { I18nProvider, i18n, useI18n } from '../../i18n';
import { installBridgeStandIn } from '../../test/bridgeStandIn';
import type { PromptForm } from '../../api/types';
import { PromptEditor, type PromptEditorHandle, type PromptEditorProps } from './PromptEditor';

const categories: Category[] = [
  { id: 1, name: { en: 'Writing', zh: '写作' }, color: '#ff0000' },
  { id: 2, name: 'Code', color: '#00ff00' },
];

const template = (): Prompt => ({ name: '', content: '', tags: [], variables: {}, default_values: {} });

const stored = (): Prompt => ({
  id: 7,
  name: 'Summary',
  description: 'kept as it came',
  content: 'Summarise {{text}} for {reader}',
  category: 1,
  tags: ['work'],
  variables: { text: 'long text', reader: 'boss', stale: 'not in the content' },
  default_values: { reader: 'everyone' },
  score: 8.5,
  timeout: 30,
  version: 2,
  origin: 5,
  created_at: '2024-01-05 14:03:00',
  updated_at: '2024-01-06 09:00:00',
});

const family = (): Prompt[] => [
  { ...stored(), id: 9, version: 3 },
  { ...stored(), id: 7, version: 2 },
  { ...stored(), id: 5, version: 1 },
];

// user-event reads "{" and "[" as the start of a key name; doubled they are typed as they are.
const literally = (text: string) => text.replace(/[{[]/g, '$&$&');

let alert: ReturnType<typeof vi.fn<(message?: string) => void>>;

beforeEach(() => {
  i18n.setLanguage('en');
  installBridgeStandIn();
  alert = vi.fn<(message?: string) => void>();
  // The page's alert box; the test document has none of its own.
  window.alert = alert;
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  i18n.setLanguage('en');
});

function LanguageSwitch() {
  const { changeLanguage } = useI18n();
  return (
    <button type="button" onClick={() => void changeLanguage('zh')}>
      switch language
    </button>
  );
}

function setup(props: Partial<PromptEditorProps> = {}) {
  const onSave = vi.fn<(form: PromptForm) => void>();
  const onCancel = vi.fn();
  const ref = createRef<PromptEditorHandle>();
  let current: PromptEditorProps = { prompt: null, categories, onSave, onCancel, ...props };
  const tree = () => (
    <I18nProvider>
      <LanguageSwitch />
      <PromptEditor ref={ref} {...current} />
    </I18nProvider>
  );
  const view = render(tree());
  return {
    user: userEvent.setup(),
    onSave,
    onCancel,
    ref,
    container: view.container,
    update(more: Partial<PromptEditorProps>) {
      current = { ...current, ...more };
      view.rerender(tree());
    },
    saved: () => onSave.mock.calls.at(-1)?.[0],
  };
}

const nameBox = () => screen.getByLabelText('Name *') as HTMLInputElement;
const contentBox = () => screen.getByRole('textbox', { name: 'Content *' }) as HTMLTextAreaElement;
const tagBox = () => screen.getByPlaceholderText('Enter new tag') as HTMLInputElement;
const timeoutBox = () => screen.getByLabelText('Call timeout (seconds)') as HTMLInputElement;
const categoryField = () => screen.getAllByRole('button').find((button) => button.hasAttribute('aria-expanded'))!;
const variableBoxes = (container: HTMLElement) => [...container.querySelectorAll<HTMLElement>('[data-variable]')];
const variableNames = (container: HTMLElement) => variableBoxes(container).map((box) => box.dataset.variable);
const tagChips = () => screen.queryAllByRole('button', { name: '×' }).map((button) => button.parentElement!.firstChild!.textContent);

describe('PromptEditor: creating a prompt', () => {
  it('emits exactly the typed fields, with variables, trimmed unique tags and the time-out read as a whole number', async () => {
    const { user, onSave, container, saved } = setup({ prompt: template() });
    await user.type(nameBox(), ' My prompt ');
    await user.type(contentBox(), literally('About {{topic}} for {audience}'));

    expect(variableNames(container)).toEqual(['topic', 'audience']);
    const [topic, audience] = variableBoxes(container);
    expect(within(topic).getByText('Multi-line text')).toBeTruthy();
    const topicValue = within(topic).getByLabelText('Variable Value Multi-line text');
    expect([topicValue.tagName, topicValue.getAttribute('rows'), topicValue.getAttribute('placeholder')]).toEqual([
      'TEXTAREA', '4', 'Enter multiline text content...',
    ]);
    expect(within(audience).queryByText('Multi-line text')).toBeNull();
    const audienceValue = within(audience).getByLabelText('Variable Value Single-line text');
    expect([audienceValue.tagName, audienceValue.getAttribute('placeholder')]).toEqual(['INPUT', 'Enter variable value']);

    await user.type(tagBox(), ' alpha {Enter}');
    expect(tagChips()).toEqual(['alpha']);
    expect(tagBox().value).toBe('');
    await user.type(tagBox(), 'alpha');
    await user.click(screen.getByRole('button', { name: 'Add' }));
    expect(tagChips()).toEqual(['alpha']);
    expect(tagBox().value).toBe('alpha');

    await user.type(timeoutBox(), '12.7');
    await user.click(screen.getByRole('button', { name: 'Save' }));

    expect(onSave).toHaveBeenCalledTimes(1);
    expect(JSON.parse(JSON.stringify(saved()))).toEqual({
      name: ' My prompt ',
      content: 'About {{topic}} for {audience}',
      tags: ['alpha'],
      variables: { topic: '', audience: '' },
      default_values: {},
      timeout: 12,
      createNewVersion: false,
    });
    expect(alert).not.toHaveBeenCalled();
  });

  it('offers no value field and no chip for a name that starts with a digit', async () => {
    const { user, container, saved } = setup({ prompt: template() });
    await user.type(nameBox(), 'n');
    await user.type(contentBox(), literally('{{1st}} {1st} {{_1st}}'));
    expect(variableNames(container)).toEqual(['_1st']);
    const chips = [...container.querySelectorAll('[data-placeholder]')].map((chip) => chip.textContent);
    expect(chips).toEqual(['{{_1st}}']);
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(saved()!.variables).toEqual({ _1st: '' });
  });

  it('shows no new-version choice and no version row without versions', () => {
    setup({ prompt: template() });
    expect(screen.queryByLabelText('Save as new version')).toBeNull();
    expect(screen.queryByText('Version Management')).toBeNull();
  });

  it('holds the empty form until a prompt arrives', async () => {
    const { user, update, saved } = setup({ prompt: null });
    expect(nameBox().value).toBe('');
    await user.type(nameBox(), 'n');
    await user.type(contentBox(), 'c');
    update({ prompt: null });
    expect(nameBox().value).toBe('n');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(saved()).toEqual({ name: 'n', content: 'c', tags: [], variables: {}, default_values: {}, createNewVersion: false });
  });
});

describe('PromptEditor: required fields', () => {
  it.each([
    ['an empty name', '', 'text'],
    ['a name of spaces', '   ', 'text'],
    ['an empty content', 'name', ''],
    ['a content of white space', 'name', ' \n\t '],
  ])('%s shows the alert and emits nothing, from the button and from the handle', async (_, name, content) => {
    const { user, onSave, ref } = setup({ prompt: { ...template(), name, content } });
    await user.click(screen.getByRole('button', { name: 'Save' }));
    act(() => ref.current!.handleSave());
    expect(alert.mock.calls).toEqual([['Please fill in prompt name and content'], ['Please fill in prompt name and content']]);
    expect(onSave).not.toHaveBeenCalled();
    expect(nameBox().value).toBe(name);
  });

  it('uses the interface language for the alert', async () => {
    const { user } = setup({ prompt: template() });
    await user.click(screen.getByRole('button', { name: 'switch language' }));
    await user.click(screen.getByRole('button', { name: '保存' }));
    expect(alert).toHaveBeenCalledWith(i18n.translations.zh.promptEditor.fillRequiredFields);
  });
});

describe('PromptEditor: editing a stored prompt', () => {
  it('passes every key it was given through, with the edits', async () => {
    const { user, ref, saved } = setup({ prompt: stored() });
    expect(nameBox().value).toBe('Summary');
    expect(timeoutBox().value).toBe('30');
    await user.type(nameBox(), '!');
    act(() => ref.current!.handleSave());
    expect(saved()).toEqual({ ...stored(), name: 'Summary!', createNewVersion: false });
  });

  it('keeps the variables it came with until the content first changes', async () => {
    const { user, container, saved } = setup({ prompt: stored() });
    expect(variableNames(container)).toEqual(['text', 'reader', 'stale']);
    await user.type(contentBox(), literally(' {{extra}}'));
    expect(variableNames(container)).toEqual(['text', 'reader', 'extra']);
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(saved()!.variables).toEqual({ text: 'long text', reader: 'boss', extra: '' });
    expect(Object.keys(saved()!.variables)).toEqual(['text', 'reader', 'extra']);
  });

  it('sets a value in its place, and a deleted variable returns empty at the next keystroke', async () => {
    const { user, container, saved } = setup({ prompt: stored() });
    const readerValue = within(variableBoxes(container)[1]).getByRole('textbox');
    await user.clear(readerValue);
    await user.type(readerValue, 'team');
    await user.click(within(variableBoxes(container)[0]).getByRole('button', { name: 'Delete' }));
    expect(variableNames(container)).toEqual(['reader', 'stale']);
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(Object.entries(saved()!.variables)).toEqual([['reader', 'team'], ['stale', 'not in the content']]);

    await user.type(contentBox(), ' ');
    expect(variableNames(container)).toEqual(['reader', 'text']);
    expect((within(variableBoxes(container)[1]).getByRole('textbox') as HTMLTextAreaElement).value).toBe('');
  });

  it('leaves an Enter that confirms an input method composition to the composition', async () => {
    const { user } = setup({ prompt: template() });
    await user.type(tagBox(), 'biao');
    fireEvent.keyDown(tagBox(), { key: 'Enter', isComposing: true });
    expect(tagChips()).toEqual([]);
    fireEvent.keyDown(tagBox(), { key: 'Enter' });
    expect(tagChips()).toEqual(['biao']);
  });

  it('removes every equal tag with ×', async () => {
    const { user, saved } = setup({ prompt: { ...stored(), tags: ['a', 'b', 'a'] } });
    expect(tagChips()).toEqual(['a', 'b', 'a']);
    await user.click(screen.getAllByRole('button', { name: '×' })[2]);
    expect(tagChips()).toEqual(['b']);
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(saved()!.tags).toEqual(['b']);
  });

  // Only a whole number above 0 is a time-out; anything else is stored as none.
  it.each([
    ['an empty box', '', undefined],
    ['0', '0', undefined],
    ['500', '500', 500],
    ['1', '1', 1],
    ['-5', '-5', undefined],
    ['-0', '-0', undefined],
  ])('reads a time-out of %s', async (_, typed, expected) => {
    const { user, saved } = setup({ prompt: stored() });
    await user.clear(timeoutBox());
    if (typed) fireEvent.change(timeoutBox(), { target: { value: typed } });
    expect(timeoutBox().value).toBe(expected === undefined ? '' : String(expected));
    await user.click(screen.getByRole('button', { name: 'Save' }));
    if (expected === undefined) expect(saved()).not.toHaveProperty('timeout');
    else expect(saved()!.timeout).toBe(expected);
  });

  // A row stored before the box refused them may hold such a time-out; the field is left out.
  it.each<[string, number | null, 'left out' | number | null]>([
    ['-5', -5, 'left out'],
    ['0', 0, 'left out'],
    ['a fraction', 2.5, 'left out'],
    ['none', null, null],
    ['45', 45, 45],
  ])('sends a stored time-out of %s untouched by the box as %s', async (_, timeout, expected) => {
    const { user, saved } = setup({ prompt: { ...stored(), timeout } });
    await user.click(screen.getByRole('button', { name: 'Save' }));
    if (expected === 'left out') expect(saved()).not.toHaveProperty('timeout');
    else expect(saved()).toHaveProperty('timeout', expected);
  });
});

describe('PromptEditor: the form and the prompt handed in', () => {
  it('replaces the form with each new prompt object and keeps it for the same object or null', async () => {
    const first = stored();
    const { user, update } = setup({ prompt: first, versions: family(), currentVersion: 2 });
    await user.type(nameBox(), ' edited');
    await user.type(tagBox(), 'pending');
    await user.click(screen.getByLabelText('Save as new version'));

    update({ prompt: first });
    update({ prompt: null });
    expect(nameBox().value).toBe('Summary edited');

    update({ prompt: { ...family()[0] } });
    expect(nameBox().value).toBe('Summary');
    // The tag box and the new-version choice belong to the editor, not to the prompt.
    expect(tagBox().value).toBe('pending');
    expect((screen.getByLabelText('Save as new version') as HTMLInputElement).checked).toBe(true);
  });

  it('keeps what was typed while its parent hides it, and still saves through the handle', async () => {
    const prompt = stored();
    const ref = createRef<PromptEditorHandle>();
    const onSave = vi.fn();
    const tree = (hidden: boolean) => (
      <I18nProvider>
        <div hidden={hidden}>
          <PromptEditor ref={ref} prompt={prompt} categories={categories} onSave={onSave} onCancel={() => {}} />
        </div>
      </I18nProvider>
    );
    const { rerender } = render(tree(false));
    await userEvent.type(nameBox(), ' kept');
    rerender(tree(true));
    act(() => ref.current!.handleSave());
    rerender(tree(false));
    expect(nameBox().value).toBe('Summary kept');
    expect(onSave).toHaveBeenCalledWith({ ...stored(), name: 'Summary kept', createNewVersion: false });
  });
});

// In the window, keys typed before a click on Save can reach the page after the click; the bridge
// tells when they have all been handled.
describe('PromptEditor: keys still on their way at Save', () => {
  it('stores the text and the choice as they stand once the keys typed before the click are in', async () => {
    let keysIn = () => {};
    const keysHandled = vi.fn(() => new Promise<void>((done) => (keysIn = done)));
    Object.assign(window.__QUILLARK__!, { keysHandled });
    const { user, onSave, saved } = setup({ prompt: stored(), versions: family(), currentVersion: 2 });
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(keysHandled).toHaveBeenCalledOnce();
    expect(onSave).not.toHaveBeenCalled();
    // The keys waiting behind the click arrive.
    fireEvent.change(contentBox(), { target: { value: 'Summarise {{text}} for {reader} twice' } });
    fireEvent.change(nameBox(), { target: { value: '' } });
    fireEvent.change(nameBox(), { target: { value: 'Summary 2' } });
    fireEvent.click(screen.getByLabelText('Save as new version'));
    await act(async () => keysIn());
    expect(onSave).toHaveBeenCalledOnce();
    expect(saved()).toEqual({
      ...stored(),
      name: 'Summary 2',
      content: 'Summarise {{text}} for {reader} twice',
      variables: { text: 'long text', reader: 'boss' },
      createNewVersion: true,
    });
  });

  it('judges the required fields on the text the keys left', async () => {
    let keysIn = () => {};
    Object.assign(window.__QUILLARK__!, { keysHandled: () => new Promise<void>((done) => (keysIn = done)) });
    const { onSave, ref } = setup({ prompt: stored() });
    act(() => ref.current!.handleSave());
    fireEvent.change(contentBox(), { target: { value: '  ' } });
    await act(async () => keysIn());
    expect(alert).toHaveBeenCalledWith('Please fill in prompt name and content');
    expect(onSave).not.toHaveBeenCalled();
  });
});

describe('PromptEditor: versions', () => {
  it('shows the version row and reports a change; without a handler the buttons do nothing', async () => {
    const onVersionChange = vi.fn();
    const { user, update } = setup({ prompt: stored(), versions: family(), currentVersion: 2, onVersionChange });
    expect(screen.getByRole('button', { name: '2' }).getAttribute('aria-pressed')).toBe('true');
    await user.click(screen.getByRole('button', { name: '1' }));
    expect(onVersionChange).toHaveBeenCalledWith(1);
    update({ onVersionChange: undefined });
    await user.click(screen.getByRole('button', { name: '3' }));
    expect(onVersionChange).toHaveBeenCalledTimes(1);
  });

  it('shows the note for the choice and emits it', async () => {
    const { user, saved } = setup({ prompt: stored(), versions: family(), currentVersion: 2 });
    expect(screen.getByText('Will update current version')).toBeTruthy();
    await user.click(screen.getByLabelText('Save as new version'));
    expect(screen.getByText('Will create new version, original version remains unchanged')).toBeTruthy();
    expect(screen.queryByText('Will update current version')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(saved()).toEqual({ ...stored(), createNewVersion: true });
  });
});

describe('PromptEditor: category', () => {
  const openList = async (user: ReturnType<typeof userEvent.setup>) => {
    await user.click(categoryField());
    return screen.getByText('No prompt category').parentElement!;
  };

  it('offers "No prompt category" and the categories in order, and closes on a choice', async () => {
    const { user, saved } = setup({ prompt: template() });
    expect(categoryField().textContent).toBe('Select prompt category');
    const list = await openList(user);
    expect(within(list).getAllByRole('button').map((b) => b.textContent)).toEqual(['No prompt category', 'Writing', 'Code']);
    await user.click(within(list).getByRole('button', { name: 'Code' }));
    expect(screen.queryByText('No prompt category')).toBeNull();
    expect(categoryField().textContent).toBe('Code');
    expect((categoryField().querySelector('[style]') as HTMLElement).style.backgroundColor).toBeTruthy();

    await user.type(nameBox(), 'n');
    await user.type(contentBox(), 'c');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(saved()!.category).toBe(2);

    await user.click(within(await openList(user)).getByRole('button', { name: 'No prompt category' }));
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(saved()).not.toHaveProperty('category');
  });

  it('closes the list only when the field is pressed again', async () => {
    const { user } = setup({ prompt: template() });
    await openList(user);
    await user.type(nameBox(), 'x');
    expect(screen.getByText('No prompt category')).toBeTruthy();
    await user.click(screen.getByRole('button', { expanded: true }));
    expect(screen.queryByText('No prompt category')).toBeNull();
  });

  it('shows an unknown category as unchosen and sends its id back unchanged', async () => {
    const { user, saved } = setup({ prompt: { ...stored(), category: 99 } });
    expect(categoryField().textContent).toBe('Select prompt category');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(saved()!.category).toBe(99);
  });

  it('names the chosen category in the new language after a switch', async () => {
    const { user } = setup({ prompt: stored() });
    expect(categoryField().textContent).toBe('Writing');
    await user.click(screen.getByRole('button', { name: 'switch language' }));
    expect(categoryField().textContent).toBe('写作');
  });
});

describe('PromptEditor: cancel', () => {
  it('calls onCancel with no argument from the button and the handle, and keeps the form', async () => {
    const { user, onCancel, ref, onSave } = setup({ prompt: stored() });
    await user.type(nameBox(), ' typed');
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    act(() => ref.current!.handleCancel());
    expect(onCancel.mock.calls).toEqual([[], []]);
    expect(nameBox().value).toBe('Summary typed');
    expect(onSave).not.toHaveBeenCalled();
  });
});
