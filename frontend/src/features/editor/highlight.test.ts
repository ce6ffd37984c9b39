import { describe, expect, it } from 'vitest';
import { highlightSegments, type HighlightSegment } from './highlight';

const plain = (text: string): HighlightSegment => ({ text });
const double = (text: string): HighlightSegment => ({ text, type: 'double' });
const single = (text: string): HighlightSegment => ({ text, type: 'single' });

describe('highlightSegments', () => {
  it.each<[string, string, HighlightSegment[]]>([
    ['empty content', '', []],
    ['no placeholder', 'just text', [plain('just text')]],
    ['both kinds in order', 'About {{topic}} for {audience}', [plain('About '), double('{{topic}}'), plain(' for '), single('{audience}')]],
    ['one name in both forms', '{{t}} and {t}', [double('{{t}}'), plain(' and '), single('{t}')]],
    ['three braces: the inner two are the chip', '{{{deep}}}', [plain('{'), double('{{deep}}'), plain('}')]],
    ['two opening, one closing brace: a single chip', '{{half}', [plain('{'), single('{half}')]],
    ['a second closing brace: no chip', 'x {single}} y', [plain('x {single}} y')]],
    ['no valid name: no chip', '{1abc} {a-b} {a b} {} {{}} {名}', [plain('{1abc} {a-b} {a b} {} {{}} {名}')]],
    ['adjacent chips', '{a}{{b}}{c}', [single('{a}'), double('{{b}}'), single('{c}')]],
    ['line breaks stay in the plain runs', 'x\n{y}\n', [plain('x\n'), single('{y}'), plain('\n')]],
  ])('%s', (_, content, expected) => {
    const segments = highlightSegments(content);
    expect(segments).toEqual(expected);
    // Every character once, in order: the layer above shows the same text at the same places.
    expect(segments.map((segment) => segment.text).join('')).toBe(content);
  });
});
