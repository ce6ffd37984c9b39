import { describe, expect, it } from 'vitest';
import { diffLines, type DiffSegment } from './diffLines';

const seg = (type: DiffSegment['type'], text: string): DiffSegment => ({ type, text });

describe('diffLines', () => {
  it.each<[string, string, string | null | undefined, DiffSegment[]]>([
    ['no previous text: the whole text as it is', 'a\n\nb\n', undefined, [seg('normal', 'a\n\nb\n')]],
    ['an empty previous text counts as none', 'a\n\nb', '', [seg('normal', 'a\n\nb')]],
    ['a null previous text counts as none', 'x', null, [seg('normal', 'x')]],
    [
      'a line put in front shifts every later line',
      'x\na\nb\nc',
      'a\nb\nc',
      [seg('modified', 'x\n'), seg('modified', 'a\n'), seg('modified', 'b\n'), seg('added', 'c\n')],
    ],
    ['a last line dropped', 'a\nb', 'a\nb\nc', [seg('normal', 'a\n'), seg('normal', 'b\n'), seg('removed', 'c\n')]],
    [
      'unchanged empty lines are left out',
      'a\n\nc',
      'a\n\nb',
      [seg('normal', 'a\n'), seg('modified', 'c\n')],
    ],
    [
      'an empty line put in the middle',
      'a\n\nb',
      'a\nb',
      [seg('normal', 'a\n'), seg('removed', 'b\n'), seg('added', 'b\n')],
    ],
    ['a blank line against an empty one is added', ' ', '\n', [seg('added', ' \n')]],
    ['an empty line against a blank one is removed', '\n', ' ', [seg('removed', ' \n')]],
    ['unchanged blank lines are left out too', 'a\n  \nb', 'a\n  \nc', [seg('normal', 'a\n'), seg('modified', 'b\n')]],
    ['a final line feed in both adds nothing', 'a\nb\n', 'a\nc\n', [seg('normal', 'a\n'), seg('modified', 'b\n')]],
    ['a carriage return stays part of its line', 'a\r\nb', 'a\nb', [seg('modified', 'a\r\n'), seg('normal', 'b\n')]],
  ])('%s', (_name, current, previous, expected) => {
    expect(diffLines(current, previous)).toEqual(expected);
  });
});
