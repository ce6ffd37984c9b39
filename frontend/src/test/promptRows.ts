// Prompt and category rows shaped as the native side sends them, for component tests.
import type { Category, Prompt } from '../api/types';

export const categories: Category[] = [
  { id: 1, name: { en: 'Text Generation', zh: '文本生成', de: 'Textgenerierung' }, color: 'rgb(59, 130, 246)' },
  { id: 2, name: 'Plain', color: 'rgb(245, 158, 11)' },
];

export function row(fields: Partial<Prompt> & { id: number }): Prompt {
  return {
    name: `Prompt ${fields.id}`,
    content: 'Say hello.',
    category: 1,
    tags: [],
    variables: {},
    default_values: {},
    score: null,
    version: 1,
    origin: fields.id,
    created_at: '2026-01-02 10:00:00',
    updated_at: '2026-01-02 10:00:00',
    ...fields,
  };
}

/** Versions 1..n of one family (origin = first id), highest first as the store answers. */
export function family(firstId: number, contents: string[]): Prompt[] {
  return contents
    .map((content, index) => row({ id: firstId + index, origin: firstId, version: index + 1, content }))
    .reverse();
}
