// @vitest-environment happy-dom
// App with the real library screen: start-up, view loads, searches, the status poll, deletes.
import { fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Category, Prompt } from '../api/types';
import { i18n } from '../i18n';
import { installBridgeStandIn, type BridgeStandIn } from '../test/bridgeStandIn';
import App from './App';
import type { SettingsPanelProps } from '../features/settings';
import { advance, flush } from '../test/timers';

// The backend screens and the drawer have tests of their own; here they only show where they are.
const slots = vi.hoisted(() => ({ settings: [] as SettingsPanelProps[] }));
vi.mock('../features/backends', () => ({
  ModelBackendEditor: () => <div data-testid="backend-editor" />,
  ModelBackendList: () => <div data-testid="backend-list" />,
}));
vi.mock('../features/settings', () => ({
  SettingsPanel: (props: SettingsPanelProps) => {
    slots.settings.push(props);
    return null;
  },
}));

const categories: Category[] = [{ id: 1, name: { en: 'Text Generation' }, color: 'rgb(59, 130, 246)' }];
const row = (id: number, fields: Partial<Prompt> = {}): Prompt => ({
  id, name: `Prompt ${id}`, content: 'c', category: 1, tags: [], variables: {}, default_values: {},
  version: 1, origin: id, ...fields,
});

let bridge: BridgeStandIn;

beforeEach(() => {
  vi.useFakeTimers();
  slots.settings = [];
  bridge = installBridgeStandIn({
    get_latest_prompts: { value: [row(1), row(2)] },
    get_categories: { value: categories },
    get_http_server_status: { value: [false, 30017] },
    get_prompt_versions: { compute: ({ origin }) => [row(origin as number)] },
    search_prompts: { value: [] },
    get_model_backends: { value: [] },
  });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  i18n.setLanguage('en');
});

const cardNames = () => screen.queryAllByTestId('prompt-card').map((card) => within(card).getByRole('heading').textContent);
const loading = () => screen.queryByText('正在加载...');
const search = (text: string) => fireEvent.change(screen.getByPlaceholderText('Search prompts...'), { target: { value: text } });

async function start() {
  render(<App />);
  await flush();
}

describe('App start-up', () => {
  it('calls in order, shows the loading screen until the list and the categories are in, then loads again at 300 ms', async () => {
    bridge.queue('get_latest_prompts', { deferred: true });
    bridge.queue('get_categories', { deferred: true });
    render(<App />);
    expect(bridge.calls.map((c) => c.cmd)).toEqual(['get_setting', 'get_latest_prompts', 'get_categories', 'get_http_server_status']);
    expect(loading()).toBeTruthy();
    expect(screen.getByText('Server Stopped')).toBeTruthy(); // the loading screen's own status bar
    bridge.callsOf('get_categories')[0].deferred!.resolve(categories);
    await flush();
    expect(loading()).toBeTruthy();
    bridge.callsOf('get_latest_prompts')[0].deferred!.resolve([row(1)]);
    await flush();
    expect(loading()).toBeNull();
    expect(cardNames()).toEqual(['#1Prompt 1']);
    await advance(299);
    expect(bridge.callsOf('get_latest_prompts')).toHaveLength(1);
    await advance(1);
    expect(bridge.callsOf('get_latest_prompts')).toHaveLength(2);
    expect(cardNames()).toEqual(['#1Prompt 1', '#2Prompt 2']);
  });

  it('shows a failed list load as a notice with a fixed reason, and keeps the categories load out of it', async () => {
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => {});
    bridge.queue('get_latest_prompts', { error: 'database is locked' });
    bridge.queue('get_categories', { error: 'no table' });
    await start();
    expect(loading()).toBeNull();
    const notice = screen.getByRole('alert');
    expect(notice.textContent).toBe('加载提示词失败: 未知错误×');
    expect(warned).toHaveBeenCalledWith('加载分类失败:', 'no table');
    fireEvent.click(within(notice).getByRole('button', { name: '×' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('polls the server status every 5 s and keeps the last one when a poll fails', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.queue('get_http_server_status', { value: [true, 30100] }, { error: 'gone' });
    await start();
    expect(screen.getByText(/Server Running/).textContent).toBe('Server Running: 30100');
    await advance(5000);
    expect(bridge.callsOf('get_http_server_status')).toHaveLength(2);
    expect(logged).toHaveBeenCalledWith('获取服务器状态失败:', 'gone');
    expect(screen.getByText(/Server Running/).textContent).toBe('Server Running: 30100');
    await advance(10000);
    expect(bridge.callsOf('get_http_server_status')).toHaveLength(4);
  });

  it('asks for the status at once when the drawer has made the auto-start check', async () => {
    await start();
    expect(screen.getByText('Server Stopped')).toBeTruthy();
    bridge.answer('get_http_server_status', { value: [true, 30200] });
    slots.settings.at(-1)!.onAutoStartChecked();
    await flush();
    expect(bridge.callsOf('get_http_server_status')).toHaveLength(2);
    expect(screen.getByText(/Server Running/).textContent).toBe('Server Running: 30200');
  });

  it('hands the drawer one claim on the auto-start check for the whole page life', async () => {
    await start();
    fireEvent.click(screen.getByTitle('Refresh'));
    await flush();
    const claims = [...new Set(slots.settings.map((props) => props.claimAutoStartCheck))];
    expect(claims).toHaveLength(1); // the same function after the drawer was built anew
    expect([claims[0](), claims[0](), claims[0]()]).toEqual([true, false, false]);
  });
});

describe('App searches', () => {
  it('sends one search, untrimmed, 300 ms after the last change; a blank text reloads the latest', async () => {
    await start();
    await advance(300);
    bridge.answer('search_prompts', { value: [row(7)] });
    search(' f');
    await advance(200);
    search(' fo');
    await advance(200);
    search(' foo ');
    await advance(299);
    expect(bridge.callsOf('search_prompts')).toEqual([]);
    await advance(1);
    expect(bridge.callsOf('search_prompts').map((c) => c.args)).toEqual([{ query: ' foo ' }]);
    expect(cardNames()).toEqual(['#7Prompt 7']);
    const latestBefore = bridge.callsOf('get_latest_prompts').length;
    search('   ');
    await advance(300);
    expect(bridge.callsOf('get_latest_prompts')).toHaveLength(latestBefore + 1);
    expect(bridge.callsOf('search_prompts')).toHaveLength(1);
    expect(cardNames()).toEqual(['#1Prompt 1', '#2Prompt 2']);
  });

  it('never lets an older answer replace a newer one', async () => {
    await start();
    await advance(300);
    bridge.answer('search_prompts', { deferred: true });
    search('a');
    await advance(300);
    search('ab');
    await advance(300);
    const [older, newer] = bridge.callsOf('search_prompts');
    newer.deferred!.resolve([row(2)]);
    await flush();
    older.deferred!.resolve([row(1)]);
    await flush();
    expect(cardNames()).toEqual(['#2Prompt 2']);
  });

  it('drops a slow view-load answer once the search after it has answered', async () => {
    bridge.queue('get_latest_prompts', { deferred: true });
    bridge.answer('search_prompts', { value: [row(9)] });
    render(<App />);
    await flush();
    // The view load is still out when the 300 ms reload answers.
    await advance(300);
    const [viewLoad] = bridge.callsOf('get_latest_prompts');
    viewLoad.deferred!.resolve([row(1)]);
    await flush();
    expect(cardNames()).toEqual(['#1Prompt 1', '#2Prompt 2']);
  });

  it('shows the view load as soon as it answers, even with the reload after it still out', async () => {
    bridge.queue('get_latest_prompts', { deferred: true }, { deferred: true });
    render(<App />);
    await flush();
    await advance(300);
    const [viewLoad, reload] = bridge.callsOf('get_latest_prompts');
    viewLoad.deferred!.resolve([row(1)]);
    await flush();
    expect(loading()).toBeNull();
    expect(cardNames()).toEqual(['#1Prompt 1']); // never an empty library in between
    reload.deferred!.resolve([row(1), row(3)]);
    await flush();
    expect(cardNames()).toEqual(['#1Prompt 1', '#3Prompt 3']);
  });

  it('logs a failed search and keeps the list', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.answer('search_prompts', { error: 'bad query' });
    await start();
    await advance(300);
    search('x');
    await advance(300);
    expect(logged).toHaveBeenCalledWith('提示词搜索失败:', 'bad query');
    expect(cardNames()).toEqual(['#1Prompt 1', '#2Prompt 2']);
  });
});

describe('App views and filters', () => {
  it('switches views with a view load and back, keeping the category filter and the search text', async () => {
    await start();
    fireEvent.click(screen.getByRole('button', { name: /Text Generation/ }));
    search('zzz');
    await advance(300);
    fireEvent.click(screen.getByRole('button', { name: 'Model Backends' }));
    expect(loading()).toBeTruthy();
    await flush();
    expect(bridge.calls.slice(-2).map((c) => c.cmd)).toEqual(['get_model_backends', 'get_categories']);
    expect(screen.getByTestId('backend-list')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Prompt Management' }));
    await flush();
    expect(screen.getByPlaceholderText('Search prompts...')).toHaveProperty('value', 'zzz');
    expect(screen.getByRole('button', { name: /Text Generation/ }).getAttribute('aria-pressed')).toBe('true');
    // The latest prompts first, the search 300 ms later.
    const searchesBefore = bridge.callsOf('search_prompts').length;
    await advance(300);
    expect(bridge.callsOf('search_prompts')).toHaveLength(searchesBefore + 1);
  });

  it('loads nothing for the view already shown, but clears the selection and the tag filter', async () => {
    bridge.answer('get_latest_prompts', { value: [row(1, { tags: ['t'] }), row(2)] });
    await start();
    fireEvent.click(screen.getByRole('button', { name: 't (1)' }));
    expect(cardNames()).toEqual(['#1Prompt 1']);
    fireEvent.click(screen.getAllByTestId('prompt-card')[0]);
    await flush();
    expect(screen.getByTestId('prompt-detail')).toBeTruthy();
    const callsBefore = bridge.calls.length;
    fireEvent.click(screen.getByRole('button', { name: 'Prompt Management' }));
    await flush();
    expect(bridge.calls.length).toBe(callsBefore);
    expect(cardNames()).toEqual(['#1Prompt 1', '#2Prompt 2']);
  });

  it('refreshes the view shown without a search afterwards', async () => {
    await start();
    await advance(300);
    search('abc');
    await advance(300);
    const searches = bridge.callsOf('search_prompts').length;
    const latest = bridge.callsOf('get_latest_prompts').length;
    fireEvent.click(screen.getByTitle('Refresh'));
    await flush();
    await advance(1000);
    expect(bridge.callsOf('get_latest_prompts')).toHaveLength(latest + 1);
    expect(bridge.callsOf('search_prompts')).toHaveLength(searches);
    expect(screen.getByPlaceholderText('Search prompts...')).toHaveProperty('value', 'abc');
  });
});

describe('App delete through the library', () => {
  async function deleteFirstCard() {
    await start();
    await advance(300);
    fireEvent.click(screen.getAllByTestId('prompt-card')[0]);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    await flush();
  }

  it('reads the list again, so the family\'s older version takes the deleted card\'s place', async () => {
    bridge.answer('delete_prompt', { compute: () => bridge.answer('get_latest_prompts', { value: [row(2), row(40, { origin: 1 })] }) });
    await deleteFirstCard();
    expect(bridge.calls.slice(-2).map((c) => [c.cmd, c.args])).toEqual([
      ['delete_prompt', { id: 1 }],
      ['get_latest_prompts', {}],
    ]);
    expect(cardNames()).toEqual(['#2Prompt 2', '#40Prompt 40']);
    expect(screen.queryByTestId('prompt-detail')).toBeNull();
  });

  it('drops the deleted card all the same when that reload fails, and says the list did not load', async () => {
    bridge.answer('delete_prompt', { compute: () => bridge.queue('get_latest_prompts', { error: 'database is locked' }) });
    await deleteFirstCard();
    expect(cardNames()).toEqual(['#2Prompt 2']);
    expect(screen.getByRole('alert').textContent).toBe('加载提示词失败: 未知错误×');
  });

  it('reports a refused delete with the fixed text and keeps list and selection', async () => {
    bridge.answer('delete_prompt', { error: 'FOREIGN KEY constraint failed' });
    await start();
    fireEvent.click(screen.getAllByTestId('prompt-card')[0]);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('删除失败×');
    expect(within(screen.getByTestId('prompt-detail')).getByRole('heading', { level: 2 }).textContent).toBe('#1Prompt 1');
  });
});
