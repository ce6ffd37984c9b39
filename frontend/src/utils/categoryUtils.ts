// Display names of categories and the category filter, shared by every screen that shows them.
import type { Category, Prompt } from '../api/types';
import { getCurrentLanguage } from '../i18n';

export const UNKNOWN_CATEGORY = 'Unknown Category';

const memberOrder: Record<string, readonly string[]> = {
  zh: ['zh', 'en'],
  en: ['en', 'zh'],
  ja: ['ja', 'en'],
  de: ['de', 'en'],
  es: ['es', 'en'],
};

// A member counts only when it is a non-empty text: a number or an object in a stored name
// must never reach rendering (React refuses objects as children).
function usableText(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

/** The category's name in the interface language of this moment. */
export function getCategoryName(category: Category | null | undefined): string {
  if (!category) return UNKNOWN_CATEGORY;
  const { name } = category;
  if (typeof name === 'string') return name;
  if (typeof name !== 'object' || name === null || Array.isArray(name)) return UNKNOWN_CATEGORY;
  const names = name as Record<string, unknown>;
  const has = (key: string) => Object.prototype.hasOwnProperty.call(names, key);
  const order = memberOrder[getCurrentLanguage()];
  if (order) {
    const found = order.find((key) => has(key) && usableText(names[key]));
    return found ? (names[found] as string) : UNKNOWN_CATEGORY;
  }
  const found = ['en', 'zh'].find((key) => has(key) && usableText(names[key]));
  if (found) return names[found] as string;
  const first = Object.keys(names)[0];
  return first !== undefined && typeof names[first] === 'string' ? names[first] : UNKNOWN_CATEGORY;
}

/** The category with that id, when the list has it. */
export function findCategory(categories: readonly Category[], id: number | null | undefined) {
  return id === null || id === undefined ? undefined : categories.find((c) => c.id === id);
}

/** A null id keeps the very list; any other id keeps the prompts of that category, in order. */
export function filterByCategory(prompts: Prompt[], categoryId: number | null): Prompt[] {
  if (categoryId === null) return prompts;
  return prompts.filter((prompt) => prompt.category === categoryId);
}
