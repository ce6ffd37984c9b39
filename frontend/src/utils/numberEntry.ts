// Whole numbers typed into number boxes and read from stored settings: the decimal integer the
// text begins with (leading blanks and a sign allowed, whatever follows the digits ignored, so
// 12.7 reads 12 and 1e3 reads 1).

/** The number, or NaN when the text begins with none. */
export function parseDecimalInteger(text: string): number {
  return Number.parseInt(text, 10);
}

/** The number, or null when the text gives none: a box left empty stays empty. */
export function wholeNumberOrNull(text: string): number | null {
  const value = parseDecimalInteger(text);
  return Number.isNaN(value) ? null : value;
}

/**
 * The number, or undefined ("not set") when the text gives none or gives 0. A box's bounds only
 * steer its arrows; any other whole number is kept.
 */
export function optionalWholeNumber(text: string): number | undefined {
  const value = parseDecimalInteger(text);
  return Number.isNaN(value) || value === 0 ? undefined : value;
}

/**
 * The number when the text gives a whole number above 0, else undefined ("not set"): a time-out
 * of 0 or below would mean no time at all, so it is never kept.
 */
export function positiveWholeNumber(text: string): number | undefined {
  const value = parseDecimalInteger(text);
  return value > 0 ? value : undefined;
}

/** Whether a stored value is a whole number above 0. */
export const isPositiveWholeNumber = (value: unknown): value is number => Number.isInteger(value) && (value as number) > 0;
