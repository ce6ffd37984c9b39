// @vitest-environment happy-dom
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { Prompt } from '../../api/types';
import { I18nProvider } from '../../i18n';
import { installBridgeStandIn } from '../../test/bridgeStandIn';
import { PromptPreview } from './PromptPreview';
import { categories, family, row } from '../../test/promptRows';

type Props = Parameters<typeof PromptPreview>[0];

function renderPreview(props: Props) {
  installBridgeStandIn();
  return render(
    <I18nProvider>
      <PromptPreview categories={categories} {...props} />
    </I18nProvider>,
  );
}

const segments = () =>
  [...screen.getByTestId('prompt-diff').querySelectorAll('span')].map((span) => [span.dataset.diff, span.textContent]);
const legend = () => screen.queryByTestId('diff-legend');
const card = (heading: string) => screen.getByRole('heading', { name: heading }).closest('section') as HTMLElement;

describe('PromptPreview: versions and the comparison', () => {
  const rows = family(10, ['a\nb\nc', 'a\nb\nc', 'a\nb']); // versions 3, 2, 1 as the store answers

  it('compares the version in view with the one numbered one lower, with the legend', () => {
    renderPreview({ prompt: rows[0], versions: rows, currentVersion: 3 });
    expect(segments()).toEqual([
      ['normal', 'a\n'],
      ['normal', 'b\n'],
      ['removed', 'c\n'],
    ]);
    expect(within(legend()!).getByText('Added')).toBeTruthy();
    expect(legend()!.textContent).toBe('AddedDeletedModified');
  });

  it('shows version 1 unchanged, empty lines kept, and no legend', () => {
    const withBlank = family(20, ['one\n\ntwo', 'three']);
    renderPreview({ prompt: withBlank[0], versions: withBlank, currentVersion: 1 });
    expect(segments()).toEqual([['normal', 'one\n\ntwo']]);
    expect(legend()).toBeNull();
  });

  it.each([
    ['the previous version is gone', [row({ id: 3, origin: 1, version: 3, content: 'x' }), row({ id: 1, origin: 1, version: 1, content: 'y' })]],
    ['the previous version has no text', [row({ id: 3, origin: 1, version: 3, content: 'x' }), row({ id: 2, origin: 1, version: 2, content: '' })]],
  ])('no comparison when %s', (_name, versions) => {
    renderPreview({ prompt: versions[0], versions, currentVersion: 3 });
    expect(segments()).toEqual([['normal', 'x']]);
    expect(legend()).toBeNull();
  });

  it('shows the row in view everywhere and reports version clicks', async () => {
    const onVersionChange = vi.fn();
    const named = rows.map((r) => ({ ...r, name: `name v${r.version}` }));
    renderPreview({ prompt: named[0], versions: named, currentVersion: 2, onVersionChange });
    expect(screen.getAllByRole('button', { name: /^\d$/ }).map((b) => [b.textContent, b.getAttribute('aria-pressed')])).toEqual([
      ['3', 'false'],
      ['2', 'true'],
      ['1', 'false'],
    ]);
    expect(within(card('Basic Information')).getByText('name v2')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: '1' }));
    expect(onVersionChange).toHaveBeenCalledWith(1);
  });

  it('falls back to the prompt itself: no versions, or a number no row carries', () => {
    const alone = row({ id: 7, version: undefined, created_at: undefined, content: 'solo' });
    const { unmount } = renderPreview({ prompt: alone, versions: [], currentVersion: undefined });
    const button = screen.getByRole('button', { name: '1' });
    expect(button.getAttribute('title')).toBe('版本 1 - 创建于 未知');
    unmount();
    renderPreview({ prompt: rows[0], versions: rows, currentVersion: 9 });
    expect(segments()).toEqual([['normal', 'a\nb']]);
    expect(screen.getAllByRole('button', { name: /^\d$/ }).filter((b) => b.getAttribute('aria-pressed') === 'true')).toEqual([]);
  });

  it('copies the text as stored', async () => {
    const user = userEvent.setup();
    renderPreview({ prompt: row({ id: 1, content: 'Hi {{who}}', variables: { who: 'Ada' } }) });
    const [original, filled] = screen.getAllByRole('button', { name: 'Copy' });
    await user.click(original);
    expect(await navigator.clipboard.readText()).toBe('Hi {{who}}');
    await user.click(filled);
    expect(await navigator.clipboard.readText()).toBe('Hi Ada');
  });
});

describe('PromptPreview: details', () => {
  it.each([
    [9, 5, '9.0/10'],
    [8.5, 4, '8.5/10'],
    [10, 5, '10.0/10'],
  ])('a score of %s shows %i stars and %s', (score, stars, text) => {
    renderPreview({ prompt: row({ id: 1, score }) });
    const scoreCard = card('Evaluation Score');
    expect(scoreCard.querySelectorAll('svg')).toHaveLength(stars);
    expect(within(scoreCard).getByText(text)).toBeTruthy();
  });

  it('has no score card without a score, and no filled-in text or variables card without variables', () => {
    renderPreview({ prompt: row({ id: 1, score: null }) });
    expect(screen.queryByRole('heading', { name: 'Evaluation Score' })).toBeNull();
    expect(screen.queryByRole('heading', { name: 'Preview Content' })).toBeNull();
    expect(screen.queryByRole('heading', { name: /Variables Parameters/ })).toBeNull();
    expect(screen.queryByRole('heading', { name: 'Tags' })).toBeNull();
  });

  it.each<[string, Partial<Prompt>, string]>([
    ['a known category', { category: 1 }, 'Text Generation'],
    ['an unknown category', { category: 99 }, 'Not set'],
    ['no category', { category: null }, ''],
  ])('category card: %s', (_name, fields, text) => {
    renderPreview({ prompt: row({ ...fields, id: 1 }) });
    expect(card('Prompt Category').textContent).toBe(`Prompt Category${text}`);
  });

  it.each<[number | null, string]>([
    [45, '45s (prompt level)'],
    [0, 'Using model default settings'],
    [null, 'Using model default settings'],
  ])('time-out %s', (timeout, text) => {
    renderPreview({ prompt: row({ id: 1, timeout }) });
    expect(card('Timeout').textContent).toBe(`Timeout${text}`);
  });

  it('shows variables as multi-line only when used in double braces, and their filled-in text', () => {
    renderPreview({
      prompt: row({ id: 1, content: 'Write about {{topic}} for {reader}; {empty}', variables: { topic: 'cats\nand dogs', reader: 'kids', empty: '' } }),
    });
    const variables = card('Variables Parameters (3)');
    const boxes = [...variables.querySelectorAll('.rounded-lg.bg-gray-50')] as HTMLElement[];
    expect(boxes.map((box) => box.textContent)).toEqual([
      'topicMulti-line textVariable Value Multi-line textcats\nand dogs',
      'readerVariable Value Single-line textkids',
      'emptyVariable Value Single-line textNot set',
    ]);
    expect(within(card('Preview Content')).getByText((_, el) => el?.tagName === 'PRE' && el.textContent === 'Write about cats\nand dogs for kids; ')).toBeTruthy();
  });

  it('lists the tags as chips that report clicks, and the times', async () => {
    const onTagClick = vi.fn();
    renderPreview({ prompt: row({ id: 1, tags: ['x', 'y'], updated_at: null }), onTagClick });
    await userEvent.click(within(card('Tags')).getByRole('button', { name: 'y' }));
    expect(onTagClick).toHaveBeenCalledWith('y');
    expect(card('Time Information').textContent).toBe('Time InformationCreated:2026/01/02 10:00');
  });
});
