import { describe, expect, it } from 'vitest';
import { nextLineBlocks, type LineBlock } from './lineBlocks';

const texts = (blocks: LineBlock[]) => blocks.map((block) => block.text);
const ids = (blocks: LineBlock[]) => blocks.map((block) => block.id);

describe('nextLineBlocks', () => {
  it.each<[string, string, string[]]>([
    ['empty content: one empty line', '', ['']],
    ['one line', 'abc', ['abc']],
    ['lines keep their breaks, the last has none', 'a\nb\nc', ['a\n', 'b\n', 'c']],
    ['a text ending in a break ends with an empty line', 'a\n', ['a\n', '']],
    ['empty lines in between', 'a\n\n\nb', ['a\n', '\n', '\n', 'b']],
  ])('%s', (_, content, expected) => {
    const blocks = nextLineBlocks([], content);
    expect(texts(blocks)).toEqual(expected);
    expect(texts(blocks).join('')).toBe(content);
    expect(new Set(ids(blocks)).size).toBe(blocks.length);
  });

  it('keeps the ids of the lines a key did not change', () => {
    const before = nextLineBlocks([], 'one\ntwo\nthree\nfour');
    const typed = nextLineBlocks(before, 'one\ntwo!\nthree\nfour');
    expect(texts(typed)).toEqual(['one\n', 'two!\n', 'three\n', 'four']);
    expect(ids(typed)).toEqual([before[0].id, typed[1].id, before[2].id, before[3].id]);
    expect(ids(before)).not.toContain(typed[1].id);
  });

  it('keeps every other line when a line is added or removed in the middle', () => {
    // Many equal lines: they must not be told apart by their text alone.
    const before = nextLineBlocks([], 'a\n\n\nb\n\n\nc');
    const added = nextLineBlocks(before, 'a\n\n\nb\nnew\n\n\nc');
    expect(texts(added)).toEqual(['a\n', '\n', '\n', 'b\n', 'new\n', '\n', '\n', 'c']);
    const kept = ids(added).filter((id) => ids(before).includes(id));
    expect(kept).toEqual(ids(before));
    const removed = nextLineBlocks(added, 'a\n\n\nc');
    expect(texts(removed)).toEqual(['a\n', '\n', '\n', 'c']);
    expect(ids(removed).every((id) => ids(added).includes(id))).toBe(true);
  });

  // React tells a line's element apart from the one rendered before by its key alone.
  it('gives changed lines ids the blocks before did not hold', () => {
    let blocks = nextLineBlocks([], 'x\ny');
    for (const content of ['x\nz', 'w\nz', 'w', '', 'p\nq\nr', 'p\nr']) {
      const next = nextLineBlocks(blocks, content);
      const before = new Map(blocks.map((block) => [block.id, block.text]));
      for (const block of next) {
        if (before.has(block.id)) expect(before.get(block.id)).toBe(block.text);
      }
      expect(new Set(ids(next)).size).toBe(next.length);
      expect(texts(next).join('')).toBe(content);
      blocks = next;
    }
  });
});
