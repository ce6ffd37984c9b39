// One manager for the whole page: the dictionaries and the current language. Lookups are
// synchronous and read the language at the moment of the call.
import { availableLanguages, type LanguageOption } from './languages';
import { translations as allTranslations, type Dictionary } from './translations';

export type TranslationParams = Record<string, unknown>;

type DictionaryNode = string | { [key: string]: DictionaryNode };

export function getNestedValue(dictionary: Dictionary | undefined, key: string): unknown {
  let node: unknown = dictionary;
  for (const part of key.split('.')) {
    if (node === null || typeof node !== 'object' || !Object.hasOwn(node, part)) return undefined;
    node = (node as Record<string, DictionaryNode>)[part];
  }
  return node;
}

const placeholder = /\{(\w+)\}/g;

// One left-to-right pass; a replacement callback inserts values literally and the inserted
// text is never scanned again. Absent, null and empty values leave the placeholder as it is.
export function interpolate(text: string, params?: TranslationParams): string {
  if (!params) return text;
  return text.replace(placeholder, (whole, word: string) => {
    if (!Object.hasOwn(params, word)) return whole;
    const value = params[word];
    if (value === undefined || value === null) return whole;
    const shown = String(value);
    return shown === '' ? whole : shown;
  });
}

export class I18nManager {
  currentLanguage = 'en';
  translations: Record<string, Dictionary> = allTranslations;

  // No check that a dictionary exists: an unknown code simply shows English with warnings.
  setLanguage(code: string): void {
    this.currentLanguage = code;
  }

  getLanguage(): string {
    return this.currentLanguage;
  }

  getAvailableLanguages(): readonly LanguageOption[] {
    return availableLanguages;
  }

  async loadLanguage(code: string): Promise<void> {
    if (!Object.hasOwn(this.translations, code)) {
      throw new Error(`Language "${code}" not supported`);
    }
  }

  t = (key: string, params?: TranslationParams): string => {
    const language = this.currentLanguage;
    const dictionary = Object.hasOwn(this.translations, language)
      ? this.translations[language]
      : undefined;
    const text = getNestedValue(dictionary, key);
    if (typeof text === 'string' && text !== '') return interpolate(text, params);

    const english = getNestedValue(this.translations.en, key);
    if (typeof english === 'string') {
      console.warn(`Translation missing for key "${key}" in language "${language}"`);
      return interpolate(english, params);
    }
    console.warn(`Translation missing for key "${key}" in all languages`);
    return key;
  };
}

export const i18n = new I18nManager();

// For code outside the components (the category-name display picks a name's language with it).
export function getCurrentLanguage(): string {
  return i18n.getLanguage();
}
