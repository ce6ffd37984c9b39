// Scores as the panel writes them. The native side stores a score rounded to the nearest tenth
// with halves away from zero; toFixed alone would round the binary value instead (0.15 is
// stored as 0.2 but 0.15.toFixed(1) gives "0.1"), so the shown and the stored score could differ.

/** One decimal, rounded like the stored score; "N/A" for no score. */
export function formatScore(score: number | null | undefined): string {
  if (score === null || score === undefined || !Number.isFinite(score)) return 'N/A';
  const tenths = Math.sign(score) * Math.round(Math.abs(score) * 10);
  return (tenths / 10).toFixed(1);
}

/** Milliseconds as seconds with one decimal: 1234 reads 1.2. */
export function formatSeconds(milliseconds: number): string {
  return (milliseconds / 1000).toFixed(1);
}

/**
 * A failure with every occurrence of the secret masked, for the console and the screen. An
 * evaluator that answers a refused key may quote it back in its reply body.
 */
export function withoutSecret(failure: unknown, secret: string): unknown {
  if (secret === '') return failure;
  const mask = (text: string) => text.split(secret).join('***');
  if (typeof failure === 'string') return mask(failure);
  if (failure instanceof Error) {
    const masked = new Error(mask(failure.message));
    masked.name = failure.name;
    return masked;
  }
  let text: string | undefined;
  try {
    text = JSON.stringify(failure);
  } catch {
    return '[unprintable failure]';
  }
  return text !== undefined && text.includes(secret) ? mask(text) : failure;
}
