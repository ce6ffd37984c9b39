export { I18nManager, i18n, getCurrentLanguage } from './I18nManager';
export type { TranslationParams } from './I18nManager';
export { I18nProvider, useI18n } from './I18nProvider';
export type { I18nContextValue } from './I18nProvider';
export { availableLanguages } from './languages';
export type { LanguageOption } from './languages';
export { translations } from './translations';
