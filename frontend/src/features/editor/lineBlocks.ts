// The highlighted layer is one block per line of the content, so that a key re-lays out and
// repaints only the line it changes: a web engine lays out a whole block again when one of its
// text nodes changes, and at tens of thousands of characters one block for everything costs a
// frame per key. Each line keeps its identity while it is unchanged, also when lines are added or
// removed above it, so React leaves its element alone.

export interface LineBlock {
  /** Stable for as long as the line stays where it is among the unchanged lines. */
  id: number;
  /** The line with its line break; the last line has none. */
  text: string;
}

function linesOf(content: string): string[] {
  const lines = content.split('\n');
  return lines.map((line, index) => (index < lines.length - 1 ? `${line}\n` : line));
}

/**
 * The blocks of `content`, reusing `previous` for the lines it shares with it at the start and at
 * the end; the lines in between get new ids, above every id in `previous`.
 */
export function nextLineBlocks(previous: readonly LineBlock[], content: string): LineBlock[] {
  const texts = linesOf(content);
  let head = 0;
  while (head < previous.length && head < texts.length && previous[head].text === texts[head]) head++;
  let tail = 0;
  while (
    tail < previous.length - head &&
    tail < texts.length - head &&
    previous[previous.length - 1 - tail].text === texts[texts.length - 1 - tail]
  ) {
    tail++;
  }
  let nextId = previous.reduce((highest, block) => Math.max(highest, block.id + 1), 0);
  const middle = texts.slice(head, texts.length - tail).map((text) => ({ id: nextId++, text }));
  return [...previous.slice(0, head), ...middle, ...previous.slice(previous.length - tail)];
}
