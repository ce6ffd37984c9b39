import { parseDecimalInteger } from '../../utils/evaluatorSettings';

/**
 * The prompt's time-out read from the box: the whole number the entry begins with (12.7 is 12,
 * -5 is -5), or unset (undefined) for an empty box, an entry with no leading number, or 0.
 * The box's bounds only steer its arrows; any other whole number is kept.
 */
export function readTimeoutEntry(text: string): number | undefined {
  const value = parseDecimalInteger(text);
  return Number.isNaN(value) || value === 0 ? undefined : value;
}
