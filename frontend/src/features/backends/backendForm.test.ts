import { describe, expect, it } from 'vitest';
import type { ModelBackend } from '../../api/types';
import {
  defaultModelBackendForm,
  formFromBackend,
  ordered,
  readTemperature,
  validateBackendForm,
} from './backendForm';

const stored: ModelBackend = {
  id: 4,
  name: 'Work',
  provider: 'qwen',
  category: 2,
  base_url: 'https://example.test/v1',
  api_key: 'sk-stored',
  model: 'm',
  api_type: 'anthropic',
  max_tokens: 100,
  temperature: 1.5,
  timeout: 60,
  is_active: false,
  created_at: '2024-01-01 10:00:00',
  updated_at: '2024-01-02 10:00:00',
};

describe('formFromBackend', () => {
  it('gives the new-backend defaults for null', () => {
    expect(formFromBackend(null)).toEqual({
      name: '',
      provider: '',
      base_url: '',
      api_key: '',
      model: '',
      api_type: 'openai',
      max_tokens: 4096,
      temperature: 0.7,
      timeout: 30,
      is_active: true,
    });
    expect(formFromBackend(null)).not.toBe(defaultModelBackendForm);
  });

  it('copies a stored backend in the record key order', () => {
    const form = formFromBackend(stored);
    expect(form).toEqual(stored);
    expect(Object.keys(form)).toEqual(Object.keys(stored));
  });

  it('fills what a stored backend lacks, but keeps a temperature of 0', () => {
    const sparse = {
      id: 5,
      name: 'S',
      category: 0,
      api_type: '',
      max_tokens: 0,
      temperature: 0,
      timeout: null,
      is_active: undefined,
    } as unknown as ModelBackend;
    expect(formFromBackend(sparse)).toEqual({
      id: 5,
      name: 'S',
      provider: '',
      base_url: '',
      api_key: '',
      model: '',
      api_type: 'openai',
      max_tokens: 4096,
      temperature: 0,
      timeout: 30,
      is_active: true,
    });
    expect(formFromBackend({ ...stored, temperature: null }).temperature).toBe(0.7);
  });
});

// Max tokens and time-out are read as optional whole numbers (utils/numberEntry).
describe('number boxes', () => {
  it.each([
    ['0.7', 0.7],
    ['0', 0],
    ['0.0', 0],
    ['1.25x', 1.25],
    ['-1', -1],
    ['', undefined],
    ['x', undefined],
  ])('temperature %j → %s', (text, expected) => {
    expect(readTemperature(text)).toBe(expected);
  });
});

describe('validateBackendForm', () => {
  const good = { ...formFromBackend(null), name: 'n', provider: 'openai', base_url: 'http://h', api_key: 'k', model: 'm' };

  it('names every empty required field, in check order', () => {
    expect(validateBackendForm({ ...good, name: ' ', provider: '', base_url: '\t', api_key: '', model: '  ' })).toEqual({
      name: 'modelBackendEditor.nameCannotEmpty',
      provider: 'modelBackendEditor.providerCannotEmpty',
      base_url: 'modelBackendEditor.baseUrlCannotEmpty',
      api_key: 'modelBackendEditor.apiKeyCannotEmpty',
      model: 'modelBackendEditor.modelNameCannotEmpty',
    });
    expect(Object.keys(validateBackendForm({ ...good, model: '', name: '' }))).toEqual(['name', 'model']);
  });

  it.each([
    ['http://h', undefined],
    ['https://h/v1', undefined],
    ['ftp://h', 'modelBackendEditor.invalidUrl'],
    ['HTTP://h', 'modelBackendEditor.invalidUrl'],
    [' http://h', 'modelBackendEditor.invalidUrl'],
    ['example.com', 'modelBackendEditor.invalidUrl'],
  ])('base URL %j → %s', (base_url, message) => {
    expect(validateBackendForm({ ...good, base_url }).base_url).toBe(message);
  });

  it.each([
    ['max_tokens', 0, 'modelBackendEditor.maxTokensRange'],
    ['max_tokens', 1, undefined],
    ['max_tokens', 100000, undefined],
    ['max_tokens', 100001, 'modelBackendEditor.maxTokensRange'],
    ['temperature', -0.1, 'modelBackendEditor.temperatureRange'],
    ['temperature', 0, undefined],
    ['temperature', 2, undefined],
    ['temperature', 2.1, 'modelBackendEditor.temperatureRange'],
    ['timeout', 0, 'modelBackendEditor.timeoutRange'],
    ['timeout', 300, undefined],
    ['timeout', 301, 'modelBackendEditor.timeoutRange'],
    ['timeout', undefined, undefined],
  ] as const)('%s %s → %s', (field, value, message) => {
    expect(validateBackendForm({ ...good, [field]: value })[field]).toBe(message);
  });
});

describe('ordered', () => {
  it('drops unset values and restores the key order', () => {
    const out = ordered({ is_active: true, name: 'n', temperature: undefined, id: null, category: 3 } as unknown as ModelBackend);
    expect(JSON.stringify(out)).toBe('{"name":"n","category":3,"is_active":true}');
  });
});
