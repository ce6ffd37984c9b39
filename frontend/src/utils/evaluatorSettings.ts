// The four evaluator settings as the settings card edits them and the test panel sends them.
import type { Setting } from '../api/types';
import { parseDecimalInteger } from './numberEntry';

export interface EvaluatorSettings {
  evaluator_model: string;
  evaluator_base_url: string;
  /** Held and sent in plain; shown only masked, in its password field. */
  evaluator_api_key: string;
  evaluator_timeout: number;
}

export const DEFAULT_EVALUATOR_TIMEOUT = 30;

// The same values the native store seeds, so a fresh library and the form agree.
export const defaultEvaluatorSettings: EvaluatorSettings = {
  evaluator_model: 'gpt-3.5-turbo',
  evaluator_base_url: 'https://api.openai.com/v1',
  evaluator_api_key: '',
  evaluator_timeout: DEFAULT_EVALUATOR_TIMEOUT,
};

/** A stored or typed time-out: 30 when it gives no number or 0. */
export function readTimeout(text: string): number {
  const value = parseDecimalInteger(text);
  return Number.isNaN(value) || value === 0 ? DEFAULT_EVALUATOR_TIMEOUT : value;
}

/** The settings rows as the card and the test panel read them: empty texts fall back to the defaults. */
export function readEvaluatorSettings(rows: readonly Setting[]): EvaluatorSettings {
  const stored = new Map(rows.map((row) => [row.key, row.value]));
  const text = (key: keyof EvaluatorSettings) => {
    const value = stored.get(key);
    return typeof value === 'string' && value !== '' ? value : (defaultEvaluatorSettings[key] as string);
  };
  const timeout = stored.get('evaluator_timeout');
  return {
    evaluator_model: text('evaluator_model'),
    evaluator_base_url: text('evaluator_base_url'),
    evaluator_api_key: stored.get('evaluator_api_key') ?? '',
    evaluator_timeout: typeof timeout === 'string' ? readTimeout(timeout) : DEFAULT_EVALUATOR_TIMEOUT,
  };
}
