// How the screens pick rows out of a prompt family (the rows sharing one `origin`).
import type { Prompt } from '../../api/types';
import { versionOf } from '../../components/VersionSelector';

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
