/** Filled stars for a score out of ten: half the score, halves rounded up, at most five. */
export function starCount(score: number): number {
  return Math.max(0, Math.min(5, Math.round(score / 2)));
}

export function formatScore(score: number): string {
  return score.toFixed(1);
}

/** A score to show: neither null nor absent. */
export function hasScore(score: number | null | undefined): score is number {
  return score !== null && score !== undefined;
}
