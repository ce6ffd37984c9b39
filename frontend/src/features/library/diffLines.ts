// A positional line comparison of a prompt's text with the version numbered one lower. Lines are
// paired by position only, with no alignment: it answers "what changed on this line", which is
// how the preview colours the text.

export type DiffSegmentType = 'normal' | 'added' | 'removed' | 'modified';

export interface DiffSegment {
  /** The line followed by a line feed; the whole text unchanged when there is nothing to compare. */
  text: string;
  type: DiffSegmentType;
}

const isBlank = (line: string) => line.trim() === '';

export function diffLines(current: string, previous: string | null | undefined): DiffSegment[] {
  if (!previous) return [{ text: current, type: 'normal' }];
  // A carriage return before a line feed stays part of its line.
  const now = current.split('\n');
  const before = previous.split('\n');
  const segments: DiffSegment[] = [];
  for (let i = 0; i < Math.max(now.length, before.length); i++) {
    const c = now[i] ?? '';
    const p = before[i] ?? '';
    if (c === p) {
      // Unchanged empty or blank lines are left out.
      if (!isBlank(c)) segments.push({ text: `${c}\n`, type: 'normal' });
    } else if (p !== '' && c !== '') {
      segments.push({ text: `${c}\n`, type: 'modified' });
    } else if (p !== '') {
      segments.push({ text: `${p}\n`, type: 'removed' });
    } else {
      segments.push({ text: `${c}\n`, type: 'added' });
    }
  }
  return segments;
}
