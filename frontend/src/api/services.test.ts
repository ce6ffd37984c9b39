import { beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from './invoke';
import {
  categoryApi,
  evaluationApi,
  modelBackendApi,
  promptApi,
  settingsApi,
} from './services';
import type { EvaluatorConfig, ModelBackend, Prompt } from './types';

vi.mock('./invoke', () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const prompt: Prompt = {
  name: 'p',
  content: 'c',
  tags: [],
  variables: {},
  default_values: {},
};
const backend = { name: 'b', provider: 'openai' } as ModelBackend;
const evaluator: EvaluatorConfig = {
  model: 'm',
  baseUrl: 'http://127.0.0.1:1/v1',
  apiKey: 'k',
  systemPrompt: 's',
  timeout: 30,
};

beforeEach(() => {
  invokeMock.mockReset();
  invokeMock.mockResolvedValue('reply');
});

describe('service wrappers send the exact command and argument keys', () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown> | undefined]>([
    ['getPrompts', () => promptApi.getPrompts(), 'get_prompts', undefined],
    ['getPrompt', () => promptApi.getPrompt(7), 'get_prompt', { id: 7 }],
    ['createPrompt', () => promptApi.createPrompt(prompt), 'create_prompt', { promptData: prompt }],
    ['updatePrompt', () => promptApi.updatePrompt(7, prompt), 'update_prompt', { id: 7, promptData: prompt }],
    ['deletePrompt', () => promptApi.deletePrompt(7), 'delete_prompt', { id: 7 }],
    ['searchPrompts', () => promptApi.searchPrompts('q'), 'search_prompts', { query: 'q' }],
    ['getPromptsByCategory', () => promptApi.getPromptsByCategory(3), 'get_prompts_by_category', { categoryId: 3 }],
    ['getPromptVersions', () => promptApi.getPromptVersions(2), 'get_prompt_versions', { origin: 2 }],
    ['createPromptVersion', () => promptApi.createPromptVersion(prompt), 'create_prompt_version', { promptData: prompt }],
    ['getLatestPrompts', () => promptApi.getLatestPrompts(), 'get_latest_prompts', undefined],
    ['getCategories', () => categoryApi.getCategories(), 'get_categories', undefined],
    ['createCategory', () => categoryApi.createCategory({ name: 'n', color: '#fff' }), 'create_category', { categoryData: { name: 'n', color: '#fff' } }],
    ['getModelBackends', () => modelBackendApi.getModelBackends(), 'get_model_backends', undefined],
    ['getModelBackend', () => modelBackendApi.getModelBackend(4), 'get_model_backend', { id: 4 }],
    ['createModelBackend', () => modelBackendApi.createModelBackend(backend), 'create_model_backend', { backendData: backend }],
    ['updateModelBackend', () => modelBackendApi.updateModelBackend(4, backend), 'update_model_backend', { id: 4, backendData: backend }],
    ['deleteModelBackend', () => modelBackendApi.deleteModelBackend(4), 'delete_model_backend', { id: 4 }],
    ['searchModelBackends', () => modelBackendApi.searchModelBackends('x'), 'search_model_backends', { query: 'x' }],
    ['getSetting', () => settingsApi.getSetting('language'), 'get_setting', { key: 'language' }],
    ['getSettings', () => settingsApi.getSettings(), 'get_settings', undefined],
    ['updateSetting', () => settingsApi.updateSetting('language', 'de'), 'update_setting', { key: 'language', value: 'de' }],
    ['evaluatePrompt with a prompt id', () => evaluationApi.evaluatePrompt('t', [], evaluator, 9), 'evaluate_prompt', { promptContent: 't', modelResults: [], evaluatorConfig: evaluator, promptId: 9 }],
  ])('%s', async (_name, call, command, args) => {
    await expect(call()).resolves.toBe('reply');
    expect(invokeMock).toHaveBeenCalledTimes(1);
    // A command without arguments goes through invoke's own default: an empty object.
    expect(invokeMock.mock.calls[0]).toEqual(args === undefined ? [command] : [command, args]);
  });

  it('leaves an absent prompt id out of evaluate_prompt entirely', async () => {
    await evaluationApi.evaluatePrompt('t', [], evaluator);
    const args = invokeMock.mock.calls[0][1]!;
    expect(Object.keys(args)).toEqual(['promptContent', 'modelResults', 'evaluatorConfig']);
  });

  it('passes a rejection through as it came', async () => {
    invokeMock.mockRejectedValue('Command get_prompts not found');
    await expect(promptApi.getPrompts()).rejects.toBe('Command get_prompts not found');
  });
});

describe('batchUpdateSettings', () => {
  it('sends the object as key-value pairs in insertion order', async () => {
    const settings: Record<string, string> = {};
    settings.evaluator_timeout = '30';
    settings.evaluator_model = 'm';
    settings.evaluator_base_url = 'u';
    settings.evaluator_api_key = '';
    await settingsApi.batchUpdateSettings(settings);
    expect(invokeMock).toHaveBeenCalledWith('batch_update_settings', {
      settings: [
        ['evaluator_timeout', '30'],
        ['evaluator_model', 'm'],
        ['evaluator_base_url', 'u'],
        ['evaluator_api_key', ''],
      ],
    });
  });

  it('sends an empty list for an empty object', async () => {
    await settingsApi.batchUpdateSettings({});
    expect(invokeMock).toHaveBeenCalledWith('batch_update_settings', { settings: [] });
  });
});

