// @vitest-environment happy-dom
// App's handlers as the screens call them: the library and the backend screens are replaced by
// stand-ins that keep the props App gives them.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ModelBackend, Prompt } from '../api/types';
import type { ModelBackendEditorProps, ModelBackendListProps } from '../features/backends';
import type { PromptWorkspaceProps } from '../features/library';
import { installBridgeStandIn, type BridgeStandIn } from '../test/bridgeStandIn';
import App from './App';
import { advance, flush } from '../test/timers';

// App hands the editor its own promise-returning handlers; the stand-in keeps them as such.
type EditorAsApp = Omit<ModelBackendEditorProps, 'onSave' | 'onDelete' | 'onEdit'> & {
  onSave: (form: ModelBackend) => Promise<boolean>;
  onEdit: () => void;
  onDelete: (id: number) => Promise<boolean>;
};

const seen = vi.hoisted(() => ({
  workspace: undefined as PromptWorkspaceProps | undefined,
  editor: undefined as EditorAsApp | undefined,
  list: undefined as ModelBackendListProps | undefined,
}));

vi.mock('../features/library', () => ({
  PromptWorkspace: (props: PromptWorkspaceProps) => {
    seen.workspace = props;
    return <div data-testid="workspace" />;
  },
}));

vi.mock('../features/backends', () => ({
  ModelBackendEditor: (props: ModelBackendEditorProps) => {
    seen.editor = props as unknown as EditorAsApp;
    seen.list = undefined;
    return <div data-testid="backend-editor" />;
  },
  ModelBackendList: (props: ModelBackendListProps) => {
    seen.list = props;
    seen.editor = undefined;
    return <div data-testid="backend-list" />;
  },
}));

vi.mock('../features/settings', () => ({ SettingsPanel: () => null }));

const prompt = (id: number, fields: Partial<Prompt> = {}): Prompt => ({
  id, name: `Prompt ${id}`, content: 'c', tags: [], variables: {}, default_values: {}, version: 1, origin: id, ...fields,
});
const backend = (id: number | null, fields: Partial<ModelBackend> = {}): ModelBackend => ({
  id, name: `Backend ${id}`, provider: 'openai', base_url: 'http://127.0.0.1:9/v1', api_key: 'k', model: 'm',
  api_type: 'openai', is_active: true, ...fields,
});

let bridge: BridgeStandIn;
const workspace = () => seen.workspace!;
const notice = () => screen.queryByRole('alert')?.textContent ?? null;

beforeEach(() => {
  vi.useFakeTimers();
  seen.workspace = seen.editor = seen.list = undefined;
  bridge = installBridgeStandIn({
    get_latest_prompts: { value: [prompt(1), prompt(2)] },
    get_categories: { value: [] },
    get_http_server_status: { value: [false, 30017] },
    get_model_backends: { value: [backend(5), backend(6)] },
    search_model_backends: { value: [backend(6)] },
  });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function start() {
  render(<App />);
  await flush();
  await advance(300);
}

/** Runs a handler as a screen would and returns what it resolved to. */
async function run<T>(handler: () => Promise<T>): Promise<T> {
  let outcome!: T;
  await act(async () => {
    outcome = await handler();
  });
  return outcome;
}

describe('prompt save', () => {
  it('updates a stored prompt, reloads the list and selects the reloaded row', async () => {
    await start();
    const reloaded = prompt(2, { name: 'renamed' });
    bridge.queue('get_latest_prompts', { value: [prompt(1), reloaded] });
    const form = prompt(2, { name: 'renamed' });
    expect(await run(() => workspace().onPromptUpdate(form))).toBe(true);
    expect(bridge.calls.slice(-2).map(({ cmd, args }) => [cmd, args])).toEqual([
      ['update_prompt', { id: 2, promptData: form }],
      ['get_latest_prompts', {}],
    ]);
    expect(workspace().selectedPrompt).toEqual(reloaded);
    expect(workspace().prompts).toEqual([prompt(1), reloaded]);
  });

  it('keeps the selection when the updated row is not the latest of its family', async () => {
    await start();
    act(() => workspace().onPromptSelect(prompt(1)));
    expect(await run(() => workspace().onPromptUpdate(prompt(40, { origin: 1, version: 1 })))).toBe(true);
    expect(workspace().selectedPrompt).toEqual(prompt(1));
  });

  it('creates a prompt without id, writes the new id into the form and selects the stored row of the reloaded list', async () => {
    await start();
    bridge.answer('create_prompt', { value: 77 });
    const storedRow = prompt(77, { name: 'new', content: 'x', created_at: '2026-01-02 10:00:00', updated_at: '2026-01-02 10:00:00' });
    bridge.queue('get_latest_prompts', { value: [storedRow, prompt(1)] });
    const form: Prompt = { name: 'new', content: 'x', tags: [], variables: {}, default_values: {} };
    expect(await run(() => workspace().onPromptUpdate(form))).toBe(true);
    expect(bridge.calls.slice(-2).map(({ cmd, args }) => [cmd, args])).toEqual([
      ['create_prompt', { promptData: { name: 'new', content: 'x', tags: [], variables: {}, default_values: {} } }],
      ['get_latest_prompts', {}],
    ]);
    expect(form.id).toBe(77);
    // The row as stored, with its family, version and times, not the form it was typed in.
    expect(workspace().selectedPrompt).toEqual(storedRow);
  });

  it('selects the form, with its new id, should the reloaded list lack the new row', async () => {
    await start();
    bridge.answer('create_prompt', { value: 78 });
    const form: Prompt = { name: 'new', content: 'x', tags: [], variables: {}, default_values: {} };
    expect(await run(() => workspace().onPromptUpdate(form))).toBe(true);
    expect(workspace().selectedPrompt).toBe(form);
    expect(form.id).toBe(78);
  });

  it.each<[string, () => void, Prompt, string]>([
    ['a refused update shows the fixed text', () => bridge.answer('update_prompt', { error: 'no such row' }), prompt(1), '保存失败×'],
    ['an error object shows its message', () => bridge.answer('update_prompt', { compute: () => { throw new Error('bad json'); } }), prompt(1), 'bad json×'],
    ['a failed reload after a create shows the list-load text', () => {
      bridge.answer('create_prompt', { value: 9 });
      bridge.queue('get_latest_prompts', { error: 'locked' });
    }, { name: 'n', content: '', tags: [], variables: {}, default_values: {} }, '加载提示词失败: 未知错误×'],
    ['an id of 0 counts as none: it creates', () => bridge.answer('create_prompt', { error: 'refused' }), prompt(0), '保存失败×'],
  ])('%s and resolves false', async (_name, arrange, form, text) => {
    await start();
    arrange();
    expect(await run(() => workspace().onPromptUpdate(form))).toBe(false);
    expect(notice()).toBe(text);
  });

  it('keeps an error notice through later successes until it is closed or a view load starts', async () => {
    await start();
    bridge.queue('update_prompt', { error: 'refused' });
    await run(() => workspace().onPromptUpdate(prompt(1)));
    await run(() => workspace().onPromptUpdate(prompt(1)));
    expect(notice()).toBe('保存失败×');
    fireEvent.click(screen.getByTitle('Refresh'));
    expect(notice()).toBeNull();
  });
});

describe('the list read again after the library changed', () => {
  it('reloads once, replacing the list and keeping the selected object', async () => {
    await start();
    const selected = prompt(2);
    act(() => workspace().onPromptSelect(selected));
    const before = bridge.calls.length;
    const reloaded = [prompt(1), prompt(5, { origin: 2, version: 2 })];
    bridge.queue('get_latest_prompts', { value: reloaded });
    await run(() => workspace().onPromptsChanged());
    expect(bridge.calls.slice(before).map(({ cmd, args }) => [cmd, args])).toEqual([['get_latest_prompts', {}]]);
    expect(workspace().prompts).toEqual(reloaded);
    expect(workspace().selectedPrompt).toBe(selected);
    expect(notice()).toBeNull();
  });

  it('reports a failed reload and keeps the list', async () => {
    await start();
    bridge.queue('get_latest_prompts', { error: 'database is locked' });
    await expect(run(() => workspace().onPromptsChanged())).resolves.toBeUndefined();
    expect(notice()).toBe('加载提示词失败: 未知错误×');
    expect(workspace().prompts.map((p) => p.id)).toEqual([1, 2]);
  });
});

describe('prompt delete, create and select', () => {
  it('deletes, clears a matching selection and reads the list again', async () => {
    await start();
    act(() => workspace().onPromptSelect(prompt(2)));
    const before = bridge.calls.length;
    const older = prompt(40, { origin: 2, version: 1 });
    bridge.queue('get_latest_prompts', { value: [prompt(1), older] });
    expect(await run(() => workspace().onPromptDelete(2))).toBe(true);
    expect(bridge.calls.slice(before).map(({ cmd, args }) => [cmd, args])).toEqual([
      ['delete_prompt', { id: 2 }],
      ['get_latest_prompts', {}],
    ]);
    expect(workspace().prompts).toEqual([prompt(1), older]);
    expect(workspace().selectedPrompt).toBeNull();
  });

  it('keeps a selection with another id (an older version was deleted)', async () => {
    await start();
    act(() => workspace().onPromptSelect(prompt(2)));
    expect(await run(() => workspace().onPromptDelete(40))).toBe(true);
    expect(workspace().selectedPrompt).toEqual(prompt(2));
  });

  it('reports a failed delete, keeps list and selection and resolves false', async () => {
    await start();
    bridge.answer('delete_prompt', { error: 'busy' });
    act(() => workspace().onPromptSelect(prompt(2)));
    expect(await run(() => workspace().onPromptDelete(2))).toBe(false);
    expect(notice()).toBe('删除失败×');
    expect(workspace().prompts).toHaveLength(2);
    expect(workspace().selectedPrompt).toEqual(prompt(2));
  });

  it('leaves test mode on create and on select', async () => {
    await start();
    act(() => workspace().onPromptSelect(prompt(1)));
    act(() => workspace().onDebugModeChange(true));
    expect(workspace().isDebugMode).toBe(true);
    act(() => workspace().onPromptCreate());
    expect([workspace().isDebugMode, workspace().selectedPrompt]).toEqual([false, null]);
    act(() => workspace().onDebugModeChange(true));
    act(() => workspace().onPromptSelect(prompt(2)));
    expect(workspace().isDebugMode).toBe(false);
  });

  it('sets the tag filter and clears the selection on a tag click, keeping the category', async () => {
    await start();
    act(() => workspace().onPromptSelect(prompt(2)));
    act(() => workspace().onTagClick('x'));
    expect([workspace().selectedTag, workspace().selectedPrompt, workspace().selectedCategory]).toEqual(['x', null, null]);
  });
});

describe('test mode', () => {
  it('loads the backends on opening only while there are none, and only logs a failure', async () => {
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => {});
    bridge.queue('get_model_backends', { error: 'locked' }, { value: [backend(5)] });
    await start();
    act(() => workspace().onDebugModeChange(true));
    await flush();
    expect(warned).toHaveBeenCalledWith('加载模型后端数据失败:', 'locked');
    expect(notice()).toBeNull();
    act(() => workspace().onDebugModeChange(true));
    await flush();
    expect(workspace().modelBackends).toEqual([backend(5)]);
    act(() => workspace().onDebugModeChange(true));
    await flush();
    expect(bridge.callsOf('get_model_backends')).toHaveLength(2);
  });
});

describe('backends view', () => {
  async function openBackends() {
    await start();
    fireEvent.click(screen.getByRole('button', { name: 'Model Backends' }));
    await flush();
    await advance(300);
  }

  it('loads the list, searches 300 ms after typing, and opens a chosen backend read-only', async () => {
    await openBackends();
    expect(seen.list?.backends).toEqual([backend(5), backend(6)]);
    fireEvent.change(screen.getByPlaceholderText('搜索模型后端...'), { target: { value: ' gpt ' } });
    await advance(300);
    expect(bridge.callsOf('search_model_backends').map((c) => c.args)).toEqual([{ query: ' gpt ' }]);
    expect(seen.list?.backends).toEqual([backend(6)]);
    act(() => seen.list!.onBackendSelect(backend(6)));
    expect(seen.editor).toMatchObject({ backend: backend(6), readOnly: true });
    act(() => seen.editor!.onEdit());
    expect(seen.editor?.readOnly).toBe(false);
    act(() => seen.editor!.onCancel());
    expect(seen.editor).toMatchObject({ backend: backend(6), readOnly: true });
  });

  it('creates from the header: an empty editor; Cancel goes back to the list', async () => {
    await openBackends();
    fireEvent.click(screen.getByRole('button', { name: '新建预设模型后端' }));
    expect(seen.editor).toMatchObject({ backend: null, readOnly: false });
    act(() => seen.editor!.onCancel());
    expect(seen.list).toBeDefined();
  });

  it('saves a new backend: the id goes into the form, the list reloads, the editor shows it read-only', async () => {
    await openBackends();
    bridge.answer('create_model_backend', { value: 8 });
    fireEvent.click(screen.getByRole('button', { name: '新建预设模型后端' }));
    const form = backend(null);
    expect(await run(() => seen.editor!.onSave(form))).toBe(true);
    expect(bridge.callsOf('create_model_backend')[0].args).toEqual({ backendData: backend(null) });
    expect(form.id).toBe(8);
    expect(seen.editor).toMatchObject({ backend: form, readOnly: true });
  });

  it('updates a backend and selects the reloaded entry; a failure keeps the editor open', async () => {
    await openBackends();
    act(() => seen.list!.onBackendSelect(backend(5)));
    act(() => seen.editor!.onEdit());
    const renamed = backend(5, { name: 'renamed' });
    bridge.queue('get_model_backends', { value: [renamed, backend(6)] });
    expect(await run(() => seen.editor!.onSave(renamed))).toBe(true);
    expect(bridge.callsOf('update_model_backend')[0].args).toEqual({ id: 5, backendData: renamed });
    expect(seen.editor).toMatchObject({ backend: renamed, readOnly: true });
    act(() => seen.editor!.onEdit());
    bridge.answer('update_model_backend', { error: 'refused' });
    expect(await run(() => seen.editor!.onSave(renamed))).toBe(false);
    expect(notice()).toBe('保存失败×');
    expect(seen.editor?.readOnly).toBe(false);
  });

  it('deletes the backend shown and returns to the list; a failure stays put', async () => {
    await openBackends();
    act(() => seen.list!.onBackendSelect(backend(5)));
    bridge.queue('delete_model_backend', { error: 'busy' });
    expect(await run(() => seen.editor!.onDelete(5))).toBe(false);
    expect(notice()).toBe('删除失败×');
    expect(seen.editor?.backend).toEqual(backend(5));
    expect(await run(() => seen.editor!.onDelete(5))).toBe(true);
    expect(seen.list?.backends).toEqual([backend(6)]);
  });
});
