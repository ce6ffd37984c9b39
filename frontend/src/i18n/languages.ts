export interface LanguageOption {
  code: string;
  name: string;
}

// Each language is named in its own tongue, the same in every interface language.
export const availableLanguages: readonly LanguageOption[] = [
  { code: 'en', name: 'English' },
  { code: 'zh', name: '中文' },
  { code: 'ja', name: '日本語' },
  { code: 'de', name: 'Deutsch' },
  { code: 'es', name: 'Español' },
];
