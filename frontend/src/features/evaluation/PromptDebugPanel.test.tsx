// @vitest-environment happy-dom
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import type { EvaluationResponse, ModelBackend, Prompt } from '../../api/types';
import { I18nProvider } from '../../i18n';
import { installBridgeStandIn, type Answer, type BridgeStandIn } from '../../test/bridgeStandIn';
import { settingRows } from '../../test/pageOutput';
import { evaluatorSystemPrompt } from './evaluatorSystemPrompt';
import { PromptDebugPanel, type PromptDebugPanelProps } from './PromptDebugPanel';

const KEY = 'sk-eval-secret-7';

// A family of three versions: the workspace selected the newest (id 12), version 1 (id 10) is
// in view. Their categories differ so that the offered backends follow the version in view.
const family: Prompt[] = [
  {
    id: 12, name: 'Greeter', content: 'v3 for {{name}}', category: 2, tags: [],
    variables: { name: 'Cy' }, default_values: {}, timeout: 0, version: 3, origin: 10,
    created_at: '2024-03-01 09:00:00',
  },
  {
    id: 11, name: 'Greeter', content: 'v2 {{name}}', category: 5, tags: [],
    variables: { name: 'Bob' }, default_values: {}, timeout: null, version: 2, origin: 10,
    created_at: '2024-02-01 09:00:00',
  },
  {
    id: 10, name: 'Greeter', content: 'Hello {{name}},\nyou are {role}. {{unknown}}', category: 2, tags: [],
    variables: { name: 'Ann', role: 'admin' }, default_values: { name: 'DEFAULT', role: 'nobody' },
    timeout: 45, version: 1, origin: 10, created_at: '2024-01-05 14:03:00',
  },
];
const [selected, , inView] = family;

const backend = (id: number, name: string, extra: Partial<ModelBackend> = {}): ModelBackend => ({
  id, name, provider: 'openai', category: null, base_url: 'http://127.0.0.1:9/v1', api_key: `key-${id}`,
  model: `model-${id}`, api_type: 'openai', max_tokens: 1000, temperature: 0.5, timeout: 60, is_active: true,
  created_at: null, updated_at: null, ...extra,
});

// Four usable backends of six: one inactive, one of another category.
const backends: ModelBackend[] = [
  backend(1, 'Alpha'),
  backend(2, 'Bravo', { provider: 'anthropic', category: 2 }),
  backend(3, 'Charlie', { is_active: false }),
  backend(4, 'Delta', { category: 5 }),
  backend(5, 'Echo', { category: 0 }),
];

const evaluatorRows = (key: string) =>
  settingRows({
    evaluator_model: 'grader-1',
    evaluator_base_url: 'http://127.0.0.1:8/v1',
    evaluator_api_key: key,
    evaluator_timeout: '12',
    evaluator_system_prompt: 'a stored instruction that must not be used',
  });

let bridge: BridgeStandIn;
let logged: { error: MockInstance<typeof console.error>; log: MockInstance<typeof console.log> };

beforeEach(() => {
  logged = {
    error: vi.spyOn(console, 'error').mockImplementation(() => {}),
    log: vi.spyOn(console, 'log').mockImplementation(() => {}),
  };
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  bridge?.remove();
});

function renderPanel(settings: Answer, props: Partial<PromptDebugPanelProps> = {}) {
  bridge = installBridgeStandIn({ get_settings: settings });
  const handlers = { onClose: vi.fn(), onVersionChange: vi.fn(), onScoreStored: vi.fn() };
  const all: PromptDebugPanelProps = {
    prompt: selected,
    modelBackends: backends,
    versions: family,
    currentVersion: 1,
    ...handlers,
    ...props,
  };
  const view = render(
    <I18nProvider>
      <PromptDebugPanel {...all} />
    </I18nProvider>,
  );
  const rerender = (next: Partial<PromptDebugPanelProps>) =>
    view.rerender(
      <I18nProvider>
        <PromptDebugPanel {...all} {...next} />
      </I18nProvider>,
    );
  return { ...handlers, rerender };
}

const executeButton = () => screen.getByRole<HTMLButtonElement>('button', { name: /^Execut/ });
// The commands the panel sent (the language provider's own read left out).
const commands = () => bridge.calls.map((call) => call.cmd).filter((cmd) => cmd !== 'get_setting');
const cards = () => screen.queryAllByTestId('call-result');
const checkbox = (id: string) => document.getElementById(id) as HTMLInputElement;
const runFinished = () => waitFor(() => expect(executeButton().textContent).toMatch(/^Execute \(/));

const ok = (content: string, total: number | null): Answer => ({
  value: { content, token_usage: { prompt_tokens: 1, completion_tokens: 2, total_tokens: total } },
});
const unauthorized: Answer = { error: 'API调用失败 (401 Unauthorized): bad' };

describe('PromptDebugPanel: what it shows before a run', () => {
  it('renders the version in view with its own stored values and offers its backends', async () => {
    renderPanel({ value: evaluatorRows('') });
    expect(screen.getByTestId('rendered-prompt').textContent).toBe('Hello Ann,\nyou are admin. {{unknown}}');
    expect(screen.getByText('Timeout: 45s')).toBeTruthy();
    // Active, and bound to no category (absent, null, 0) or to the category 2 of version 1.
    const offered = within(screen.getByTestId('backend-side-panel'));
    expect(offered.getAllByRole('checkbox').map((box) => box.id)).toEqual(['selectAll', 'backend-1', 'backend-2', 'backend-5']);
    expect(offered.getByText('anthropic • model-2')).toBeTruthy();
    expect(checkbox('selectAll').checked).toBe(true);
    expect(screen.getByText('Deselect All')).toBeTruthy();
    expect(executeButton().textContent).toBe('Execute (3)');
    expect(executeButton().disabled).toBe(false);
    // The evaluator settings are read when a run starts, not before.
    expect(commands()).toEqual([]);
  });

  it('shows the version buttons with the fixed tooltip and asks for another version', async () => {
    const { onVersionChange } = renderPanel({ value: evaluatorRows('') });
    const buttons = screen.getAllByRole('button', { name: /^[0-9]+$/ });
    expect(buttons.map((b) => [b.textContent, b.getAttribute('title'), b.getAttribute('aria-pressed')])).toEqual([
      ['3', '版本 3 - 创建于 2024-03-01 09:00:00', 'false'],
      ['2', '版本 2 - 创建于 2024-02-01 09:00:00', 'false'],
      ['1', '版本 1 - 创建于 2024-01-05 14:03:00', 'true'],
    ]);
    await userEvent.click(buttons[1]);
    expect(onVersionChange).toHaveBeenCalledWith(2);
  });

  it('offers the backends of the version now in view and chooses them all again', async () => {
    const user = userEvent.setup();
    const { rerender } = renderPanel({ value: evaluatorRows('') });
    await user.click(checkbox('backend-2'));
    expect(executeButton().textContent).toBe('Execute (2)');
    expect(screen.getByText('Select All')).toBeTruthy();

    rerender({ currentVersion: 2 });
    expect(screen.getByTestId('rendered-prompt').textContent).toBe('v2 Bob');
    expect(screen.queryByText('Timeout: 45s')).toBeNull();
    expect(['backend-1', 'backend-4', 'backend-5'].map((id) => checkbox(id).checked)).toEqual([true, true, true]);
    expect(checkbox('backend-2')).toBeNull();
    expect(executeButton().textContent).toBe('Execute (3)');
    expect(checkbox('selectAll').checked).toBe(true);

    // A render that hands over the same list keeps the choice made on it; a list that replaces
    // it chooses every backend again, even when it offers the same ones.
    await user.click(checkbox('backend-4'));
    rerender({ currentVersion: 2 });
    expect(checkbox('backend-4').checked).toBe(false);
    const replaced = [...backends];
    rerender({ currentVersion: 2, modelBackends: replaced });
    expect(checkbox('backend-4').checked).toBe(true);
    expect(executeButton().textContent).toBe('Execute (3)');

    // Back to a version of category 2 (chosen anew), then to another version of that same
    // category: the choice made meanwhile stays.
    rerender({ currentVersion: 1, modelBackends: replaced });
    expect(checkbox('backend-2').checked).toBe(true);
    await user.click(checkbox('backend-1'));
    rerender({ currentVersion: 3, modelBackends: replaced });
    expect(checkbox('backend-1').checked).toBe(false);
    expect(executeButton().textContent).toBe('Execute (2)');
  });

  it.each([
    ['a category', { category: 7 }, "No enabled model backends found matching category '7'"],
    ['no category', { category: null }, 'No enabled model backends found'],
  ])('shows the empty state for a prompt with %s and cannot run', async (_label, extra, text) => {
    const lonely: Prompt = { ...inView, ...extra, id: 30, version: 1 };
    renderPanel({ value: evaluatorRows(KEY) }, {
      prompt: lonely, versions: [], currentVersion: undefined,
      modelBackends: [backend(3, 'Off', { is_active: false }), backend(4, 'Other', { category: 5 })],
    });
    expect(screen.getByTestId('no-backends').textContent).toBe(text);
    expect(checkbox('selectAll')).toBeNull();
    expect(executeButton().textContent).toBe('Execute (0)');
    expect(executeButton().disabled).toBe(true);
    // The single prompt still gets its version button, unmarked: no version is said to be in view.
    const only = screen.getByRole('button', { name: '1' });
    expect(only.getAttribute('title')).toBe('版本 1 - 创建于 2024-01-05 14:03:00');
    expect(only.getAttribute('aria-pressed')).toBe('false');
  });

  it('names the category of the version in view when none of its backends is offered', async () => {
    // The selected row is of category 2, which Bravo serves; version 2 in view is of category 5.
    renderPanel({ value: evaluatorRows('') }, {
      currentVersion: 2,
      modelBackends: [backend(2, 'Bravo', { category: 2 }), backend(3, 'Off', { is_active: false })],
    });
    expect(screen.getByTestId('no-backends').textContent).toBe("No enabled model backends found matching category '5'");
  });

  it('select-all empties the choice and fills it again', async () => {
    const user = userEvent.setup();
    renderPanel({ value: evaluatorRows('') });
    await user.click(checkbox('selectAll'));
    expect(['backend-1', 'backend-2', 'backend-5'].map((id) => checkbox(id).checked)).toEqual([false, false, false]);
    expect(executeButton().textContent).toBe('Execute (0)');
    expect(executeButton().disabled).toBe(true);
    await user.click(checkbox('backend-5'));
    await user.click(checkbox('backend-1'));
    await user.click(checkbox('backend-2'));
    expect(checkbox('selectAll').checked).toBe(true);
    await user.click(checkbox('selectAll'));
    await user.click(checkbox('selectAll'));
    expect(executeButton().textContent).toBe('Execute (3)');
  });

  it('opens and closes the side panel, and leaves through the close icon and Back', async () => {
    const user = userEvent.setup();
    const { onClose } = renderPanel({ value: evaluatorRows('') });
    await user.click(screen.getByTitle('Hide Model Selection'));
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(screen.getByTestId('backend-side-panel').className).toContain('w-0');
    await user.click(screen.getByTitle('Show Model Selection'));
    expect(screen.getByTestId('backend-side-panel').className).toContain('w-96');
    await user.click(screen.getByRole('button', { name: 'Close' }));
    await user.click(screen.getByRole('button', { name: 'Back' }));
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(onClose.mock.calls).toEqual([[], []]);
  });
});

describe('PromptDebugPanel: the evaluator settings', () => {
  it('reads them when Execute is pressed: a key stored while the panel is open grades that run', async () => {
    const user = userEvent.setup();
    renderPanel({ value: evaluatorRows('') });
    bridge.answer('call_model', ok('fine', 3));
    await user.click(executeButton());
    await runFinished();
    expect(commands()).toEqual(['get_settings', 'call_model', 'call_model', 'call_model']);
    expect(bridge.callsOf('get_settings')[0].args).toEqual({});

    // The key is stored in the settings drawer; the next run reads it.
    bridge.answer('get_settings', { value: evaluatorRows(KEY) });
    bridge.answer('evaluate_prompt', { value: { results: [], averageScore: 6, overallFeedback: '' } });
    await user.click(executeButton());
    await runFinished();
    expect(commands().slice(4)).toEqual([
      'get_settings', 'call_model', 'call_model', 'call_model', 'evaluate_prompt',
    ]);
    expect(bridge.callsOf('evaluate_prompt')[0].args.evaluatorConfig).toMatchObject({ apiKey: KEY, timeout: 12 });

    // And a key removed meanwhile grades nothing.
    bridge.answer('get_settings', { value: evaluatorRows('') });
    await user.click(executeButton());
    await runFinished();
    expect(bridge.callsOf('evaluate_prompt')).toHaveLength(1);
  });

  it('sends the calls without waiting for the read, and grades once both have answered', async () => {
    const user = userEvent.setup();
    renderPanel({ deferred: true });
    bridge.answer('call_model', ok('fine', 3));
    bridge.answer('evaluate_prompt', { value: { results: [], averageScore: 6, overallFeedback: '' } });
    await user.click(executeButton());
    await waitFor(() => expect(bridge.callsOf('call_model')).toHaveLength(3));
    await waitFor(() => expect(cards()).toHaveLength(3));
    expect(bridge.callsOf('evaluate_prompt')).toHaveLength(0);
    expect(executeButton().disabled).toBe(true);
    await act(async () => bridge.callsOf('get_settings')[0].deferred!.resolve(evaluatorRows(KEY)));
    await runFinished();
    expect(bridge.callsOf('evaluate_prompt')).toHaveLength(1);
  });

  it('runs without evaluation after a failed settings read', async () => {
    const user = userEvent.setup();
    renderPanel({ error: 'database is locked' });
    bridge.answer('call_model', ok('fine', 3));
    await user.click(executeButton());
    await runFinished();
    expect(logged.error).toHaveBeenCalledWith('Load failed', 'database is locked');
    expect(bridge.callsOf('call_model')).toHaveLength(3);
    expect(bridge.callsOf('evaluate_prompt')).toHaveLength(0);
  });
});

describe('PromptDebugPanel: a run', () => {
  it('without a key calls every chosen backend at once and shows a green and a red card', async () => {
    const user = userEvent.setup();
    renderPanel({ value: evaluatorRows('') });
    await user.click(checkbox('backend-5'));
    bridge.queue('call_model', { deferred: true }, { deferred: true });
    await user.click(executeButton());

    // Both calls are out before either has answered.
    const calls = bridge.callsOf('call_model');
    expect(calls.map((call) => call.args)).toEqual([
      { backend: backends[0], prompt: 'Hello Ann,\nyou are admin. {{unknown}}', promptTimeout: 45 },
      { backend: backends[1], prompt: 'Hello Ann,\nyou are admin. {{unknown}}', promptTimeout: 45 },
    ]);
    expect(executeButton().textContent).toBe('Executing...');
    expect(executeButton().disabled).toBe(true);
    expect(screen.getByText('Calling models...')).toBeTruthy();

    await act(async () => calls[1].deferred!.reject('API调用失败 (401 Unauthorized): bad'));
    await act(async () => calls[0].deferred!.resolve({ content: 'Hi Ann\nline two', token_usage: { prompt_tokens: 40, completion_tokens: 2, total_tokens: 42 } }));
    await runFinished();

    expect(bridge.callsOf('evaluate_prompt')).toHaveLength(0);
    expect(screen.queryByText('Calling models...')).toBeNull();
    expect(screen.getByText('Call Results')).toBeTruthy();
    const [green, red] = cards();
    expect(green.className).toContain('bg-green-50');
    expect(within(green).getByText('Alpha')).toBeTruthy();
    expect(within(green).getByText('openai • model-1')).toBeTruthy();
    expect(within(green).getByText(/^\d+\.\ds$/)).toBeTruthy();
    expect(within(green).getByText('Tokens: 42')).toBeTruthy();
    expect(red.className).toContain('bg-red-50');
    expect(within(red).getByText('Error: API调用失败 (401 Unauthorized): bad')).toBeTruthy();
    expect(within(red).queryByText(/^Tokens/)).toBeNull();
    expect(within(red).queryByText('Expand Result')).toBeNull();

    await user.click(within(green).getByText('Expand Result'));
    expect(within(green).getByText(/Hi Ann/).textContent).toBe('Hi Ann\nline two');
    await user.click(within(green).getByText('Collapse Result'));
    expect(within(green).queryByText(/Hi Ann/)).toBeNull();
    expect(screen.queryByTestId('evaluation-card')).toBeNull();
  });

  it('shows the hint of a failure raised in the page itself', async () => {
    const user = userEvent.setup();
    renderPanel({ value: evaluatorRows('') });
    bridge.queue('call_model', { error: new Error('HTTP 401 Unauthorized') }, ok('x', null), ok('y', null));
    await user.click(executeButton());
    await runFinished();
    expect(within(cards()[0]).getByText('Error: HTTP 401 Unauthorized - API密钥无效或已过期，请检查模型后端的API密钥配置')).toBeTruthy();
    // A reply whose total is null gives no token line.
    expect(within(cards()[1]).queryByText(/^Tokens/)).toBeNull();
  });

  it('sends no time-out for a version without one', async () => {
    const user = userEvent.setup();
    renderPanel({ value: evaluatorRows('') }, { currentVersion: 3 });
    await user.click(executeButton());
    await runFinished();
    expect(bridge.callsOf('call_model').map((call) => call.args)).toEqual([
      { backend: backends[0], prompt: 'v3 for Cy' },
      { backend: backends[1], prompt: 'v3 for Cy' },
      { backend: backends[4], prompt: 'v3 for Cy' },
    ]);
  });
});

describe('PromptDebugPanel: the evaluation', () => {
  // The reply's own average differs from the mean of the per-backend scores (9 and 8): the
  // panel must show the reply's, which is the one the command stores.
  const reply: EvaluationResponse = {
    results: [
      { backend_id: 1, backend_name: 'Alpha', provider: 'openai', model: 'model-1', success: true, evaluation: { overall: 9, feedback: 'first entry feedback' }, error: null },
      { backend_id: 2, backend_name: 'Bravo', provider: 'anthropic', model: 'model-2', success: false, evaluation: null, error: 'API调用失败 (401 Unauthorized): bad' },
      { backend_id: 5, backend_name: 'Echo', provider: 'openai', model: 'model-5', success: true, evaluation: { overall: 8, feedback: 'first entry feedback' }, error: null },
    ],
    averageScore: 7.5,
    overallFeedback: 'Give the model an example.',
  };

  async function runWithKey(evaluation: Answer) {
    const user = userEvent.setup();
    const panel = renderPanel({ value: evaluatorRows(KEY) });
    bridge.queue('call_model', ok('Hi Ann', 42), unauthorized, ok('Hey', 7));
    bridge.queue('evaluate_prompt', evaluation);
    await user.click(executeButton());
    return { user, ...panel };
  }

  it('grades the version in view with every answer and the fixed instruction', async () => {
    const { user, rerender, onScoreStored } = await runWithKey({ deferred: true });
    await waitFor(() => expect(bridge.callsOf('evaluate_prompt')).toHaveLength(1));
    // While the grade is awaited both spinners show and Execute stays disabled.
    expect(screen.getByText('Calling models...')).toBeTruthy();
    expect(screen.getByText('Evaluating prompt...')).toBeTruthy();
    expect(executeButton().disabled).toBe(true);
    // Bringing another version into view meanwhile changes nothing about this run.
    rerender({ currentVersion: 2 });

    const [call] = bridge.callsOf('evaluate_prompt');
    const result = (id: number, name: string, provider: string, extra: object) => ({
      backendId: id, backendName: name, provider, model: `model-${id}`, ...extra, duration: expect.any(Number),
    });
    expect(call.args).toEqual({
      promptContent: 'Hello Ann,\nyou are admin. {{unknown}}',
      modelResults: [
        result(1, 'Alpha', 'openai', { content: 'Hi Ann', success: true, tokenUsage: { prompt_tokens: 1, completion_tokens: 2, total_tokens: 42 } }),
        result(2, 'Bravo', 'anthropic', { content: '', success: false, error: 'API调用失败 (401 Unauthorized): bad' }),
        result(5, 'Echo', 'openai', { content: 'Hey', success: true, tokenUsage: { prompt_tokens: 1, completion_tokens: 2, total_tokens: 7 } }),
      ],
      evaluatorConfig: {
        model: 'grader-1',
        baseUrl: 'http://127.0.0.1:8/v1',
        apiKey: KEY,
        systemPrompt: evaluatorSystemPrompt,
        timeout: 12,
      },
      promptId: inView.id,
    });
    expect(call.args.promptId).not.toBe(selected.id);

    expect(onScoreStored).not.toHaveBeenCalled();
    await act(async () => call.deferred!.resolve(reply));
    await runFinished();
    // The command has stored the grade on the version: the screens are told to read it.
    expect(onScoreStored).toHaveBeenCalledExactlyOnceWith();
    expect(screen.queryByText('Evaluating prompt...')).toBeNull();
    const card = within(screen.getByTestId('evaluation-card'));
    expect(card.getByText('Evaluation Results')).toBeTruthy();
    expect(card.getByText('Evaluation Completed')).toBeTruthy();
    expect(screen.getByTestId('average-score').textContent).toBe('7.5/10');
    expect(screen.getByTestId('feedback').textContent).toBe('Give the model an example.');
    expect(logged.log).toHaveBeenCalledWith('Evaluation Completed', 7.5);

    expect(screen.queryAllByTestId('score-row')).toHaveLength(0);
    await user.click(card.getByText('Expand Details'));
    expect(screen.getAllByTestId('score-row').map((row) => row.textContent)).toEqual([
      'Alphaopenai • model-19.0/10',
      'Bravoanthropic • model-2N/A/10',
      'Echoopenai • model-58.0/10',
    ]);
    await user.click(card.getByText('Collapse Details'));
    expect(screen.queryAllByTestId('score-row')).toHaveLength(0);
    // The answers stay beside the grade.
    expect(cards()).toHaveLength(3);
  });

  it('copies the feedback and shows the check mark for 2,000 ms', async () => {
    await runWithKey({ value: reply });
    await runFinished();
    const writes = vi.spyOn(navigator.clipboard, 'writeText').mockResolvedValue(undefined);
    vi.useFakeTimers();
    const copy = screen.getByTitle('Copy Feedback');
    await act(async () => fireEvent.click(copy));
    expect(writes).toHaveBeenCalledWith('Give the model an example.');
    expect(within(copy).getByTestId('copied-mark')).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(1999));
    expect(within(copy).getByTestId('copied-mark')).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(1));
    expect(within(copy).queryByTestId('copied-mark')).toBeNull();
    expect(within(copy).getByTestId('copy-icon')).toBeTruthy();
  });

  it('shows no check mark when the clipboard refuses', async () => {
    await runWithKey({ value: reply });
    await runFinished();
    vi.spyOn(navigator.clipboard, 'writeText').mockRejectedValue(new Error('denied'));
    const copy = screen.getByTitle('Copy Feedback');
    await act(async () => fireEvent.click(copy));
    expect(within(copy).queryByTestId('copied-mark')).toBeNull();
  });

  it('falls back to the fixed text when the feedback is empty and the average absent', async () => {
    await runWithKey({ value: { ...reply, averageScore: null, overallFeedback: '' } });
    await runFinished();
    expect(screen.getByTestId('average-score').textContent).toBe('N/A/10');
    expect(screen.getByTestId('feedback').textContent).toBe('Evaluation Completed');
    expect(logged.log).not.toHaveBeenCalledWith('Evaluation Completed', expect.anything());
  });

  it.each([
    [
      'a rejection text',
      `评估API调用失败 (401 Unauthorized): Incorrect API key provided: ${KEY}`,
      '评估API调用失败 (401 Unauthorized): Incorrect API key provided: ***',
    ],
    ['an error object', new Error(`request to evaluator failed for ${KEY}`), 'request to evaluator failed for ***'],
  ])('shows a failed evaluation from %s with its text, without the key', async (_label, failure, shown) => {
    const { onScoreStored } = await runWithKey({ error: failure });
    await runFinished();
    const card = within(screen.getByTestId('evaluation-error'));
    expect(card.getByText('Evaluation Failed')).toBeTruthy();
    expect(card.getByText('Evaluation failed')).toBeTruthy();
    expect(screen.getByTestId('evaluation-error-text').textContent).toBe(shown);
    expect(screen.queryByTestId('evaluation-card')).toBeNull();
    expect(onScoreStored).not.toHaveBeenCalled();
    expect(cards()).toHaveLength(3);
    expect(logged.error).toHaveBeenCalledWith('Evaluation failed', expect.anything());
    // The key reaches the command and nothing else: not the screen, not the console.
    expect(document.body.textContent).not.toContain(KEY);
    expect(JSON.stringify(logged.error.mock.calls.map((args: unknown[]) => args.map(String)))).not.toContain(KEY);
    expect(JSON.stringify(logged.log.mock.calls.map((args: unknown[]) => args.map(String)))).not.toContain(KEY);
  });

  it('asks no evaluator when every call failed: the errors show, no grade, nothing stored', async () => {
    const user = userEvent.setup();
    const { onScoreStored } = renderPanel({ value: evaluatorRows(KEY) });
    bridge.queue('call_model', unauthorized, { error: 'timed out' }, unauthorized);
    await user.click(executeButton());
    await runFinished();
    expect(bridge.callsOf('call_model')).toHaveLength(3);
    expect(bridge.callsOf('evaluate_prompt')).toEqual([]);
    expect(cards().map((card) => card.className.includes('bg-red-50'))).toEqual([true, true, true]);
    expect(within(cards()[1]).getByText('Error: timed out')).toBeTruthy();
    expect(screen.queryByTestId('evaluation-card')).toBeNull();
    expect(screen.queryByTestId('evaluation-error')).toBeNull();
    expect(screen.queryByText('Evaluation Completed')).toBeNull();
    expect(onScoreStored).not.toHaveBeenCalled();
  });

  it('clears the last outcome when the next run starts', async () => {
    const { user } = await runWithKey({ value: reply });
    await runFinished();
    bridge.queue('call_model', { deferred: true }, { deferred: true }, { deferred: true });
    await user.click(executeButton());
    expect(cards()).toHaveLength(0);
    expect(screen.queryByTestId('evaluation-card')).toBeNull();
  });
});
