import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { getNestedValue } from './I18nManager';
import { translations } from './translations';

type Node = string | { [key: string]: Node };

// Dotted paths of every text, in dictionary order.
function flatten(node: Node, prefix = ''): [string, unknown][] {
  if (typeof node !== 'object' || node === null) return [[prefix, node]];
  return Object.entries(node).flatMap(([key, child]) => flatten(child, prefix ? `${prefix}.${key}` : key));
}

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

const english = flatten(translations.en as unknown as Node);
const languages = ['en', 'zh', 'ja', 'de', 'es'];

describe('dictionaries', () => {
  it('exist for exactly the five interface languages', () => {
    expect(Object.keys(translations)).toEqual(languages);
  });

  it('hold the sixteen namespaces, 456 listed keys plus the custom provider label', () => {
    expect(Object.keys(translations.en)).toEqual([
      'common', 'sidebar', 'prompts', 'modelBackends', 'settings', 'statusBar', 'messages',
      'validation', 'emptyStates', 'time', 'promptList', 'promptPreview', 'promptEditor',
      'promptDebug', 'modelBackendList', 'modelBackendEditor',
    ]);
    expect(english).toHaveLength(457);
  });

  it.each(languages)('%s has every key in English order, each a non-empty text', (language) => {
    const entries = flatten(translations[language] as unknown as Node);
    expect(entries.map(([path]) => path)).toEqual(english.map(([path]) => path));
    const empty = entries.filter(([, text]) => typeof text !== 'string' || text.trim() === '');
    expect(empty).toEqual([]);
  });

  it.each(languages.slice(1))('%s keeps the placeholder set of every English text', (language) => {
    const mismatched = english
      .map(([path, text]) => [path, placeholders(text as string), placeholders(getNestedValue(translations[language], path) as string)])
      .filter(([, en, other]) => JSON.stringify(en) !== JSON.stringify(other));
    expect(mismatched).toEqual([]);
  });

  it('names the languages the same way in every dictionary', () => {
    for (const language of languages) {
      const common = translations[language].common;
      expect([common.english, common.chinese, common.japanese, common.german, common.spanish]).toEqual([
        'English', '中文', '日本語', 'Deutsch', 'Español',
      ]);
      expect(common.appName).toBe('Quillark');
    }
  });

  it.each(languages.slice(1))('%s is a translation, not a copy of English', (language) => {
    const same = english.filter(([path, text]) => getNestedValue(translations[language], path) === text);
    // Product name, language names, numbers, URLs and a few words shared with English.
    expect(same.length).toBeLessThan(english.length / 8);
  });
});

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

describe('lookups in the sources', () => {
  it("every t('…') literal names an English text", () => {
    const root = join(__dirname, '..');
    const missing: string[] = [];
    for (const file of sourceFiles(root)) {
      const source = readFileSync(file, 'utf8');
      for (const match of source.matchAll(/\bt\(\s*(['"`])([A-Za-z0-9_.]+)\1/g)) {
        if (typeof getNestedValue(translations.en, match[2]) !== 'string') {
          missing.push(`${file}: ${match[2]}`);
        }
      }
    }
    expect(missing).toEqual([]);
  });
});
