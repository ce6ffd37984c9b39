import { describe, expect, it } from 'vitest';
import { readTimeoutEntry } from './timeout';

describe('readTimeoutEntry', () => {
  it.each<[string, number | undefined]>([
    ['', undefined],
    ['0', undefined],
    ['-0', undefined],
    ['abc', undefined],
    ['12.7', 12],
    ['-5', -5],
    ['1', 1],
    ['300', 300],
    ['500', 500],
    ['007', 7],
    ['1e3', 1],
    ['  42', 42],
  ])('%j reads as %s', (text, expected) => {
    expect(readTimeoutEntry(text)).toBe(expected);
  });
});
