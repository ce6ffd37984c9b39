// How the screens read the records the native side sends: which ids name stored rows, and how
// rows are picked out of a prompt family (the rows sharing one `origin`).
import type { Prompt } from '../api/types';

/** An id that names a stored row: present, not null, not 0. */
export function isStoredId(id: number | null | undefined): id is number {
  return id !== undefined && id !== null && id !== 0;
}

/** The prompt a new form starts from; fresh containers every time. */
export const emptyPrompt = (): Prompt => ({
  name: '',
  content: '',
  tags: [],
  variables: {},
  default_values: {},
});

/** A row without a version number counts as version 1 everywhere in the screens. */
export const versionOf = (prompt: Prompt): number => prompt.version ?? 1;

/** The row of `versions` with the number in view, else the prompt itself. */
export function versionInView(
  prompt: Prompt,
  versions: readonly Prompt[],
  currentVersion: number | null | undefined,
): Prompt {
  if (versions.length === 0 || !currentVersion) return prompt;
  return versions.find((row) => row.version === currentVersion) ?? prompt;
}

/** The highest version of the rows (first in list order among equals), or undefined. */
export function highestVersion(rows: readonly Prompt[]): Prompt | undefined {
  let best: Prompt | undefined;
  for (const row of rows) {
    if (!best || versionOf(row) > versionOf(best)) best = row;
  }
  return best;
}
