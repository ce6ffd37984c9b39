// The backend editor's form: how it is built from a stored backend, how the number boxes are
// read, and the checks a save must pass. Kept apart from the component so the rules read alone.
import type { ModelBackend } from '../../api/types';

/** A backend as the editor holds it: texts as typed, numbers as numbers, unset values absent. */
export type ModelBackendForm = ModelBackend;

const DEFAULT_MAX_TOKENS = 4096;
const DEFAULT_TEMPERATURE = 0.7;
const DEFAULT_TIMEOUT = 30;

export const defaultModelBackendForm: ModelBackendForm = {
  name: '',
  provider: '',
  base_url: '',
  api_key: '',
  model: '',
  api_type: 'openai',
  max_tokens: DEFAULT_MAX_TOKENS,
  temperature: DEFAULT_TEMPERATURE,
  timeout: DEFAULT_TIMEOUT,
  is_active: true,
};

/** The provider choices; the last one's label is looked up, the others are names. */
export const providerOptions: readonly { value: string; label: string; labelKey?: string }[] = [
  { value: 'openai', label: 'OpenAI' },
  { value: 'anthropic', label: 'Anthropic' },
  { value: 'deepseek', label: 'Deepseek' },
  { value: 'qwen', label: '通义千问' },
  { value: 'wenxin', label: '文心一言' },
  { value: 'glm', label: 'GLM' },
  { value: 'custom', label: 'Custom', labelKey: 'modelBackends.custom' },
];

const orZero = (value: number | null | undefined, fallback: number) =>
  value === null || value === undefined || value === 0 ? fallback : value;

/** The form of a stored backend, or of a new one when there is none. */
export function formFromBackend(backend: ModelBackend | null): ModelBackendForm {
  if (!backend) return { ...defaultModelBackendForm };
  return ordered({
    id: backend.id,
    name: backend.name ?? '',
    provider: backend.provider ?? '',
    category: backend.category === 0 ? undefined : backend.category,
    base_url: backend.base_url ?? '',
    api_key: backend.api_key ?? '',
    model: backend.model ?? '',
    api_type: backend.api_type || 'openai',
    max_tokens: orZero(backend.max_tokens, DEFAULT_MAX_TOKENS),
    // 0 is a real temperature (the most deterministic one), so only a missing value falls back.
    temperature: backend.temperature ?? DEFAULT_TEMPERATURE,
    timeout: orZero(backend.timeout, DEFAULT_TIMEOUT),
    is_active: backend.is_active ?? true,
    created_at: backend.created_at,
    updated_at: backend.updated_at,
  });
}

const keyOrder: readonly (keyof ModelBackendForm)[] = [
  'id',
  'name',
  'provider',
  'category',
  'base_url',
  'api_key',
  'model',
  'api_type',
  'max_tokens',
  'temperature',
  'timeout',
  'is_active',
  'created_at',
  'updated_at',
];

/** A fresh object in the record's key order, with unset (null or undefined) values left out. */
export function ordered(form: ModelBackendForm): ModelBackendForm {
  const out: Record<string, unknown> = {};
  for (const key of keyOrder) {
    const value = form[key];
    if (value !== undefined && value !== null) out[key] = value;
  }
  return out as unknown as ModelBackendForm;
}

/** Temperature: the decimal number the entry begins with; none unsets it, 0 is kept. */
export function readTemperature(text: string): number | undefined {
  const value = Number.parseFloat(text);
  return Number.isNaN(value) ? undefined : value;
}

export type FieldMessages = Partial<Record<keyof ModelBackendForm, string>>;

const blank = (text: string | undefined) => (text ?? '').trim() === '';
const outside = (value: number | null | undefined, low: number, high: number) =>
  value !== undefined && value !== null && (value < low || value > high);

/** The message keys of every failing field, in the order the checks run. */
export function validateBackendForm(form: ModelBackendForm): FieldMessages {
  const messages: FieldMessages = {};
  if (blank(form.name)) messages.name = 'modelBackendEditor.nameCannotEmpty';
  if (blank(form.provider)) messages.provider = 'modelBackendEditor.providerCannotEmpty';
  if (blank(form.base_url)) messages.base_url = 'modelBackendEditor.baseUrlCannotEmpty';
  else if (!form.base_url.startsWith('http://') && !form.base_url.startsWith('https://')) {
    messages.base_url = 'modelBackendEditor.invalidUrl';
  }
  if (blank(form.api_key)) messages.api_key = 'modelBackendEditor.apiKeyCannotEmpty';
  if (blank(form.model)) messages.model = 'modelBackendEditor.modelNameCannotEmpty';
  if (outside(form.max_tokens, 1, 100000)) messages.max_tokens = 'modelBackendEditor.maxTokensRange';
  if (outside(form.temperature, 0, 2)) messages.temperature = 'modelBackendEditor.temperatureRange';
  if (outside(form.timeout, 1, 300)) messages.timeout = 'modelBackendEditor.timeoutRange';
  return messages;
}
