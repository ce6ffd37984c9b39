// @vitest-environment happy-dom
import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { I18nProvider } from '../../i18n';
import { i18n } from '../../i18n/I18nManager';
import { installBridgeStandIn, type Answer, type BridgeStandIn } from '../../test/bridgeStandIn';
import { captureAlertsAndConsole, settingRows } from '../../test/pageOutput';
import { advance, flush } from '../../test/timers';
import { SettingsPanel, type SettingsPanelProps } from './SettingsPanel';


const seeded = settingRows({ local_server_port: '30017', local_server_auto_start: 'false', local_server_enabled: 'false' });

let bridge: BridgeStandIn;
let alertSpy: ReturnType<typeof captureAlertsAndConsole>['alert'];
let logSpy: MockInstance;
let errorSpy: MockInstance;

beforeEach(() => {
  i18n.setLanguage('en');
  ({ alert: alertSpy, log: logSpy, error: errorSpy } = captureAlertsAndConsole());
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

interface Setup extends Partial<SettingsPanelProps> {
  answers?: Record<string, Answer>;
}

function renderPanel({
  answers = {},
  isOpen = true,
  onClose = vi.fn(),
  claimAutoStartCheck = vi.fn(() => false),
  onAutoStartChecked = vi.fn(),
}: Setup = {}) {
  bridge = installBridgeStandIn({
    get_settings: { value: seeded },
    get_http_server_status: { value: [false, 30017] },
    ...answers,
  });
  const tree = (open: boolean) => (
    <I18nProvider>
      <SettingsPanel
        isOpen={open}
        onClose={onClose}
        claimAutoStartCheck={claimAutoStartCheck}
        onAutoStartChecked={onAutoStartChecked}
      />
    </I18nProvider>
  );
  const view = render(tree(isOpen));
  return { ...view, setOpen: (open: boolean) => view.rerender(tree(open)), onClose, claimAutoStartCheck, onAutoStartChecked };
}

const commands = () => bridge.calls.map((call) => call.cmd).filter((cmd) => cmd !== 'get_setting');
const portBox = () => screen.getByLabelText('Port Number:') as HTMLInputElement;
const autoStartBox = () => screen.getByLabelText('Start server automatically on application startup') as HTMLInputElement;
const startButton = () => screen.getByRole('button', { name: /Start Server|Starting/ }) as HTMLButtonElement;

// Opens the server tab once the reads at mount and on opening have both gone out and answered.
async function openServerTab(user: ReturnType<typeof userEvent.setup>) {
  await user.click(screen.getByRole('button', { name: 'Local Server' }));
  await vi.waitFor(() => expect(bridge.callsOf('get_http_server_status').length).toBeGreaterThanOrEqual(2));
  await act(async () => {});
}

describe('SettingsPanel, reads and the auto-start check', () => {
  beforeEach(() => vi.useFakeTimers());

  it('reads settings, then status, then checks 2,000 ms after both have answered and tells the shell', async () => {
    const claim = vi.fn(() => true);
    const { onAutoStartChecked } = renderPanel({
      isOpen: false,
      claimAutoStartCheck: claim,
      answers: { get_settings: { deferred: true }, check_auto_start_server: { deferred: true } },
    });
    await flush();
    expect(commands()).toEqual(['get_settings']);
    await advance(5000);
    expect(claim).not.toHaveBeenCalled();

    bridge.callsOf('get_settings')[0].deferred!.resolve(seeded);
    await flush();
    expect(commands()).toEqual(['get_settings', 'get_http_server_status']);
    await advance(1999);
    expect(claim).not.toHaveBeenCalled();
    await advance(1);
    expect(claim).toHaveBeenCalledTimes(1);
    expect(commands()).toEqual(['get_settings', 'get_http_server_status', 'check_auto_start_server']);
    expect(onAutoStartChecked).not.toHaveBeenCalled();
    bridge.callsOf('check_auto_start_server')[0].deferred!.resolve(null);
    await flush();
    expect(onAutoStartChecked).toHaveBeenCalledOnce();
    expect(commands()).toEqual(['get_settings', 'get_http_server_status', 'check_auto_start_server', 'get_http_server_status']);
    expect(logSpy).toHaveBeenCalledWith('检查自动启动服务器设置...');
  });

  it('sends no check when the page has already had its one', async () => {
    const claim = vi.fn(() => false);
    const { onAutoStartChecked } = renderPanel({ isOpen: false, claimAutoStartCheck: claim });
    await advance(2000);
    expect(claim).toHaveBeenCalledTimes(1);
    expect(onAutoStartChecked).not.toHaveBeenCalled();
    expect(bridge.callsOf('check_auto_start_server')).toEqual([]);
    expect(logSpy).not.toHaveBeenCalledWith('检查自动启动服务器设置...');
  });

  it('sends the check once over several drawers of one page life', async () => {
    let claimed = false;
    const claim = () => !claimed && (claimed = true);
    const first = renderPanel({ isOpen: false, claimAutoStartCheck: claim });
    await flush();
    first.unmount(); // a quick view switch removes the drawer before its timer fires
    render(
      <I18nProvider>
        <SettingsPanel isOpen={false} onClose={vi.fn()} claimAutoStartCheck={claim} onAutoStartChecked={vi.fn()} />
      </I18nProvider>,
    );
    await advance(10000);
    expect(bridge.callsOf('check_auto_start_server')).toHaveLength(1);
  });

  it('logs a failed check and reads nothing after it', async () => {
    const { onAutoStartChecked } = renderPanel({
      isOpen: false,
      claimAutoStartCheck: () => true,
      answers: { check_auto_start_server: { error: '获取自动启动设置失败: locked' } },
    });
    await advance(2000);
    expect(errorSpy).toHaveBeenCalledWith('检查自动启动设置失败:', '获取自动启动设置失败: locked');
    expect(bridge.callsOf('get_http_server_status')).toHaveLength(1);
    expect(onAutoStartChecked).not.toHaveBeenCalled();
  });

  it('shows the server started by the check', async () => {
    renderPanel({ claimAutoStartCheck: () => true });
    await flush();
    bridge.answer('get_http_server_status', { value: [true, 8081] });
    await advance(2000);
    await act(() => screen.getByRole('button', { name: 'Local Server' }).click());
    expect(screen.getByText('Server Running')).toBeTruthy();
    expect(screen.getByText('Current Port: 8081')).toBeTruthy();
  });

  it('reads settings and status at once on every opening, not on closing', async () => {
    const { setOpen } = renderPanel({ isOpen: false });
    await flush();
    const before = bridge.calls.length;
    bridge.answer('get_settings', { deferred: true });
    setOpen(true);
    // The status goes out without waiting for the settings (the evaluator card reads its own).
    const opened = bridge.calls.slice(before).map((call) => call.cmd);
    expect(opened.filter((cmd) => cmd === 'get_http_server_status')).toHaveLength(1);
    expect(opened.filter((cmd) => cmd === 'get_settings').length).toBeGreaterThanOrEqual(1);
    const afterOpening = bridge.calls.length;
    setOpen(false);
    await flush();
    expect(bridge.calls.length).toBe(afterOpening);
  });

  it('keeps what it showed when the reads on opening fail', async () => {
    const { setOpen } = renderPanel({
      answers: {
        get_settings: { value: settingRows({ local_server_port: '8080', local_server_auto_start: 'true' }) },
        get_http_server_status: { value: [true, 8080] },
      },
    });
    await flush();
    await act(() => screen.getByRole('button', { name: 'Local Server' }).click());
    setOpen(false);
    bridge.answer('get_settings', { error: 'gone' });
    bridge.answer('get_http_server_status', { error: 'gone too' });
    setOpen(true);
    await flush();
    expect(errorSpy).toHaveBeenCalledWith('加载服务器设置失败:', 'gone');
    expect(errorSpy).toHaveBeenCalledWith('获取服务器状态失败:', 'gone too');
    expect(portBox().value).toBe('8080');
    expect(autoStartBox().checked).toBe(true);
    expect(screen.getByText('Server Running')).toBeTruthy();
  });
});

describe('SettingsPanel, the drawer', () => {
  it('renders nothing while closed', () => {
    renderPanel({ isOpen: false });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.body.textContent).toBe('');
  });

  it('opens on the evaluation tab with the evaluator card', async () => {
    renderPanel();
    expect(screen.getByRole('heading', { name: 'User Settings' })).toBeTruthy();
    const tabs = within(screen.getByRole('navigation', { name: 'Tabs' })).getAllByRole('button');
    expect(tabs.map((tab) => tab.textContent)).toEqual(['Evaluation Model Configuration', 'Local Server', 'General Settings']);
    expect(tabs[0].className).toContain('text-blue-600');
    expect(await screen.findByText('Evaluator Model Configuration')).toBeTruthy();
  });

  it.each(['backdrop', 'close icon', 'Close button'])('closes by the %s', async (what) => {
    const user = userEvent.setup({ delay: null });
    const { onClose } = renderPanel();
    const target =
      what === 'backdrop'
        ? screen.getByTestId('settings-backdrop')
        : screen.getAllByRole('button', { name: 'Close' })[what === 'close icon' ? 0 : 1];
    await user.click(target);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a click inside the drawer does not close it', async () => {
    const user = userEvent.setup({ delay: null });
    const { onClose } = renderPanel();
    await user.click(screen.getByRole('heading', { name: 'User Settings' }));
    expect(onClose).not.toHaveBeenCalled();
  });

  it('keeps its tab while closed and reopened', async () => {
    const user = userEvent.setup({ delay: null });
    const { setOpen } = renderPanel();
    await openServerTab(user);
    setOpen(false);
    setOpen(true);
    expect(screen.getByText('Server Status')).toBeTruthy();
  });
});

describe('SettingsPanel, local server tab', () => {
  it('shows the stored settings, the status, the URL and the six routes', async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel({
      answers: { get_settings: { value: settingRows({ local_server_port: '8080', local_server_auto_start: 'true' }) } },
    });
    await openServerTab(user);
    expect(portBox().value).toBe('8080');
    expect(portBox().id).toBe('server-port');
    expect(autoStartBox().checked).toBe(true);
    expect(screen.getByText('Server Stopped')).toBeTruthy();
    expect(screen.getByTestId('server-status-dot').className).toContain('bg-gray-400');
    expect(screen.getByTestId('server-url').textContent).toBe('http://127.0.0.1:8080');
    expect(screen.getAllByRole('listitem').map((item) => item.textContent)).toEqual([
      'GET /prompts/search?q=keyword - Search for prompts by keyword',
      'GET /prompts/{id} - Get prompt details by ID',
      'GET /categories - Get all categories',
      'GET /tags - Get all tags',
      'GET /prompts/category/{category_id} - Get prompts by category ID',
      'GET /prompts/tag/{tag} - Get prompts by tag',
    ]);
  });

  it('takes 30017 for an empty stored port and only the exact word true for the flags', async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel({ answers: { get_settings: { value: settingRows({ local_server_port: '', local_server_auto_start: 'True' }) } } });
    await openServerTab(user);
    expect(portBox().value).toBe('30017');
    expect(autoStartBox().checked).toBe(false);
  });

  it('starts: start, status, then the settings with enabled true', async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel({ answers: { start_http_server: { deferred: true } } });
    await openServerTab(user);
    const before = bridge.calls.length;
    await user.click(startButton());
    expect(startButton().textContent).toBe('Starting...');
    expect(startButton().disabled).toBe(true);
    bridge.answer('get_http_server_status', { value: [true, 30017] });
    bridge.callsOf('start_http_server')[0].deferred!.resolve(null);
    expect(await screen.findByText('Server Running')).toBeTruthy();
    await vi.waitFor(() => expect(bridge.callsOf('update_local_server_settings')).toHaveLength(1));
    expect(bridge.calls.slice(before).map(({ cmd, args }) => [cmd, args])).toEqual([
      ['start_http_server', { port: 30017 }],
      ['get_http_server_status', {}],
      ['update_local_server_settings', { port: 30017, autoStart: false, enabled: true }],
    ]);
    expect(portBox().disabled).toBe(true);
    expect(screen.getByTestId('server-status-dot').className).toContain('bg-green-500');
    expect(await screen.findByRole('button', { name: 'Stop Server' })).toBeTruthy();
    expect(alertSpy).not.toHaveBeenCalled();
  });

  it('a rejected start alerts the native text and leaves the server stopped', async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel({ answers: { start_http_server: { error: '端口 30017 已被占用' } } });
    await openServerTab(user);
    await user.click(startButton());
    await vi.waitFor(() => expect(alertSpy).toHaveBeenCalledWith('启动服务器失败: 端口 30017 已被占用'));
    expect(errorSpy).toHaveBeenCalledWith('启动服务器失败:', '端口 30017 已被占用');
    expect(bridge.callsOf('update_local_server_settings')).toEqual([]);
    expect((await screen.findByRole('button', { name: 'Start Server' })).hasAttribute('disabled')).toBe(false);
    expect(screen.getByText('Server Stopped')).toBeTruthy();
    expect(portBox().disabled).toBe(false);
  });

  it('a failed settings write after a good start alerts the save, and shows the server running', async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel({ answers: { update_local_server_settings: { error: '保存启用设置失败: disk full' } } });
    await openServerTab(user);
    bridge.answer('get_http_server_status', { value: [true, 30017] });
    await user.click(startButton());
    await vi.waitFor(() => expect(alertSpy).toHaveBeenCalledWith('保存设置失败: 保存启用设置失败: disk full'));
    expect(alertSpy).toHaveBeenCalledTimes(1);
    expect(await screen.findByText('Server Running')).toBeTruthy();
    expect(await screen.findByRole('button', { name: 'Stop Server' })).toBeTruthy();
  });

  it.each([
    ['', 'http://127.0.0.1:'],
    ['80', 'http://127.0.0.1:80'],
    ['1023', 'http://127.0.0.1:1023'],
    ['65536', 'http://127.0.0.1:65536'],
  ])('port %j disables Start; the URL follows the box', async (typed, url) => {
    const user = userEvent.setup({ delay: null });
    renderPanel();
    await openServerTab(user);
    await user.clear(portBox());
    if (typed) await user.type(portBox(), typed);
    expect(startButton().disabled).toBe(true);
    expect(screen.getByTestId('server-url').textContent).toBe(url);
  });

  it.each([
    ['1024', 1024],
    ['65535', 65535],
  ])('port %j is accepted and sent as a number', async (typed, port) => {
    const user = userEvent.setup({ delay: null });
    renderPanel();
    await openServerTab(user);
    await user.clear(portBox());
    await user.type(portBox(), typed);
    await user.click(startButton());
    await vi.waitFor(() => expect(bridge.callsOf('update_local_server_settings')).toHaveLength(1));
    expect(bridge.callsOf('start_http_server')[0].args).toEqual({ port });
  });

  it('stops: stop, then status; no setting is written', async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel({ answers: { get_http_server_status: { value: [true, 8081] } } });
    await user.click(screen.getByRole('button', { name: 'Local Server' }));
    await screen.findByText('Current Port: 8081');
    expect(portBox().disabled).toBe(true);
    expect(screen.getByTestId('server-url').textContent).toBe('http://127.0.0.1:30017');
    bridge.answer('get_http_server_status', { value: [false, 8081] });
    const before = bridge.calls.length;
    await user.click(screen.getByRole('button', { name: 'Stop Server' }));
    expect(await screen.findByText('Server Stopped')).toBeTruthy();
    expect(bridge.calls.slice(before).map((call) => call.cmd)).toEqual(['stop_http_server', 'get_http_server_status']);
    expect(screen.getByText('Current Port: 8081')).toBeTruthy();
    expect(portBox().disabled).toBe(false);
  });

  it('a failed stop alerts and leaves the drawer usable', async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel({ answers: { get_http_server_status: { value: [true, 8081] }, stop_http_server: { error: 'nope' } } });
    await user.click(screen.getByRole('button', { name: 'Local Server' }));
    const stop = await screen.findByRole('button', { name: 'Stop Server' });
    await user.click(stop);
    await vi.waitFor(() => expect(alertSpy).toHaveBeenCalledWith('停止服务器失败: nope'));
    expect(errorSpy).toHaveBeenCalledWith('停止服务器失败:', 'nope');
    await vi.waitFor(() =>
      expect((screen.getByRole('button', { name: 'Stop Server' }) as HTMLButtonElement).disabled).toBe(false),
    );
  });

  it('saves the auto-start choice with the port box and the enabled flag', async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel({ answers: { get_settings: { value: settingRows({ local_server_port: '4000', local_server_enabled: 'true' }) } } });
    await user.click(screen.getByRole('button', { name: 'Local Server' }));
    await vi.waitFor(() => expect(portBox().value).toBe('4000'));
    await user.click(autoStartBox());
    expect(autoStartBox().checked).toBe(true);
    expect(bridge.callsOf('update_local_server_settings').map((call) => call.args)).toEqual([
      { port: 4000, autoStart: true, enabled: true },
    ]);
    expect(logSpy).toHaveBeenCalledWith('Checkbox changed from', false, 'to', true);
    await vi.waitFor(() => expect(logSpy).toHaveBeenCalledWith('自动启动设置已保存:', true));
  });

  it('after a start, the auto-start choice keeps enabled true', async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel();
    await openServerTab(user);
    bridge.answer('get_http_server_status', { value: [true, 30017] });
    await user.click(startButton());
    // The start is over (and the enabled flag set) once Stop reads "Stop Server" rather than "Stopping...".
    await screen.findByRole('button', { name: 'Stop Server' });
    await user.click(autoStartBox());
    expect(bridge.callsOf('update_local_server_settings')[1].args).toEqual({ port: 30017, autoStart: true, enabled: true });
  });

  it('reverts the checkbox and alerts when the choice cannot be saved (an empty port goes out as null)', async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel({ answers: { update_local_server_settings: { error: 'invalid args `port`' } } });
    await openServerTab(user);
    await user.clear(portBox());
    await user.click(autoStartBox());
    await vi.waitFor(() => expect(alertSpy).toHaveBeenCalledWith('保存设置失败: invalid args `port`'));
    expect(bridge.callsOf('update_local_server_settings')[0].args).toEqual({ port: null, autoStart: true, enabled: false });
    expect(errorSpy).toHaveBeenCalledWith('保存自动启动设置失败:', 'invalid args `port`');
    await vi.waitFor(() => expect(autoStartBox().checked).toBe(false));
  });

  it('stores an out-of-range port through the checkbox', async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel();
    await openServerTab(user);
    await user.clear(portBox());
    await user.type(portBox(), '80');
    await user.click(autoStartBox());
    expect(bridge.callsOf('update_local_server_settings')[0].args).toEqual({ port: 80, autoStart: true, enabled: false });
  });

  it('logs the copy of the server URL', async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel();
    await openServerTab(user);
    await user.click(screen.getByTitle('Copy Server URL'));
    expect(await navigator.clipboard.readText()).toBe('http://127.0.0.1:30017');
    expect(logSpy).toHaveBeenCalledWith('Server URL copied to clipboard');
  });
});

describe('SettingsPanel, general tab', () => {
  it('shows the application information', async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel();
    await user.click(screen.getByRole('button', { name: 'General Settings' }));
    const info = screen.getAllByRole('definition').map((node) => [node.previousSibling?.textContent, node.textContent]);
    expect(info).toEqual([
      ['Version:', '1.0.7'],
      ['Build:', 'Development'],
      ['Framework:', 'WebKitGTK + React'],
    ]);
    expect(screen.getByText('About Quillark')).toBeTruthy();
  });

  it('switches the language at once and stores it; the current one sends nothing', async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel();
    await user.click(screen.getByRole('button', { name: 'General Settings' }));
    const select = screen.getByLabelText('Select Language:') as HTMLSelectElement;
    expect(select.id).toBe('language-select');
    expect([...select.options].map((option) => [option.value, option.textContent])).toEqual([
      ['en', 'English'],
      ['zh', '中文'],
      ['ja', '日本語'],
      ['de', 'Deutsch'],
      ['es', 'Español'],
    ]);
    await user.selectOptions(select, 'en');
    expect(bridge.callsOf('update_setting')).toEqual([]);
    await user.selectOptions(select, 'de');
    expect(await screen.findByText('Allgemeine Einstellungen', { selector: 'h3' })).toBeTruthy();
    expect(bridge.callsOf('update_setting')[0].args).toEqual({ key: 'language', value: 'de' });
    await vi.waitFor(() => expect(logSpy).toHaveBeenCalledWith('Language changed successfully to:', 'de'));
  });

  it('alerts a language that could not be stored', async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel({ answers: { update_setting: { error: 'read-only' } } });
    await user.click(screen.getByRole('button', { name: 'General Settings' }));
    await user.selectOptions(screen.getByLabelText('Select Language:'), 'es');
    await vi.waitFor(() => expect(alertSpy).toHaveBeenCalledTimes(1));
    expect(alertSpy).toHaveBeenCalledWith(i18n.t('messages.languageChangeFailed'));
    expect(errorSpy).toHaveBeenCalledWith('Failed to change language:', 'read-only');
  });
});
