// @vitest-environment happy-dom
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect, useImperativeHandle } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n';
import { installBridgeStandIn, type BridgeStandIn } from '../../test/bridgeStandIn';
import { PromptWorkspace, type PromptWorkspaceProps } from './PromptWorkspace';
import type { PromptDebugPanelSlotProps, PromptEditorSlotProps } from './slots';
import { categories, family, row } from './testRows';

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

  it('shows the no-match text when the search answer has prompts but none passes the filters', () => {
    setup({ prompts: [row({ id: 1, category: 2 })], selectedCategory: 1, searchQuery: 'foo' });
    expect(screen.getByText('No matching prompts found')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Create Prompt' })).toBeNull();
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
    await act(async () => vi.advanceTimersByTimeAsync(100));
    expect(props.onPromptSelect).toHaveBeenCalledWith(rows[0]);
  });

  it('after deleting the latest, selects the next highest', async () => {
    const { user, props } = await openOn(3);
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    expect(props.onPromptDelete).toHaveBeenCalledWith(12);
    await act(async () => vi.advanceTimersByTimeAsync(100));
    expect(props.onPromptSelect).toHaveBeenCalledWith(rows[1]);
  });

  it('selects nothing after a failed delete', async () => {
    const { user, props } = await openOn(3, { onPromptDelete: vi.fn(async () => false) });
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    expect(props.onPromptDelete).toHaveBeenCalledWith(12);
    await act(async () => vi.advanceTimersByTimeAsync(1000));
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
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(props.onPromptSelect).not.toHaveBeenCalled();
  });
});
