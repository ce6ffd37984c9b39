import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { settingsApi } from '../api/services';
import { i18n, type TranslationParams } from './I18nManager';
import { availableLanguages, type LanguageOption } from './languages';

export interface I18nContextValue {
  language: string;
  t: (key: string, params?: TranslationParams) => string;
  changeLanguage: (code: string) => Promise<void>;
  availableLanguages: readonly LanguageOption[];
  isLoading: boolean;
}

const I18nContext = createContext<I18nContextValue | undefined>(undefined);

// Renders its children at once, in English, and switches when the stored language arrives.
export function I18nProvider({ children }: { children: ReactNode }) {
  const [language, setLanguage] = useState(i18n.getLanguage());
  const [isReadingStored, setIsReadingStored] = useState(true);
  const [pendingChanges, setPendingChanges] = useState(0);
  // A language the user picked while the stored one was still on its way must not be undone
  // by that late answer.
  const userHasChosen = useRef(false);

  useEffect(() => {
    let active = true;
    const apply = (code: string) => {
      if (!active || userHasChosen.current) return;
      i18n.setLanguage(code);
      setLanguage(code);
    };
    settingsApi
      .getSetting('language')
      .then((setting) => apply(setting?.value || 'en'))
      .catch((error: unknown) => {
        console.warn('Failed to load language setting, using default:', error);
        apply('en');
      })
      .finally(() => {
        if (active) setIsReadingStored(false);
      });
    return () => {
      active = false;
    };
  }, []);

  const changeLanguage = useCallback(async (code: string) => {
    userHasChosen.current = true;
    setPendingChanges((count) => count + 1);
    // Switch first so every screen shows the new language before anything is stored.
    i18n.setLanguage(code);
    setLanguage(code);
    try {
      await settingsApi.updateSetting('language', code);
      console.log(`Language changed to: ${code}`);
    } catch (error) {
      console.error('Failed to change language:', error);
      throw error;
    } finally {
      setPendingChanges((count) => count - 1);
    }
  }, []);

  // A new lookup function per language, so components that depend on t render again.
  const t = useCallback(
    (key: string, params?: TranslationParams) => i18n.t(key, params),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the identity must change with the language
    [language],
  );

  const value = useMemo<I18nContextValue>(
    () => ({
      language,
      t,
      changeLanguage,
      availableLanguages,
      isLoading: isReadingStored || pendingChanges > 0,
    }),
    [language, t, changeLanguage, isReadingStored, pendingChanges],
  );

  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18nContextValue {
  const context = useContext(I18nContext);
  if (!context) throw new Error('useI18n must be used within an I18nProvider');
  return context;
}
