// @vitest-environment happy-dom
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Category, Prompt } from '../api/types';
import { I18nProvider, i18n } from '../i18n';
import { installBridgeStandIn } from '../test/bridgeStandIn';
import { Sidebar, tagCounts } from './Sidebar';

const categories: Category[] = [
  { id: 1, name: { en: 'Text Generation', de: 'Textgenerierung' }, color: 'rgb(59, 130, 246)' },
  { id: 2, name: 'Plain', color: 'rgb(245, 158, 11)' },
];

const p = (id: number, category: number | null, tags: string[]): Prompt => ({
  id, name: `p${id}`, content: '', category, tags, variables: {}, default_values: {},
});

const prompts = [p(1, 1, ['写作', 'b', 'A']), p(2, 1, ['b', 'b']), p(3, 2, ['z', '写作']), p(4, 99, ['b'])];

afterEach(() => i18n.setLanguage('en'));

describe('tagCounts', () => {
  it.each<[string, Prompt[], number | null, [string, number][]]>([
    ['every tag once, a prompt counted once per tag', prompts, null, [['b', 3], ['写作', 2], ['A', 1], ['z', 1]]],
    ['only the tags of the category, counted within it', prompts, 1, [['b', 2], ['写作', 1], ['A', 1]]],
    ['nothing for an empty list', [], null, []],
    ['a category no prompt carries', prompts, 7, []],
  ])('%s', (_name, list, category, expected) => {
    const counts = tagCounts(list, category).map(({ tag, count }) => [tag, count]);
    // The order comes from the Chinese collation of this runtime; compare the counts as a set
    // and the order against the same collator.
    expect(Object.fromEntries(counts)).toEqual(Object.fromEntries(expected));
    const collator = new Intl.Collator('zh-CN');
    const names = counts.map(([tag]) => tag as string);
    expect(names).toEqual([...names].sort((a, b) => collator.compare(a, b) || (a < b ? -1 : a > b ? 1 : 0)));
  });

  it('keeps texts that collate equal in the order of their code units', () => {
    const composed = '\u00e9';
    const decomposed = 'e\u0301';
    expect(new Intl.Collator('zh-CN').compare(composed, decomposed)).toBe(0);
    const list = [p(1, null, [composed]), p(2, null, [decomposed])];
    expect(tagCounts(list, null).map(({ tag }) => tag)).toEqual([decomposed, composed]);
  });
});

function renderSidebar(overrides: Partial<Parameters<typeof Sidebar>[0]> = {}, language?: string) {
  installBridgeStandIn(language ? { get_setting: { value: { id: 1, key: 'language', value: language } } } : {});
  const props = {
    prompts,
    categories,
    selectedCategory: null,
    selectedTag: null,
    onCategorySelect: vi.fn(),
    onTagSelect: vi.fn(),
    onRefresh: vi.fn(),
    viewMode: 'prompts' as const,
    onViewModeChange: vi.fn(),
    isCollapsed: false,
    onSidebarToggle: vi.fn(),
    ...overrides,
  };
  render(
    <I18nProvider>
      <Sidebar {...props} />
    </I18nProvider>,
  );
  return props;
}

const section = (name: string) => screen.getByRole('region', { name });
const entries = (name: string) =>
  within(section(name))
    .getAllByRole('button', { pressed: undefined })
    .filter((b) => b.hasAttribute('aria-pressed'))
    .map((b) => `${b.textContent}${b.getAttribute('aria-pressed') === 'true' ? '*' : ''}`);

describe('Sidebar', () => {
  it('counts prompts per category over the whole list; an unknown category only under All', () => {
    renderSidebar();
    expect(entries('Categories')).toEqual(['All4*', 'Text Generation2', 'Plain1']);
  });

  it('lists the tags of the selected category with counts within it, All still counting everything', () => {
    renderSidebar({ selectedCategory: 1, selectedTag: 'b' });
    expect(entries('Categories')).toEqual(['All4', 'Text Generation2*', 'Plain1']);
    const tags = entries('Tags');
    expect(tags[0]).toBe('All (4)');
    expect(tags.slice(1).sort()).toEqual(['A (1)', 'b (2)*', '写作 (1)']);
  });

  it('shows All with 0 and every category with 0 for an empty list', () => {
    renderSidebar({ prompts: [] });
    expect(entries('Categories')).toEqual(['All0*', 'Text Generation0', 'Plain0']);
    expect(entries('Tags')).toEqual(['All (0)*']);
  });

  it('reports the choices of the filters, the refresh and the views', async () => {
    const user = userEvent.setup();
    const props = renderSidebar({ selectedCategory: 1 });
    await user.click(within(section('Categories')).getByRole('button', { name: /Plain/ }));
    expect(props.onCategorySelect).toHaveBeenLastCalledWith(2);
    await user.click(within(section('Categories')).getByRole('button', { name: /^All/ }));
    expect(props.onCategorySelect).toHaveBeenLastCalledWith(null);
    await user.click(within(section('Tags')).getByRole('button', { name: 'A (1)' }));
    expect(props.onTagSelect).toHaveBeenLastCalledWith('A');
    await user.click(screen.getByTitle('Refresh'));
    expect(props.onRefresh).toHaveBeenCalledOnce();
    await user.click(screen.getByRole('button', { name: 'Model Backends' }));
    expect(props.onViewModeChange).toHaveBeenLastCalledWith('model-backends');
    await user.click(screen.getByRole('button', { name: 'Collapse' }));
    expect(props.onSidebarToggle).toHaveBeenCalledOnce();
  });

  it.each([
    ['collapsed', { isCollapsed: true }],
    ['in the backends view', { viewMode: 'model-backends' as const }],
  ])('has neither filter nor refresh %s; the view switch stays', (_name, overrides) => {
    renderSidebar(overrides);
    expect(screen.queryByRole('region')).toBeNull();
    expect(screen.queryByTitle('Refresh')).toBeNull();
    expect(screen.getByRole('button', { name: 'Prompt Management' })).toBeTruthy();
  });

  it('gives the view buttons tooltips only while collapsed, and shows only the toggle in the header', () => {
    renderSidebar({ isCollapsed: true });
    expect(screen.getByRole('button', { name: 'Prompt Management' }).getAttribute('title')).toBe('Prompt Management');
    expect(screen.queryByText('Quillark')).toBeNull();
    expect(screen.getByRole('button', { name: 'Expand' }).getAttribute('title')).toBeNull();
  });

  it('has no tooltips on the view buttons while expanded', () => {
    renderSidebar();
    expect(screen.getByRole('button', { name: 'Prompt Management' }).getAttribute('title')).toBeNull();
    expect(screen.getByText('Quillark')).toBeTruthy();
  });

  it('names the categories again in the stored language', async () => {
    renderSidebar({}, 'de');
    expect(await screen.findByText('Textgenerierung')).toBeTruthy();
  });
});
