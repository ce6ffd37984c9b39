import { describe, expect, it } from 'vitest';
import { extractVariables, formatDate, isMultilineVariable, renderPrompt } from './promptUtils';

describe('extractVariables', () => {
  it.each([
    ['double braces first, then names only in single braces', '{{a}} {b} {{b}} {a}', ['a', 'b']],
    ['single-brace-only names after all double-brace names', '{z} {{y}} {x}', ['y', 'z', 'x']],
    ['spaces inside braces and leading digits are no placeholders', '{{ a }} {1x} { b}', []],
    // A name starts with a letter or an underscore: neither brace form of 1st names a variable.
    ['a name that starts with a digit, in double braces', '{{1st}} {{2}} {{_1st}}', ['_1st']],
    ['underscores and digits after the first character', '{_a1} {{B_2}}', ['B_2', '_a1']],
    ['no name twice', '{{n}}{{n}}{n}', ['n']],
    ['non-ASCII letters are no name', '{名前} {{é}}', []],
    ['empty text', '', []],
  ])('%s', (_case, text, expected) => {
    expect(extractVariables(text)).toEqual(expected);
  });
});

describe('renderPrompt', () => {
  it.each<[string, string, Record<string, string> | null | undefined, string]>([
    ['both brace forms', '{{x}}-{x}', { x: '1' }, '1-1'],
    ['later variable inside a value is filled', '{x}', { x: '{y}', y: '2' }, '2'],
    ['earlier variable inside a value stays', '{x}', { y: '2', x: '{y}' }, '{y}'],
    ['names not in the map stay', 'Hi {{who}} {x}', { x: 'a' }, 'Hi {{who}} a'],
    ['empty map', 'a {{b}} c', {}, 'a {{b}} c'],
    ['no map', 'a {{b}} c', null, 'a {{b}} c'],
    ['every occurrence', '{a}{a}{{a}}', { a: 'z' }, 'zzz'],
    // User text reaches the model as typed: no replacement-pattern meaning for "$".
    ['$$ stays two dollar signs', '{{x}}', { x: 'a$$b' }, 'a$$b'],
    ['$& is not the match', '{{x}}', { x: '$&' }, '$&'],
    ['$` is not the text before', 'pre {{x}} post', { x: '$`' }, 'pre $` post'],
    ["$' is not the text after", "pre {{x}} post", { x: "$'" }, "pre $' post"],
    ['$1 stays', '{x}', { x: 'cost $1' }, 'cost $1'],
    // A name is matched literally, never as a pattern.
    ['regex characters in a name', '{a.b} {aXb}', { 'a.b': '1' }, '1 {aXb}'],
    ['unbalanced regex characters in a name', '{(}', { '(': 'ok' }, 'ok'],
  ])('%s', (_case, text, variables, expected) => {
    expect(renderPrompt(text, variables)).toBe(expected);
  });
});

describe('isMultilineVariable', () => {
  it.each<[string, string, boolean]>([
    ['topic', 'About {{topic}}', true],
    ['topic', 'About {topic}', false],
    ['t', '{t} then {{t}}', true],
    ['deep', '{{{deep}}}', true],
    ['half', '{{half}', false],
    ['a', '{{ab}}', false],
  ])('%s in %j: %s', (name, content, expected) => {
    expect(isMultilineVariable(name, content)).toBe(expected);
  });
});

describe('formatDate', () => {
  it.each<[string, string | null | undefined, string]>([
    ['stored timestamp, clock time unconverted', '2024-01-05 14:03:00', '2024/01/05 14:03'],
    ['midnight shows as 00', '2023-12-31 00:59:59', '2023/12/31 00:59'],
    ['leap day', '2024-02-29 23:00:00', '2024/02/29 23:00'],
    ['empty text', '', ''],
    ['null', null, ''],
    ['undefined', undefined, ''],
    ['no date at all', 'yesterday-ish', 'Invalid Date'],
    ['impossible day in the stored form', '2023-02-29 10:00:00', 'Invalid Date'],
    ['impossible hour in the stored form', '2023-02-01 24:00:00', 'Invalid Date'],
  ])('%s', (_case, input, expected) => {
    expect(formatDate(input)).toBe(expected);
  });

  it('shows the stored clock time in a zone far from UTC', () => {
    // Node applies a changed TZ at once; a parser that read the text as UTC would shift it.
    const saved = process.env.TZ;
    process.env.TZ = 'America/New_York';
    try {
      expect(formatDate('2024-01-05 14:03:00')).toBe('2024/01/05 14:03');
      expect(new Date(2024, 0, 5).getTimezoneOffset()).toBe(300);
    } finally {
      if (saved === undefined) delete process.env.TZ;
      else process.env.TZ = saved;
    }
  });
});
