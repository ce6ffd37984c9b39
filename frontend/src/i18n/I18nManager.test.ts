import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { I18nManager, getCurrentLanguage, i18n, interpolate } from './I18nManager';

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  warn.mockRestore();
});

describe('t', () => {
  it.each<[string, string, string, Record<string, unknown> | undefined, string]>([
    ['current language', 'de', 'common.save', undefined, 'Speichern'],
    ['a member of an emptyStates group', 'de', 'emptyStates.noPrompts.title', undefined, 'Noch keine Prompts'],
    ['English text with a count', 'en', 'promptDebug.execute', { count: 3 }, 'Execute (3)'],
    ['0 is shown', 'en', 'promptDebug.execute', { count: 0 }, 'Execute (0)'],
    ['false is shown', 'en', 'promptDebug.execute', { count: false }, 'Execute (false)'],
    ['no params keeps the placeholder', 'en', 'promptDebug.execute', undefined, 'Execute ({count})'],
    ['empty text keeps the placeholder', 'en', 'promptDebug.execute', { count: '' }, 'Execute ({count})'],
    ['null keeps the placeholder', 'en', 'promptDebug.execute', { count: null }, 'Execute ({count})'],
    ['a value is inserted literally, not scanned again', 'en', 'prompts.deleteConfirm', { name: '{name} $& $1' }, "Are you sure you want to delete '{name} $& $1'? This action cannot be undone."],
    ['interpolation in another language', 'ja', 'time.minutesAgo', { count: 5 }, '5分前'],
  ])('%s', (_case, language, key, params, expected) => {
    const manager = new I18nManager();
    manager.setLanguage(language);
    expect(manager.t(key, params)).toBe(expected);
    expect(warn).not.toHaveBeenCalled();
  });

  it('falls back to English with a warning naming key and language for an unsupported code', () => {
    const manager = new I18nManager();
    manager.setLanguage('fr');
    expect(manager.getLanguage()).toBe('fr');
    expect(manager.t('common.save')).toBe('Save');
    expect(warn).toHaveBeenCalledWith('Translation missing for key "common.save" in language "fr"');
  });

  it('falls back to English when the current dictionary lacks the key', () => {
    const manager = new I18nManager();
    manager.translations = {
      ...manager.translations,
      zh: { ...manager.translations.zh, common: { ...manager.translations.zh.common, save: '' } },
    };
    manager.setLanguage('zh');
    expect(manager.t('common.save')).toBe('Save');
    expect(warn).toHaveBeenCalledWith('Translation missing for key "common.save" in language "zh"');
  });

  it.each(['no.such.key', 'emptyStates.noPrompts', 'common.save.deeper', 'toString', 'common.constructor'])(
    'returns the key itself, uninterpolated, for %s',
    (key) => {
      const manager = new I18nManager();
      expect(manager.t(key, { count: 1 })).toBe(key);
      expect(warn).toHaveBeenCalledWith(`Translation missing for key "${key}" in all languages`);
    },
  );

  it('knows the custom provider label in every language', () => {
    const manager = new I18nManager();
    for (const { code } of manager.getAvailableLanguages()) {
      manager.setLanguage(code);
      expect(manager.t('modelBackends.custom')).not.toBe('modelBackends.custom');
    }
    expect(warn).not.toHaveBeenCalled();
  });
});

describe('interpolate', () => {
  it.each<[string, Record<string, unknown> | undefined, string]>([
    ['{a}-{b}', { a: 1 }, '1-{b}'],
    ['{a}{a}', { a: 'x' }, 'xx'],
    ['{a}', { b: 'x', a: '{b}' }, '{b}'],
    ['{ a }', { a: 'x' }, '{ a }'],
    ['{constructor}', {}, '{constructor}'],
    ['{a}', undefined, '{a}'],
  ])('%s with %j', (text, params, expected) => {
    expect(interpolate(text, params)).toBe(expected);
  });
});

describe('manager', () => {
  it('lists the five languages in order', () => {
    expect(new I18nManager().getAvailableLanguages()).toEqual([
      { code: 'en', name: 'English' },
      { code: 'zh', name: '中文' },
      { code: 'ja', name: '日本語' },
      { code: 'de', name: 'Deutsch' },
      { code: 'es', name: 'Español' },
    ]);
  });

  it('loadLanguage resolves for a known code and rejects for an unknown one', async () => {
    const manager = new I18nManager();
    await expect(manager.loadLanguage('en')).resolves.toBeUndefined();
    await expect(manager.loadLanguage('fr')).rejects.toThrow('Language "fr" not supported');
  });

  it('getCurrentLanguage follows the page-wide manager', () => {
    expect(getCurrentLanguage()).toBe('en');
    i18n.setLanguage('es');
    expect(getCurrentLanguage()).toBe('es');
    i18n.setLanguage('en');
  });
});
