import en, { type Dictionary } from './locales/en';
import zh from './locales/zh';
import ja from './locales/ja';
import de from './locales/de';
import es from './locales/es';

export type { Dictionary };

export const translations: Record<string, Dictionary> = { en, zh, ja, de, es };
