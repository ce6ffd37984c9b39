// What a component tells the user (alerts) or the console, caught for component tests: happy-dom
// has no alert box of its own, and the console lines stay out of the test output. Undo it with
// vi.restoreAllMocks() and vi.unstubAllGlobals().
import { vi } from 'vitest';
import type { Setting } from '../api/types';

export function captureAlertsAndConsole() {
  const alert = vi.fn<(message?: unknown) => void>();
  vi.stubGlobal('alert', alert);
  return {
    alert,
    log: vi.spyOn(console, 'log').mockImplementation(() => {}),
    error: vi.spyOn(console, 'error').mockImplementation(() => {}),
    warn: vi.spyOn(console, 'warn').mockImplementation(() => {}),
  };
}

/** Setting rows as get_settings answers them, numbered in the order given. */
export const settingRows = (pairs: Record<string, string>): Setting[] =>
  Object.entries(pairs).map(([key, value], index) => ({ id: index + 1, key, value }));
