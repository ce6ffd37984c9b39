// The content split into plain runs and placeholder chips, for the layer under the text area.

export type PlaceholderKind = 'double' | 'single';

export interface HighlightSegment {
  text: string;
  type?: PlaceholderKind;
}

const doublePlaceholder = /\{\{[a-zA-Z_][a-zA-Z0-9_]*\}\}/g;
// Not directly followed by "}": so neither the inner part of a double-brace placeholder nor a
// name with a second closing brace is marked as a single-brace one.
const singlePlaceholder = /\{[a-zA-Z_][a-zA-Z0-9_]*\}(?!\})/g;

interface Match {
  start: number;
  end: number;
  type: PlaceholderKind;
}

function matchesOf(content: string, pattern: RegExp, type: PlaceholderKind): Match[] {
  return [...content.matchAll(pattern)].map((match) => ({
    start: match.index,
    end: match.index + match[0].length,
    type,
  }));
}

export function highlightSegments(content: string): HighlightSegment[] {
  const matches = [
    ...matchesOf(content, doublePlaceholder, 'double'),
    ...matchesOf(content, singlePlaceholder, 'single'),
  ].sort((a, b) => a.start - b.start);
  const segments: HighlightSegment[] = [];
  let position = 0;
  for (const match of matches) {
    // The two patterns cannot overlap; should one ever, the later chip is dropped rather than
    // repeating characters (every character must appear exactly once, or the layers drift).
    if (match.start < position) continue;
    if (match.start > position) segments.push({ text: content.slice(position, match.start) });
    segments.push({ text: content.slice(match.start, match.end), type: match.type });
    position = match.end;
  }
  if (position < content.length) segments.push({ text: content.slice(position) });
  return segments;
}
