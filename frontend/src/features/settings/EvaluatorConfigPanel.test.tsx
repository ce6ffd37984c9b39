// @vitest-environment happy-dom
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { I18nProvider } from '../../i18n';
import { i18n } from '../../i18n/I18nManager';
import { installBridgeStandIn, type Answer, type BridgeStandIn } from '../../test/bridgeStandIn';
import { captureAlertsAndConsole, settingRows } from '../../test/pageOutput';
import { EvaluatorConfigPanel } from './EvaluatorConfigPanel';

const KEY = 'sk-evaluator-secret-77';


const storedRows = settingRows({
  evaluator_model: 'gpt-4o-mini',
  evaluator_base_url: 'https://eval.example/v1',
  evaluator_api_key: KEY,
  evaluator_timeout: '45',
  evaluator_system_prompt: 'never shown',
  local_server_port: '30017',
});

let bridge: BridgeStandIn;
let alertSpy: ReturnType<typeof captureAlertsAndConsole>['alert'];
let logSpy: MockInstance;
let errorSpy: MockInstance;

beforeEach(() => {
  i18n.setLanguage('en');
  ({ alert: alertSpy, log: logSpy, error: errorSpy } = captureAlertsAndConsole());
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function renderCard(settings: Answer = { value: storedRows }) {
  bridge = installBridgeStandIn({ get_settings: settings });
  const user = userEvent.setup({ delay: null });
  render(
    <I18nProvider>
      <EvaluatorConfigPanel />
    </I18nProvider>,
  );
  return user;
}

const unfold = async (user: ReturnType<typeof userEvent.setup>) =>
  user.click(await screen.findByRole('button', { expanded: false }));
const box = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const saveButton = () => screen.getByRole('button', { name: /Save Settings|Saving/ }) as HTMLButtonElement;
const savedPairs = () => bridge.callsOf('batch_update_settings').map((call) => call.args.settings);

// Everything the page told the user or the console, as one text.
const everythingSaid = () =>
  JSON.stringify([alertSpy.mock.calls, logSpy.mock.calls, errorSpy.mock.calls, document.body.textContent]);

describe('EvaluatorConfigPanel', () => {
  it('shows a skeleton until the settings arrive, then the folded summary', async () => {
    renderCard({ deferred: true });
    expect(screen.getByTestId('evaluator-skeleton')).toBeTruthy();
    bridge.callsOf('get_settings')[0].deferred!.resolve(storedRows);
    expect(await screen.findByText('Model: gpt-4o-mini')).toBeTruthy();
    expect(screen.getByText('Configured')).toBeTruthy();
    expect(screen.getByTestId('evaluator-key-dot').className).toContain('bg-green-500');
    expect(screen.queryByTestId('evaluator-skeleton')).toBeNull();
    expect(document.body.textContent).not.toContain(KEY);
  });

  it('unfolds to the stored values, the key masked', async () => {
    const user = renderCard();
    await unfold(user);
    expect(box('Model Name').value).toBe('gpt-4o-mini');
    expect(box('API Address').value).toBe('https://eval.example/v1');
    expect(box('API Key').type).toBe('password');
    expect(box('API Key').value).toBe(KEY);
    expect(box('Timeout (seconds)').value).toBe('45');
    expect(box('API Address').placeholder).toBe('如: https://api.openai.com/v1');
    await user.click(screen.getByRole('button', { name: 'Collapse' }));
    expect(screen.getByText('Model: gpt-4o-mini')).toBeTruthy();
  });

  it('falls back to the defaults for empty stored texts and unusable time-outs', async () => {
    const user = renderCard({ value: settingRows({ evaluator_model: '', evaluator_base_url: '', evaluator_timeout: '0' }) });
    expect(await screen.findByText('Model: gpt-3.5-turbo')).toBeTruthy();
    expect(screen.getByText('API Key Not Configured')).toBeTruthy();
    expect(screen.getByTestId('evaluator-key-dot').className).toContain('bg-yellow-500');
    await unfold(user);
    expect(box('API Address').value).toBe('https://api.openai.com/v1');
    expect(box('Timeout (seconds)').value).toBe('30');
  });

  it('saves the four pairs in order, as texts, and says so on the console only', async () => {
    const user = renderCard();
    bridge.answer('batch_update_settings', { deferred: true });
    await unfold(user);
    await user.clear(box('Model Name'));
    await user.type(box('Model Name'), ' m2 ');
    await user.click(saveButton());
    expect(saveButton().textContent).toBe('Saving...');
    expect(saveButton().disabled).toBe(true);
    expect(savedPairs()).toEqual([
      [
        ['evaluator_model', ' m2 '],
        ['evaluator_base_url', 'https://eval.example/v1'],
        ['evaluator_api_key', KEY],
        ['evaluator_timeout', '45'],
      ],
    ]);
    bridge.callsOf('batch_update_settings')[0].deferred!.resolve(null);
    expect(await screen.findByRole('button', { name: 'Save Settings' })).toBeTruthy();
    expect(saveButton().disabled).toBe(false);
    expect(logSpy).toHaveBeenCalledWith('Evaluator settings saved successfully');
    expect(alertSpy).not.toHaveBeenCalled();
    expect(box('Model Name').value).toBe(' m2 ');
  });

  it.each([
    ['5', '5'],
    ['1000', '1000'],
    ['', '30'],
    ['0', '30'],
    ['-4', '30'],
  ])('a typed time-out of %j is saved as %j', async (typed, saved) => {
    const user = renderCard();
    await unfold(user);
    await user.clear(box('Timeout (seconds)'));
    if (typed) await user.type(box('Timeout (seconds)'), typed);
    await user.click(saveButton());
    expect(savedPairs()[0]).toContainEqual(['evaluator_timeout', saved]);
  });

  it('alerts a failed save and keeps the form as it is', async () => {
    const user = renderCard();
    bridge.answer('batch_update_settings', { error: 'database is locked' });
    await unfold(user);
    await user.type(box('Model Name'), '-x');
    await user.click(saveButton());
    await vi.waitFor(() => expect(alertSpy).toHaveBeenCalledWith('保存设置失败: database is locked'));
    expect(errorSpy).toHaveBeenCalledWith('Failed to save evaluator settings', 'database is locked');
    expect(box('Model Name').value).toBe('gpt-4o-mini-x');
    await vi.waitFor(() => expect(saveButton().disabled).toBe(false));
  });

  it('keeps Save disabled after a failed read, so defaults never overwrite the stored key', async () => {
    const user = renderCard({ error: 'no database' });
    await unfold(user);
    expect(errorSpy).toHaveBeenCalledWith('Failed to load evaluator settings', 'no database');
    expect(box('Model Name').value).toBe('gpt-3.5-turbo');
    expect(saveButton().disabled).toBe(true);
    await user.click(saveButton());
    expect(bridge.callsOf('batch_update_settings')).toEqual([]);
  });

  it('answers Test Connection with an alert and no request', async () => {
    const user = renderCard();
    await unfold(user);
    const before = bridge.calls.length;
    await user.click(screen.getByRole('button', { name: 'Test Connection' }));
    expect(alertSpy).toHaveBeenLastCalledWith('Connection test feature to be implemented');
    await user.clear(box('API Key'));
    await user.click(screen.getByRole('button', { name: 'Test Connection' }));
    expect(alertSpy).toHaveBeenLastCalledWith('Please fill in the API key first');
    expect(bridge.calls.length).toBe(before);
  });

  it('saving an empty key turns the summary yellow', async () => {
    const user = renderCard();
    await unfold(user);
    await user.clear(box('API Key'));
    await user.click(saveButton());
    expect(savedPairs()[0]).toContainEqual(['evaluator_api_key', '']);
    await user.click(screen.getByRole('button', { name: 'Collapse' }));
    expect(screen.getByText('API Key Not Configured')).toBeTruthy();
  });

  it('never puts the key in the page text, an alert or the console', async () => {
    const user = renderCard();
    bridge.queue('batch_update_settings', { value: null }, { error: 'write failed' });
    await unfold(user);
    await user.click(screen.getByRole('button', { name: 'Test Connection' }));
    await user.click(saveButton());
    await user.click(saveButton());
    await vi.waitFor(() => expect(alertSpy).toHaveBeenCalledWith('保存设置失败: write failed'));
    await user.click(screen.getByRole('button', { name: 'Collapse' }));
    expect(everythingSaid()).not.toContain(KEY);
  });
});
