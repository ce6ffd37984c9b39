import { describe, expect, it } from 'vitest';
import { addTag, removeTag } from './tags';

describe('addTag', () => {
  it.each<[string, string[], string, string[], boolean]>([
    ['trims both ends', [], ' alpha ', ['alpha'], true],
    ['ignores an exact duplicate', ['alpha'], 'alpha', ['alpha'], false],
    ['ignores a duplicate typed with spaces', ['alpha'], '  alpha\t', ['alpha'], false],
    ['compares letter case exactly', ['alpha'], 'Alpha', ['alpha', 'Alpha'], true],
    ['keeps a comma inside one tag', [], 'a, b', ['a, b'], true],
    ['keeps inner spaces', ['x'], 'two words', ['x', 'two words'], true],
    ['ignores white space only', ['x'], '   ', ['x'], false],
    ['ignores an empty box', [], '', [], false],
    ['trims wide spaces too', [], '\u3000标签\u3000', ['标签'], true],
  ])('%s', (_, tags, pending, expected, added) => {
    const before = [...tags];
    expect(addTag(tags, pending)).toEqual({ tags: expected, added });
    expect(tags).toEqual(before);
  });
});

describe('removeTag', () => {
  it.each<[string[], string, string[]]>([
    [['a', 'b', 'a'], 'a', ['b']],
    [['a', 'b'], 'z', ['a', 'b']],
    [['A', 'a'], 'a', ['A']],
  ])('%j without %j gives %j', (tags, tag, expected) => {
    expect(removeTag(tags, tag)).toEqual(expected);
  });
});
