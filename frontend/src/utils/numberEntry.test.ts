import { describe, expect, it } from 'vitest';
import { isPositiveWholeNumber, optionalWholeNumber, positiveWholeNumber, wholeNumberOrNull } from './numberEntry';

// A backend's max tokens and time-out.
describe('optionalWholeNumber', () => {
  it.each<[string, number | undefined]>([
    ['', undefined],
    ['0', undefined],
    ['-0', undefined],
    ['abc', undefined],
    ['12.7', 12],
    ['7.9', 7],
    ['12abc', 12],
    ['-5', -5],
    ['-3', -3],
    ['1', 1],
    ['300', 300],
    ['500', 500],
    ['4096', 4096],
    ['007', 7],
    ['1e3', 1],
    ['  42', 42],
  ])('%j reads as %s', (text, expected) => {
    expect(optionalWholeNumber(text)).toBe(expected);
  });
});

// The server's port box and the evaluator's time-out box.
describe('wholeNumberOrNull', () => {
  it.each<[string, number | null]>([
    ['', null],
    ['abc', null],
    ['0', 0],
    ['30017', 30017],
    [' +80x', 80],
    ['-5', -5],
  ])('%j reads as %s', (text, expected) => {
    expect(wholeNumberOrNull(text)).toBe(expected);
  });
});

// The prompt's time-out: set only by a whole number above 0.
describe('positiveWholeNumber', () => {
  it.each<[string, number | undefined]>([
    ['', undefined],
    ['0', undefined],
    ['-0', undefined],
    ['-5', undefined],
    ['-1', undefined],
    ['abc', undefined],
    ['1', 1],
    ['12.7', 12],
    ['0.9', undefined],
    ['500', 500],
    ['  42', 42],
  ])('%j reads as %s', (text, expected) => {
    expect(positiveWholeNumber(text)).toBe(expected);
  });

  it.each<[unknown, boolean]>([
    [1, true],
    [300, true],
    [0, false],
    [-5, false],
    [2.5, false],
    [null, false],
    ['5', false],
  ])('takes %j as a stored time-out: %s', (value, expected) => {
    expect(isPositiveWholeNumber(value)).toBe(expected);
  });
});
