import { describe, expect, it } from 'vitest';
import { ListRequests, WHOLE_LIST } from './listRequests';

describe('ListRequests', () => {
  it.each<[string, [string, string][], string[], boolean[]]>([
    // [requests in order as [name, key]], [answers in order by name], [accepted?]
    ['answers in order are all taken', [['a', 'x'], ['b', 'y']], ['a', 'b'], [false, true]],
    ['an older search answering last is dropped', [['a', 'x'], ['b', 'y']], ['b', 'a'], [true, false]],
    ['a reload of the same list keeps the first answer, then takes its own', [['load', WHOLE_LIST], ['reload', WHOLE_LIST]], ['load', 'reload'], [true, true]],
    ['the same list answering out of order: the older is dropped', [['load', WHOLE_LIST], ['reload', WHOLE_LIST]], ['reload', 'load'], [true, false]],
    ['a search after the load drops the load', [['load', WHOLE_LIST], ['search', 'foo']], ['load', 'search'], [false, true]],
    ['back to the same text: the first answer counts again', [['a', 'x'], ['b', 'y'], ['c', 'x']], ['a', 'c'], [true, true]],
  ])('%s', (_name, requests, answers, expected) => {
    const list = new ListRequests();
    const tickets = new Map(requests.map(([name, key]) => [name, { ticket: list.begin(key), key }]));
    expect(answers.map((name) => list.accept(tickets.get(name)!.ticket, tickets.get(name)!.key))).toEqual(expected);
  });
});
