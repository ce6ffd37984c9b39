import { describe, expect, it } from 'vitest';
import { settingRows } from '../test/pageOutput';
import { defaultEvaluatorSettings, readEvaluatorSettings, readTimeout } from './evaluatorSettings';


describe('readTimeout', () => {
  it.each([
    ['45', 45],
    ['  12abc', 12],
    ['+7', 7],
    ['-5', -5],
    ['0', 30],
    ['', 30],
    ['abc', 30],
    ['1000', 1000],
    ['12.9', 12],
  ])('%j reads as %d', (text, expected) => {
    expect(readTimeout(text)).toBe(expected);
  });
});

describe('readEvaluatorSettings', () => {
  it('falls back to the defaults for absent or empty texts and keeps an empty key empty', () => {
    expect(readEvaluatorSettings([])).toEqual(defaultEvaluatorSettings);
    expect(
      readEvaluatorSettings(settingRows({ evaluator_model: '', evaluator_base_url: '', evaluator_api_key: '', evaluator_timeout: 'x' })),
    ).toEqual(defaultEvaluatorSettings);
  });

  it('takes stored values as they are', () => {
    expect(
      readEvaluatorSettings(
        settingRows({ evaluator_model: ' m ', evaluator_base_url: 'http://h/v1', evaluator_api_key: 'k', evaluator_timeout: '5' }),
      ),
    ).toEqual({ evaluator_model: ' m ', evaluator_base_url: 'http://h/v1', evaluator_api_key: 'k', evaluator_timeout: 5 });
  });
});
