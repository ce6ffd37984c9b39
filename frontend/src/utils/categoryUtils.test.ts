import { afterEach, describe, expect, it } from 'vitest';
import type { Category, Prompt } from '../api/types';
import { i18n } from '../i18n';
import { UNKNOWN_CATEGORY, filterByCategory, getCategoryName } from './categoryUtils';

const category = (name: unknown): Category => ({ id: 1, name, color: '#000' });
const bilingual = { en: 'Text', zh: '文本' };
const standard = { de: 'Allgemein', en: 'General', es: 'General', ja: '一般', zh: '通用' };

afterEach(() => i18n.setLanguage('en'));

describe('getCategoryName', () => {
  it.each([
    ['ja', bilingual, 'Text'],
    ['zh', bilingual, '文本'],
    ['en', { zh: '文本' }, '文本'],
    ['de', standard, 'Allgemein'],
    ['de', { ...standard, de: '' }, 'General'],
    ['es', { es: '', en: '' }, UNKNOWN_CATEGORY],
    ['en', { fr: 'Texte' }, UNKNOWN_CATEGORY],
    ['fr', { fr: 'Texte' }, 'Texte'],
    ['fr', { fr: 'Texte', zh: '文本' }, '文本'],
    ['en', '', ''],
    ['zh', 'plain', 'plain'],
    ['en', 42, UNKNOWN_CATEGORY],
    ['en', null, UNKNOWN_CATEGORY],
    ['en', true, UNKNOWN_CATEGORY],
    ['en', ['en'], UNKNOWN_CATEGORY],
    // Members that are not texts count as absent, so nothing but a text ever reaches the screen.
    ['en', { en: 5, zh: '文本' }, '文本'],
    ['ja', { ja: { x: 1 }, en: null }, UNKNOWN_CATEGORY],
    ['fr', { fr: { nested: true } }, UNKNOWN_CATEGORY],
    ['fr', { fr: 7, en: 'Seven' }, 'Seven'],
  ])('in %s, %j gives %j', (language, name, expected) => {
    i18n.setLanguage(language);
    expect(getCategoryName(category(name))).toBe(expected);
  });

  it('gives the fallback for a category that was not found', () => {
    expect(getCategoryName(undefined)).toBe(UNKNOWN_CATEGORY);
    expect(getCategoryName(null)).toBe(UNKNOWN_CATEGORY);
  });

  it('ignores inherited members such as toString', () => {
    i18n.setLanguage('en');
    expect(getCategoryName(category(Object.create({ en: 'inherited' })))).toBe(UNKNOWN_CATEGORY);
  });
});

describe('filterByCategory', () => {
  const prompt = (id: number, category?: number | null): Prompt => ({
    id, name: `p${id}`, content: '', category, tags: [], variables: {}, default_values: {},
  });
  const prompts = [prompt(1, 2), prompt(2), prompt(3, 2), prompt(4, null), prompt(5, 3)];

  it('returns the very list for no category', () => {
    expect(filterByCategory(prompts, null)).toBe(prompts);
  });

  it('keeps the prompts of the category in order, never those without one', () => {
    expect(filterByCategory(prompts, 2).map((p) => p.id)).toEqual([1, 3]);
    expect(filterByCategory(prompts, 9)).toEqual([]);
  });
});
