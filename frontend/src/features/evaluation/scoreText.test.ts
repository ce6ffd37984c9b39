import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { evaluatorSystemPrompt } from './evaluatorSystemPrompt';
import { formatScore, formatSeconds, withoutSecret } from './scoreText';

describe('formatScore', () => {
  // The native side stores round(score * 10) / 10 with halves away from zero; the text shown
  // must name the same tenth.
  it.each([
    [7.5, '7.5'],
    [10, '10.0'],
    [0, '0.0'],
    [7.25, '7.3'],
    [0.15, '0.2'], // 0.15.toFixed(1) would say 0.1
    [8.05, '8.1'],
    [-0.05, '-0.1'],
    [6.666666, '6.7'],
    [null, 'N/A'],
    [undefined, 'N/A'],
    [Number.NaN, 'N/A'],
    [Number.POSITIVE_INFINITY, 'N/A'],
  ])('%s reads %s', (score, text) => {
    expect(formatScore(score)).toBe(text);
  });
});

describe('formatSeconds', () => {
  it.each([
    [1234, '1.2'],
    [0, '0.0'],
    [950, '0.9'],
    [61000, '61.0'],
  ])('%s ms reads %s', (ms, text) => {
    expect(formatSeconds(ms)).toBe(text);
  });
});

describe('withoutSecret', () => {
  const key = 'sk-secret-42';

  it('masks every occurrence in texts and in error messages, keeping the error name', () => {
    expect(withoutSecret(`评估API调用失败 (401 Unauthorized): key ${key} and ${key}`, key)).toBe(
      '评估API调用失败 (401 Unauthorized): key *** and ***',
    );
    const masked = withoutSecret(new TypeError(`bad ${key}`), key) as Error;
    expect(masked).toBeInstanceOf(Error);
    expect([masked.name, masked.message]).toEqual(['TypeError', 'bad ***']);
  });

  it('turns other values that carry the key into masked JSON and leaves the rest alone', () => {
    expect(withoutSecret({ echoed: key }, key)).toBe('{"echoed":"***"}');
    const plain = { code: 7 };
    expect(withoutSecret(plain, key)).toBe(plain);
  });

  it('changes nothing without a key', () => {
    expect(withoutSecret('text', '')).toBe('text');
  });
});

describe('evaluatorSystemPrompt', () => {
  it('is the fixed instruction, byte for byte', () => {
    expect(evaluatorSystemPrompt.split('\n')).toHaveLength(35);
    expect(evaluatorSystemPrompt).toHaveLength(548);
    expect(new TextEncoder().encode(evaluatorSystemPrompt)).toHaveLength(1022);
    expect(evaluatorSystemPrompt.endsWith('```')).toBe(true);
    expect(createHash('sha256').update(evaluatorSystemPrompt, 'utf8').digest('hex')).toBe(
      '96dcf8ba79770c23f8b102cd1e2718cebb612e0f5ba4f8999cd3be1948aef8d9',
    );
  });
});
