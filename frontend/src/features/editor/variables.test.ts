import { describe, expect, it } from 'vitest';
import { rebuildVariables, withValue, withoutVariable, type VariableValues } from './variables';

describe('rebuildVariables', () => {
  it.each<[string, VariableValues | null, string, [string, string][]]>([
    ['double-brace names come before single-brace ones', {}, 'About {{topic}} for {audience}', [['topic', ''], ['audience', '']]],
    ['a double-brace name after a single-brace one still comes first', {}, '{a} then {{b}}', [['b', ''], ['a', '']]],
    ['a name in both forms is listed once', {}, '{{t}} and {t} and {{t}}', [['t', '']]],
    ['kept values keep their places, new names follow in list order', { b: 'x', a: 'y' }, '{{a}} {{b}} {{c}} {d}', [['b', 'x'], ['a', 'y'], ['c', ''], ['d', '']]],
    ['a name no longer in the content is dropped with its value', { a: 'typed', b: 'kept' }, '{b}', [['b', 'kept']]],
    ['an empty kept value stays empty and in place', { x: '', y: '1' }, '{y}{x}', [['x', ''], ['y', '1']]],
    ['a null value becomes empty', { a: null as unknown as string }, '{a}', [['a', '']]],
    ['three braces on each side give the inner name', {}, '{{{deep}}}', [['deep', '']]],
    ['two opening braces and one closing brace give a single-brace name', {}, '{{half}', [['half', '']]],
    ['a single-brace name with a second closing brace is still a name', {}, '{single}}', [['single', '']]],
    ['braces around no valid name give nothing', { old: 'v' }, '{1abc} {a-b} {a b} {} {{}} { x } {名字}', []],
    ['names that are also object members are ordinary names', {}, '{{toString}} {constructor} {__proto__}', [['toString', ''], ['constructor', ''], ['__proto__', '']]],
    ['no current map starts from nothing', null, '{_x1}', [['_x1', '']]],
  ])('%s', (_, current, content, expected) => {
    const result = rebuildVariables(current, content);
    expect(Object.entries(result)).toEqual(expected);
    expect(Object.getPrototypeOf(result)).toBe(Object.prototype);
  });

  it('sends every name, "__proto__" included, when the form is turned into JSON', () => {
    const result = rebuildVariables({}, '{__proto__} {constructor}');
    expect(JSON.parse(JSON.stringify({ variables: result })).variables).toEqual(
      JSON.parse('{"__proto__": "", "constructor": ""}'),
    );
  });

  it('brings a removed or replaced name back empty', () => {
    let variables = rebuildVariables({}, '{{a}}');
    variables = withValue(variables, 'a', 'value of a');
    variables = rebuildVariables(variables, '{{b}}');
    expect(Object.entries(variables)).toEqual([['b', '']]);
    variables = rebuildVariables(variables, '{{a}} {{b}}');
    expect(Object.entries(variables)).toEqual([['b', ''], ['a', '']]);
  });

  it('leaves the map it was given as it was', () => {
    const current = { a: 'x', gone: 'y' };
    rebuildVariables(current, '{a} {b}');
    expect(current).toEqual({ a: 'x', gone: 'y' });
  });
});

describe('withValue and withoutVariable', () => {
  it('change one entry and keep the order of the others', () => {
    const variables = { a: '1', b: '2', c: '3' };
    expect(Object.entries(withValue(variables, 'b', 'two'))).toEqual([['a', '1'], ['b', 'two'], ['c', '3']]);
    expect(Object.entries(withoutVariable(variables, 'b'))).toEqual([['a', '1'], ['c', '3']]);
    expect(variables).toEqual({ a: '1', b: '2', c: '3' });
  });

  it('set "__proto__" as a value, not as the prototype', () => {
    const variables = withValue(rebuildVariables({}, '{__proto__}'), '__proto__', 'v');
    expect(Object.entries(variables)).toEqual([['__proto__', 'v']]);
    expect(Object.entries(withoutVariable(variables, '__proto__'))).toEqual([]);
  });
});
