import { describe, expect, it } from 'vitest';
import { formatScore, hasScore, starCount } from './score';

describe('score display', () => {
  it.each([
    [7, 4, '7.0'], // 3.5 rounds up
    [9, 5, '9.0'], // 4.5 rounds up
    [8.5, 4, '8.5'],
    [10, 5, '10.0'],
    [12, 5, '12.0'], // never more than five stars
    [0, 0, '0.0'],
    [0.9, 0, '0.9'],
    [1, 1, '1.0'],
  ])('%s shows %i stars and %s', (score, stars, text) => {
    expect(starCount(score)).toBe(stars);
    expect(formatScore(score)).toBe(text);
  });

  it('shows nothing for a missing score, but a zero one', () => {
    expect([hasScore(null), hasScore(undefined), hasScore(0)]).toEqual([false, false, true]);
  });
});
