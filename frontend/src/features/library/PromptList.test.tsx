// @vitest-environment happy-dom
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Prompt } from '../../api/types';
import { I18nProvider, i18n } from '../../i18n';
import { installBridgeStandIn } from '../../test/bridgeStandIn';
import { PromptList, excerpt } from './PromptList';
import { categories, row } from '../../test/promptRows';

function renderList(prompts: Prompt[], extra: Partial<Parameters<typeof PromptList>[0]> = {}) {
  installBridgeStandIn();
  const handlers = { onPromptSelect: vi.fn(), onTagClick: vi.fn(), onCreateNew: vi.fn() };
  render(
    <I18nProvider>
      <PromptList prompts={prompts} selectedCategory={null} categories={categories} searchQuery="" {...handlers} {...extra} />
    </I18nProvider>,
  );
  return handlers;
}

afterEach(() => i18n.setLanguage('en'));

const cards = () => screen.queryAllByTestId('prompt-card');

describe('excerpt', () => {
  it.each([
    ['x'.repeat(100), 'x'.repeat(100)],
    ['x'.repeat(101), `${'x'.repeat(100)}...`],
    ['', ''],
    // Cut by UTF-16 code units: an emoji on the boundary is split, as the count says.
    [`${'x'.repeat(99)}😀y`, `${'x'.repeat(99)}\ud83d...`],
  ])('%#', (content, expected) => expect(excerpt(content)).toBe(expected));
});

describe('PromptList cards', () => {
  it('shows id, name, version, category, excerpt, three tags with the rest counted, variables and score', () => {
    renderList([
      row({
        id: 12,
        name: 'Summarise',
        version: 3,
        content: 'y'.repeat(101),
        tags: ['a', 'b', 'c', 'd', 'e'],
        variables: { topic: '', length: '' },
        score: 7,
      }),
    ]);
    const card = cards()[0];
    const inCard = within(card);
    expect(inCard.getByRole('heading').textContent).toBe('#12Summarise');
    expect(inCard.getByText('v3')).toBeTruthy();
    expect(inCard.getByText('Text Generation')).toBeTruthy();
    expect(inCard.getByText(`${'y'.repeat(100)}...`)).toBeTruthy();
    expect(inCard.getAllByRole('button').map((b) => b.textContent)).toEqual(['a', 'b', 'c']);
    expect(inCard.getByText('+2')).toBeTruthy();
    expect(inCard.getByText('2 variables')).toBeTruthy();
    const score = inCard.getByTestId('card-score');
    expect(score.querySelectorAll('svg')).toHaveLength(4);
    expect(score.textContent).toBe('7.0');
  });

  it.each<[string, Partial<Prompt>, (card: HTMLElement) => void]>([
    ['version 1 has no badge', { version: 1 }, (card: HTMLElement) => expect(card.textContent).not.toMatch(/v1/)],
    ['a missing version counts as 1', { version: null }, (card: HTMLElement) => expect(card.textContent).not.toMatch(/v\d/)],
    ['three tags and nothing more', { tags: ['a', 'b', 'c'] }, (card: HTMLElement) => expect(card.textContent).not.toMatch(/\+/)],
    ['an unknown category shows nothing', { category: 99 }, (card: HTMLElement) => expect(card.textContent).not.toMatch(/Unknown|Text/)],
    ['no score, no stars', { score: null }, (card: HTMLElement) => expect(within(card).queryByTestId('card-score')).toBeNull()],
    ['empty content, no excerpt', { content: '' }, (card: HTMLElement) => expect(card.querySelector('p')).toBeNull()],
    ['a zero score shows 0.0 without stars', { score: 0 }, (card: HTMLElement) => {
      expect(within(card).getByTestId('card-score').textContent).toBe('0.0');
      expect(card.querySelectorAll('[data-testid=card-score] svg')).toHaveLength(0);
    }],
  ])('%s', (_name, fields, check) => {
    renderList([row({ ...fields, id: 5 })]);
    check(cards()[0]);
  });

  it('a card click selects its prompt; a chip click filters by its tag without selecting', async () => {
    const user = userEvent.setup();
    const first = row({ id: 1, tags: ['alpha', 'beta'] });
    const { onPromptSelect, onTagClick } = renderList([first, row({ id: 2 })]);
    await user.click(screen.getByRole('button', { name: 'beta' }));
    expect(onTagClick).toHaveBeenCalledWith('beta');
    expect(onPromptSelect).not.toHaveBeenCalled();
    await user.click(cards()[0]);
    expect(onPromptSelect).toHaveBeenCalledWith(first);
  });

  it('keeps the list order and renders user text literally', () => {
    renderList([row({ id: 3, name: '<b>x</b>' }), row({ id: 1, content: '<img src=x onerror=alert(1)>' })]);
    expect(cards().map((card) => within(card).getByRole('heading').textContent)).toEqual(['#3<b>x</b>', '#1Prompt 1']);
    expect(document.querySelector('img')).toBeNull();
    expect(document.querySelector('b')).toBeNull();
  });
});

describe('PromptList when nothing passes', () => {
  it.each([
    [
      'searching: the query as typed, no button',
      { searchQuery: '  foo ' },
      ['No matching prompts found', "No prompts found containing '  foo ', try different search terms or create a new prompt"],
      false,
    ],
    [
      'a category filter: its display name',
      { selectedCategory: 1 },
      ['No prompts in this category yet', "Create your first prompt in the 'Text Generation' category"],
      true,
    ],
    [
      'an unknown category filter',
      { selectedCategory: 42 },
      ['No prompts in this category yet', "Create your first prompt in the 'Unknown Category' category"],
      true,
    ],
    [
      'a blank search counts as none',
      { searchQuery: '   ' },
      ['Start creating your first prompt', 'Manage your AI prompts, organize by categories, test quickly'],
      true,
    ],
  ] as const)('%s', async (_name, extra, texts, hasButton) => {
    const { onCreateNew } = renderList([], extra);
    for (const text of texts) expect(document.body.textContent).toContain(text);
    const button = screen.queryByRole('button', { name: 'Create Prompt' });
    expect(button !== null).toBe(hasButton);
    if (button) {
      await userEvent.click(button);
      expect(onCreateNew).toHaveBeenCalledOnce();
    }
  });
});

describe('PromptList and the interface language', () => {
  it('names categories again when the stored language arrives', async () => {
    installBridgeStandIn({ get_setting: { value: { id: 1, key: 'language', value: 'de' } } });
    render(
      <I18nProvider>
        <PromptList prompts={[row({ id: 1 })]} selectedCategory={null} categories={categories} searchQuery="" onPromptSelect={() => {}} onTagClick={() => {}} />
      </I18nProvider>,
    );
    expect(await screen.findByText('Textgenerierung')).toBeTruthy();
    expect(screen.getByText('Alle Prompts', { exact: false })).toBeTruthy();
  });
});
