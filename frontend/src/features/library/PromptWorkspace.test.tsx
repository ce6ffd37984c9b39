// @vitest-environment happy-dom
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect, useImperativeHandle, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Prompt, PromptForm } from '../../api/types';
import { I18nProvider } from '../../i18n';
import { installBridgeStandIn, type BridgeStandIn } from '../../test/bridgeStandIn';
import { advance } from '../../test/timers';
import { PromptWorkspace, type PromptWorkspaceProps } from './PromptWorkspace';
import type { PromptDebugPanelSlotProps, PromptEditorSlotProps } from './slots';
import { categories, family, row } from '../../test/promptRows';

let bridge: BridgeStandIn;
const editorHandle = { handleSave: vi.fn(), handleCancel: vi.fn() };
// What the stand-ins for the editor and the test panel were last given.
const seen: { editor?: PromptEditorSlotProps; panel?: PromptDebugPanelSlotProps } = {};

function FakeEditor({ ref, ...rest }: PromptEditorSlotProps) {
  useImperativeHandle(ref, () => editorHandle);
  useEffect(() => {
    seen.editor = { ref, ...rest };
  });
  return <div data-testid="editor">{rest.prompt.name}</div>;
}

function FakePanel(props: PromptDebugPanelSlotProps) {
  useEffect(() => {
    seen.panel = props;
  });
  return <div data-testid="panel" />;
}

beforeEach(() => {
  bridge = installBridgeStandIn({ get_prompt_versions: { value: [] } });
  seen.editor = undefined;
  seen.panel = undefined;
  vi.clearAllMocks();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function setup(overrides: Partial<PromptWorkspaceProps> = {}) {
  const props: PromptWorkspaceProps = {
    selectedPrompt: null,
    prompts: [],
    categories,
    selectedCategory: null,
    selectedTag: null,
    searchQuery: '',
    onSearchChange: vi.fn(),
    onPromptUpdate: vi.fn(async () => true),
    onPromptDelete: vi.fn(async () => true),
    onPromptsChanged: vi.fn(async () => {}),
    onPromptCreate: vi.fn(),
    onPromptSelect: vi.fn(),
    onTagClick: vi.fn(),
    modelBackends: [],
    isDebugMode: false,
    onDebugModeChange: vi.fn(),
    editorComponent: FakeEditor,
    debugPanelComponent: FakePanel,
    ...overrides,
  };
  const view = render(
    <I18nProvider>
      <PromptWorkspace {...props} />
    </I18nProvider>,
  );
  const rerender = (more: Partial<PromptWorkspaceProps>) => {
    Object.assign(props, more);
    view.rerender(
      <I18nProvider>
        <PromptWorkspace {...props} />
      </I18nProvider>,
    );
  };
  return { props, rerender };
}

const versionButtons = () =>
  screen.queryAllByRole('button', { name: /^\d+$/ }).map((b) => `${b.textContent}${b.getAttribute('aria-pressed') === 'true' ? '*' : ''}`);
const headerButtons = () =>
  within(screen.getByTestId('prompt-detail').firstElementChild as HTMLElement)
    .queryAllByRole('button')
    .map((b) => b.textContent);

describe('PromptWorkspace layouts', () => {
  it('shows the no-prompts screen for an empty list, whose button creates', async () => {
    const { props } = setup();
    expect(screen.getByText('No prompts yet')).toBeTruthy();
    expect(screen.getByPlaceholderText('Search prompts...')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Create Prompt' }));
    expect(props.onPromptCreate).toHaveBeenCalledOnce();
    expect(screen.getByTestId('editor')).toBeTruthy();
  });

  it('filters the list by category and exact tag itself, and passes search typing up untrimmed', async () => {
    const prompts = [
      row({ id: 1, category: 1, tags: ['x'] }),
      row({ id: 2, category: 2, tags: ['x'] }),
      row({ id: 3, category: 1, tags: ['xy'] }),
    ];
    const { props } = setup({ prompts, selectedCategory: 1, selectedTag: 'x' });
    expect(screen.getAllByTestId('prompt-card').map((c) => within(c).getByRole('heading').textContent)).toEqual(['#1Prompt 1']);
    await userEvent.type(screen.getByPlaceholderText('Search prompts...'), ' a');
    expect(props.onSearchChange).toHaveBeenNthCalledWith(1, ' ');
    expect(props.onSearchChange).toHaveBeenNthCalledWith(2, 'a'); // the field is controlled by the parent
  });

  it.each([
    ['has prompts but none passes the filters', [row({ id: 1, category: 2 })], 1],
    ['is empty', [], null],
  ])('shows the no-match texts with the query as typed when the search answer %s', (_case, prompts, selectedCategory) => {
    setup({ prompts, selectedCategory, searchQuery: ' foo ' });
    expect(screen.getByText('No matching prompts found')).toBeTruthy();
    expect(screen.getByText("No prompts found containing ' foo ', try different search terms or create a new prompt")).toBeTruthy();
    expect(screen.queryByText('No prompts yet')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Create Prompt' })).toBeNull();
  });

  it('keeps the no-prompts screen for an empty list while the search text is blank', () => {
    setup({ prompts: [], searchQuery: '  ' });
    expect(screen.getByText('No prompts yet')).toBeTruthy();
    expect(screen.queryByText('No matching prompts found')).toBeNull();
  });
});

describe('PromptWorkspace versions', () => {
  const rows = family(10, ['one', 'two', 'three']); // ids 12, 11, 10

  it('loads the family of the selection by origin and puts its highest version in view', async () => {
    bridge.answer('get_prompt_versions', { deferred: true });
    const selected = { ...rows[0] };
    setup({ selectedPrompt: selected, prompts: [selected] });
    expect(screen.getByText('Loading...')).toBeTruthy();
    expect(bridge.callsOf('get_prompt_versions').map((c) => c.args)).toEqual([{ origin: 10 }]);
    await act(async () => bridge.callsOf('get_prompt_versions')[0].deferred!.resolve([rows[1], rows[0], rows[2]]));
    expect(versionButtons()).toEqual(['3*', '2', '1']);
    expect(screen.queryByText('Loading...')).toBeNull();
    expect(headerButtons()).toEqual(['Debug', 'Edit', 'Delete']);
  });

  it('drops the answer to a superseded load, so the versions match the selection', async () => {
    bridge.answer('get_prompt_versions', { deferred: true });
    const other = family(20, ['other one', 'other two']);
    const { rerender } = setup({ selectedPrompt: rows[0] });
    rerender({ selectedPrompt: other[0] });
    const [first, second] = bridge.callsOf('get_prompt_versions');
    await act(async () => second.deferred!.resolve(other));
    await act(async () => first.deferred!.resolve(rows));
    expect(versionButtons()).toEqual(['2*', '1']);
    expect(screen.getByText('other two')).toBeTruthy();
  });

  it('logs a failed load and shows the selected prompt alone', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.answer('get_prompt_versions', { error: 'database is locked' });
    setup({ selectedPrompt: rows[0] });
    await waitFor(() => expect(logged).toHaveBeenCalledWith('Load failed', 'database is locked'));
    expect(versionButtons()).toEqual(['3*']);
  });

  it('takes a just-created prompt without origin as its own family, without asking', () => {
    setup({ selectedPrompt: { ...row({ id: 5 }), origin: undefined, version: undefined } });
    expect(bridge.callsOf('get_prompt_versions')).toEqual([]);
    expect(versionButtons()).toEqual(['1*']);
  });

  it('changes the version in view, and in edit mode the editing copy with it', async () => {
    const user = userEvent.setup();
    bridge.answer('get_prompt_versions', { value: rows });
    setup({ selectedPrompt: rows[0] });
    await screen.findByRole('button', { name: '2' });
    await user.click(screen.getByRole('button', { name: '2' }));
    expect(versionButtons()).toEqual(['3', '2*', '1']);
    await user.click(screen.getByRole('button', { name: 'Edit' }));
    expect(seen.editor?.prompt).toEqual(rows[1]);
    expect(seen.editor?.prompt).not.toBe(rows[1]); // a copy
    act(() => seen.editor!.onVersionChange(1));
    expect(seen.editor?.prompt).toEqual(rows[2]);
    expect(seen.editor?.currentVersion).toBe(1);
  });
});

describe('PromptWorkspace edit, create and test mode', () => {
  const rows = family(10, ['one', 'two']);

  it('edits the version in view; the header buttons drive the editor; Cancel returns to the preview', async () => {
    const user = userEvent.setup();
    bridge.answer('get_prompt_versions', { value: rows });
    setup({ selectedPrompt: rows[0] });
    await screen.findByRole('button', { name: '1' });
    await user.click(screen.getByRole('button', { name: 'Edit' }));
    expect(headerButtons()).toEqual(['Debug', 'Cancel', 'Save']);
    expect(seen.editor).toMatchObject({ categories, versions: rows, currentVersion: 2 });
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(editorHandle.handleSave).toHaveBeenCalledOnce();
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(editorHandle.handleCancel).toHaveBeenCalledOnce();
    act(() => seen.editor!.onCancel());
    expect(screen.queryByTestId('editor')).toBeNull();
    expect(headerButtons()).toEqual(['Debug', 'Edit', 'Delete']);
  });

  it('creates from the search bar: the parent clears the selection, the editor opens on the template', async () => {
    const user = userEvent.setup();
    const { props, rerender } = setup({ selectedPrompt: rows[0], prompts: [rows[0]] });
    await user.click(screen.getByRole('button', { name: 'Create New Prompt' }));
    expect(props.onPromptCreate).toHaveBeenCalledOnce();
    rerender({ selectedPrompt: null });
    expect(seen.editor?.prompt).toEqual({ name: '', content: '', tags: [], variables: {}, default_values: {} });
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('#Create New Prompt');
    expect(headerButtons()).toEqual(['Cancel', 'Save']);
    act(() => seen.editor!.onCancel());
    expect(screen.getAllByTestId('prompt-card')).toHaveLength(1);
  });

  it('asks the parent for test mode; the panel then replaces the body and the header buttons', async () => {
    bridge.answer('get_prompt_versions', { value: rows });
    const { props, rerender } = setup({ selectedPrompt: rows[0] });
    await screen.findByRole('button', { name: '1' });
    await userEvent.click(screen.getByRole('button', { name: 'Debug' }));
    expect(props.onDebugModeChange).toHaveBeenCalledWith(true);
    rerender({ isDebugMode: true, modelBackends: [] });
    expect(screen.getByTestId('panel')).toBeTruthy();
    expect(headerButtons()).toEqual([]);
    expect(seen.panel).toMatchObject({ prompt: rows[0], versions: rows, currentVersion: 2 });
    act(() => seen.panel!.onClose());
    expect(props.onDebugModeChange).toHaveBeenLastCalledWith(false);
  });

  it('keeps the editor open when the parent clears the selection', async () => {
    const { rerender } = setup({ selectedPrompt: rows[0] });
    await userEvent.click(screen.getByRole('button', { name: 'Edit' }));
    rerender({ selectedPrompt: null });
    expect(screen.getByTestId('editor')).toBeTruthy();
  });
});

describe('PromptWorkspace delete', () => {
  const rows = family(10, ['one', 'two', 'three']); // ids 12 (v3), 11 (v2), 10 (v1)

  async function openOn(version: number, overrides: Partial<PromptWorkspaceProps> = {}) {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    bridge.answer('get_prompt_versions', { value: rows });
    const setupResult = setup({ selectedPrompt: rows[0], ...overrides });
    await screen.findByRole('button', { name: '1' });
    await user.click(screen.getByRole('button', { name: String(version) }));
    await user.click(screen.getByRole('button', { name: 'Delete' }));
    return { user, ...setupResult };
  }

  it('names the version in view; Cancel sends nothing', async () => {
    const { user, props } = await openOn(2);
    const dialog = screen.getByRole('dialog', { name: 'Confirm' });
    expect(dialog.textContent).toContain("Are you sure you want to delete 'Prompt 11 v2'? This action cannot be undone.");
    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(props.onPromptDelete).not.toHaveBeenCalled();
  });

  it('deletes the version in view and then selects the highest remaining one', async () => {
    const { user, props } = await openOn(2);
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    expect(props.onPromptDelete).toHaveBeenCalledWith(11);
    expect(screen.queryByRole('dialog')).toBeNull();
    await advance(100);
    expect(props.onPromptSelect).toHaveBeenCalledWith(rows[0]);
  });

  it('after deleting the latest, selects the next highest', async () => {
    const { user, props } = await openOn(3);
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    expect(props.onPromptDelete).toHaveBeenCalledWith(12);
    await advance(100);
    expect(props.onPromptSelect).toHaveBeenCalledWith(rows[1]);
  });

  it('selects nothing after a failed delete', async () => {
    const { user, props } = await openOn(3, { onPromptDelete: vi.fn(async () => false) });
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    expect(props.onPromptDelete).toHaveBeenCalledWith(12);
    await advance(1000);
    expect(props.onPromptSelect).not.toHaveBeenCalled();
  });

  it('selects nothing when the family had one version, and names it without a version', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    const single = row({ id: 4, name: '' });
    bridge.answer('get_prompt_versions', { value: [single] });
    const { props } = setup({ selectedPrompt: single });
    await screen.findByRole('button', { name: '1' });
    await user.click(screen.getByRole('button', { name: 'Delete' }));
    // An empty name leaves the placeholder as it is.
    expect(screen.getByRole('dialog').textContent).toContain("delete '{name}'?");
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    expect(props.onPromptDelete).toHaveBeenCalledWith(4);
    await advance(1000);
    expect(props.onPromptSelect).not.toHaveBeenCalled();
  });
});

describe('PromptWorkspace save', () => {
  const rows = family(10, ['one', 'two', 'three']); // ids 12 (v3), 11 (v2), 10 (v1)
  const v1 = rows[2];
  const scored = { ...rows[0], score: 8 };

  /** The workspace on the family's latest row, edit mode open on the version `inView`. */
  async function editing(inView: number, overrides: Partial<PromptWorkspaceProps> = {}) {
    const user = userEvent.setup();
    bridge.answer('get_prompt_versions', { value: [scored, rows[1], v1] });
    const result = setup({ selectedPrompt: scored, prompts: [scored], ...overrides });
    await screen.findByRole('button', { name: String(inView) });
    await user.click(screen.getByRole('button', { name: String(inView) }));
    await user.click(screen.getByRole('button', { name: 'Edit' }));
    return { user, ...result };
  }

  /** Hands the workspace a form as the editor's Save does, and lets what it starts settle. */
  const saveForm = (form: PromptForm) => act(async () => void (await seen.editor!.onSave(form)));
  const edited = (prompt: Prompt, createNewVersion: boolean): PromptForm => ({ ...prompt, content: 'edited', createNewVersion });

  it('stores a new version of the family without the flag or the score, and shows it against the one below', async () => {
    const { props } = await editing(3);
    const before = bridge.callsOf('get_prompt_versions').length;
    const v4 = row({ id: 13, origin: 10, version: 4, content: 'edited' });
    bridge.answer('create_prompt_version', { value: 13 });
    bridge.answer('get_prompt_versions', { value: [v4, scored, rows[1], v1] });
    await saveForm(edited(seen.editor!.prompt, true));

    const sent = bridge.callsOf('create_prompt_version')[0].args.promptData as Record<string, unknown>;
    const unscored: Partial<Prompt> = { ...scored, content: 'edited' };
    delete unscored.score;
    expect(sent).toEqual(unscored);
    expect(sent).not.toHaveProperty('score');
    expect(sent).not.toHaveProperty('createNewVersion');
    expect(bridge.callsOf('get_prompt_versions').slice(before).map((c) => c.args)).toEqual([{ origin: 10 }]);
    expect(screen.queryByTestId('editor')).toBeNull();
    expect(versionButtons()).toEqual(['4*', '3', '2', '1']);
    expect(headerButtons()).toEqual(['Debug', 'Edit', 'Delete']);
    // The parent reads its list again, so the family's card shows version 4; its selection is
    // not touched.
    expect(props.onPromptsChanged).toHaveBeenCalledExactlyOnceWith();
    expect(props.onPromptSelect).not.toHaveBeenCalled();
  });

  it('makes a new version from an older one: same origin, its own fields, the family\'s next number', async () => {
    const { props } = await editing(1);
    expect(seen.editor?.prompt).toEqual(v1);
    bridge.answer('create_prompt_version', { value: 13 });
    await saveForm(edited(seen.editor!.prompt, true));
    expect(bridge.callsOf('create_prompt_version')[0].args.promptData).toMatchObject({ id: 10, version: 1, origin: 10, content: 'edited' });
    expect(props.onPromptUpdate).not.toHaveBeenCalled();
    expect(props.onPromptSelect).not.toHaveBeenCalled();
  });

  it('gives a prompt just created (no origin held yet) a new version in its own family', async () => {
    const created: Prompt = { name: 'fresh', content: 'x', tags: [], variables: {}, default_values: {}, id: 5 };
    const { props } = setup({ selectedPrompt: created });
    await userEvent.click(screen.getByRole('button', { name: 'Edit' }));
    bridge.answer('create_prompt_version', { value: 6 });
    bridge.answer('get_prompt_versions', { value: [row({ id: 6, origin: 5, version: 2 }), row({ id: 5, version: 1 })] });
    await saveForm(edited(seen.editor!.prompt, true));
    expect(bridge.callsOf('create_prompt_version')[0].args.promptData).toEqual({ ...created, content: 'edited', origin: 5 });
    expect(bridge.callsOf('get_prompt_versions').map((c) => c.args)).toEqual([{ origin: 5 }]);
    expect(props.onPromptUpdate).not.toHaveBeenCalled();
    expect(versionButtons()).toEqual(['2*', '1']);
  });

  // A parent whose save finishes when the test says so.
  function slowParent() {
    const parent: { finish: (stored: boolean) => void } = { finish: () => {} };
    const onPromptUpdate = vi.fn(() => new Promise<boolean>((done) => (parent.finish = done)));
    return { parent, onPromptUpdate };
  }

  it('saves a new prompt through the parent even with the flag set, and closes once it is stored', async () => {
    const { parent, onPromptUpdate } = slowParent();
    const { props } = setup({ onPromptUpdate });
    await userEvent.click(screen.getByRole('button', { name: 'Create Prompt' }));
    const form: PromptForm = { name: 'n', content: 'c', tags: [], variables: {}, default_values: {}, createNewVersion: true };
    const saving = seen.editor!.onSave(form);
    expect(onPromptUpdate).toHaveBeenCalledWith({ name: 'n', content: 'c', tags: [], variables: {}, default_values: {} });
    expect(screen.getByTestId('editor')).toBeTruthy(); // open until the parent has stored it
    await act(async () => {
      parent.finish(true);
      await saving;
    });
    expect(screen.queryByTestId('editor')).toBeNull();
    expect(bridge.callsOf('create_prompt_version')).toEqual([]);
    expect(props.onPromptSelect).not.toHaveBeenCalled();
  });

  it('updates the version in view in place, reloads after the parent has finished and reselects that version', async () => {
    const { parent, onPromptUpdate } = slowParent();
    const { props } = await editing(1, { onPromptUpdate });
    const before = bridge.callsOf('get_prompt_versions').length;
    const reloadedV1 = { ...v1, content: 'edited' };
    bridge.answer('get_prompt_versions', { value: [scored, rows[1], reloadedV1] });
    const saving = seen.editor!.onSave(edited(seen.editor!.prompt, false));
    expect(onPromptUpdate).toHaveBeenCalledWith({ ...v1, content: 'edited' });
    await act(async () => {
      await Promise.resolve();
      expect(bridge.callsOf('get_prompt_versions')).toHaveLength(before);
      parent.finish(true);
      await saving;
    });
    expect(bridge.callsOf('get_prompt_versions').slice(before).map((c) => c.args)).toEqual([{ origin: 10 }]);
    expect(props.onPromptSelect).toHaveBeenCalledExactlyOnceWith(reloadedV1);
    expect(screen.queryByTestId('editor')).toBeNull();
    expect(bridge.callsOf('update_prompt')).toEqual([]); // the parent's own work
  });

  it('keeps the editor open after a failed in-place save, and a second Save tries again', async () => {
    const onPromptUpdate = vi.fn(async () => false);
    const { props } = await editing(2, { onPromptUpdate });
    const before = bridge.callsOf('get_prompt_versions').length;
    const form = edited(seen.editor!.prompt, false);
    const opened = seen.editor!.prompt;
    await saveForm(form);
    expect(screen.getByTestId('editor')).toBeTruthy();
    expect(seen.editor!.prompt).toBe(opened); // not a new object: the editor keeps its typed form
    expect(bridge.callsOf('get_prompt_versions')).toHaveLength(before);
    expect(props.onPromptSelect).not.toHaveBeenCalled();
    await saveForm(form);
    expect(onPromptUpdate).toHaveBeenCalledTimes(2);
  });

  it('closes after a create whose list reload failed: the parent wrote the new id, a second Save would duplicate', async () => {
    const onPromptUpdate = vi.fn(async (prompt: Prompt) => {
      prompt.id = 31;
      return false;
    });
    setup({ onPromptUpdate });
    await userEvent.click(screen.getByRole('button', { name: 'Create Prompt' }));
    await saveForm({ name: 'n', content: 'c', tags: [], variables: {}, default_values: {}, createNewVersion: false });
    expect(screen.queryByTestId('editor')).toBeNull();
  });

  it('keeps the editor and alerts when the new version is refused', async () => {
    const alerted = vi.fn();
    window.alert = alerted; // the page's alert box; the test document has none of its own
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { props } = await editing(3);
    const before = bridge.callsOf('get_prompt_versions').length;
    bridge.answer('create_prompt_version', { error: 'database is locked' });
    await saveForm(edited(seen.editor!.prompt, true));
    expect(alerted).toHaveBeenCalledExactlyOnceWith('Save failed');
    expect(logged).toHaveBeenCalledWith('Save failed', 'database is locked');
    expect(screen.getByTestId('editor')).toBeTruthy();
    expect(bridge.callsOf('get_prompt_versions')).toHaveLength(before);
    expect(props.onPromptsChanged).not.toHaveBeenCalled();
  });

  it('ends edit mode once the new version is stored, even when the reload after it fails', async () => {
    const alerted = vi.fn();
    window.alert = alerted; // the page's alert box; the test document has none of its own
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await editing(3);
    bridge.answer('create_prompt_version', { value: 13 });
    bridge.answer('get_prompt_versions', { error: 'disk I/O error' });
    await saveForm(edited(seen.editor!.prompt, true));
    expect(screen.queryByTestId('editor')).toBeNull();
    expect(logged).toHaveBeenCalledWith('Load failed', 'disk I/O error');
    expect(alerted).not.toHaveBeenCalled(); // the version was stored: no "Save failed"
    expect(bridge.callsOf('create_prompt_version')).toHaveLength(1);
  });

  it.each([
    ['a new version', true],
    ['an in-place save', false],
  ])('ignores a Save while %s is under way', async (_name, createNewVersion) => {
    const { parent, onPromptUpdate } = slowParent();
    await editing(3, { onPromptUpdate });
    bridge.answer('create_prompt_version', { deferred: true });
    const form = edited(seen.editor!.prompt, createNewVersion);
    const first = seen.editor!.onSave(form);
    await seen.editor!.onSave(form);
    expect(bridge.callsOf('create_prompt_version').length + onPromptUpdate.mock.calls.length).toBe(1);
    await act(async () => {
      parent.finish(true);
      bridge.callsOf('create_prompt_version')[0]?.deferred!.resolve(13);
      await first;
    });
    expect(screen.queryByTestId('editor')).toBeNull();
  });

  it('leaves a form opened during a slow save open when that save finishes', async () => {
    const { parent, onPromptUpdate } = slowParent();
    await editing(3, { onPromptUpdate });
    const saving = seen.editor!.onSave(edited(seen.editor!.prompt, false));
    act(() => seen.editor!.onCancel());
    await userEvent.click(screen.getByRole('button', { name: 'Edit' }));
    await act(async () => {
      parent.finish(true);
      await saving;
    });
    expect(screen.getByTestId('editor')).toBeTruthy();
  });

  it('keeps what was typed through opening and closing the test panel', async () => {
    // An editor with working state of its own, replaced only by a new prompt object.
    function TypingEditor({ prompt }: PromptEditorSlotProps) {
      const [held, setHeld] = useState(prompt);
      const [name, setName] = useState(prompt.name);
      if (held !== prompt) {
        setHeld(prompt);
        setName(prompt.name);
      }
      return <input aria-label="name" value={name} onChange={(event) => setName(event.target.value)} />;
    }
    const user = userEvent.setup();
    bridge.answer('get_prompt_versions', { value: rows });
    const { rerender } = setup({ selectedPrompt: rows[0], editorComponent: TypingEditor });
    await screen.findByRole('button', { name: '1' });
    await user.click(screen.getByRole('button', { name: 'Edit' }));
    await user.type(screen.getByRole('textbox', { name: 'name' }), ' typed');
    await user.click(screen.getByRole('button', { name: 'Debug' }));
    rerender({ isDebugMode: true });
    expect(screen.getByTestId('panel')).toBeTruthy();
    expect(screen.queryByRole('textbox', { name: 'name' })).toBeNull(); // hidden, not gone
    expect(headerButtons()).toEqual([]);
    rerender({ isDebugMode: false });
    expect(screen.queryByTestId('panel')).toBeNull();
    expect((screen.getByRole('textbox', { name: 'name' }) as HTMLInputElement).value).toBe('Prompt 12 typed');
    expect(headerButtons()).toEqual(['Debug', 'Cancel', 'Save']);
  });
});

describe('PromptWorkspace after the test panel stored a grade', () => {
  const rows = family(10, ['one', 'two', 'three']); // ids 12 (v3), 11 (v2), 10 (v1)

  async function panelOn(version: number) {
    const user = userEvent.setup();
    bridge.answer('get_prompt_versions', { value: rows });
    const result = setup({ selectedPrompt: rows[0], prompts: [rows[0]] });
    await screen.findByRole('button', { name: '1' });
    await user.click(screen.getByRole('button', { name: String(version) }));
    result.rerender({ isDebugMode: true });
    return result;
  }

  it('has the parent read its list and reads the versions again, the version in view staying', async () => {
    const { props, rerender } = await panelOn(1);
    const graded = { ...rows[2], score: 6 };
    bridge.answer('get_prompt_versions', { value: [rows[0], rows[1], graded] });
    const before = bridge.callsOf('get_prompt_versions').length;
    await act(async () => seen.panel!.onScoreStored());
    expect(props.onPromptsChanged).toHaveBeenCalledExactlyOnceWith();
    expect(bridge.callsOf('get_prompt_versions').slice(before).map((c) => c.args)).toEqual([{ origin: 10 }]);
    expect(seen.panel).toMatchObject({ currentVersion: 1, versions: [rows[0], rows[1], graded] });
    expect(props.onPromptSelect).not.toHaveBeenCalled();
    // Back in the preview the version in view shows its new score.
    rerender({ isDebugMode: false });
    expect(versionButtons()).toEqual(['3', '2', '1*']);
    expect(screen.getByText('6.0/10')).toBeTruthy();
  });

  it('reads no versions of a family whose selection has moved on meanwhile', async () => {
    const { props, rerender } = await panelOn(3);
    const scoreStored = seen.panel!.onScoreStored;
    const other = row({ id: 40 });
    bridge.answer('get_prompt_versions', { value: [other] });
    rerender({ selectedPrompt: other, isDebugMode: false });
    await screen.findByText('Prompt 40', { selector: 'h2 *' });
    const before = bridge.callsOf('get_prompt_versions').length;
    await act(async () => scoreStored());
    expect(props.onPromptsChanged).toHaveBeenCalledOnce();
    expect(bridge.callsOf('get_prompt_versions')).toHaveLength(before);
    expect(versionButtons()).toEqual(['1*']);
  });
});
