// @vitest-environment happy-dom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from './I18nManager';
import { I18nProvider, useI18n, type I18nContextValue } from './I18nProvider';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

interface Deferred {
  promise: Promise<unknown>;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}
function deferred(): Deferred {
  let resolve!: (value: unknown) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<unknown>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// A stand-in for the shell's bridge: every call is recorded and answered by the test.
let calls: { cmd: string; args: Record<string, unknown>; answer: Deferred }[];
let container: HTMLElement;
let root: Root;
let latest: I18nContextValue;
let renders: string[];

function Probe() {
  // The probe hands each render's value out to the test on purpose.
  // eslint-disable-next-line react-hooks/globals
  latest = useI18n();
  renders.push(latest.t('common.save'));
  return <span>{latest.t('common.save')}</span>;
}

beforeEach(() => {
  calls = [];
  renders = [];
  window.__QUILLARK__ = {
    invoke: (cmd, args) => {
      const answer = deferred();
      calls.push({ cmd, args, answer });
      return answer.promise;
    },
  };
  i18n.setLanguage('en');
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.restoreAllMocks();
});

async function mount() {
  await act(async () => {
    root.render(
      <I18nProvider>
        <Probe />
      </I18nProvider>,
    );
  });
}

async function answer(index: number, how: { value?: unknown; reason?: unknown }) {
  await act(async () => {
    if ('reason' in how) calls[index].answer.reject(how.reason);
    else calls[index].answer.resolve(how.value);
  });
}

const languageRow = (value: string) => ({ id: 1, key: 'language', value });

describe('I18nProvider reading the stored language', () => {
  it('renders English at once, then the stored German once it arrives', async () => {
    await mount();
    expect(calls.map(({ cmd, args }) => [cmd, args])).toEqual([['get_setting', { key: 'language' }]]);
    expect(container.textContent).toBe('Save');
    expect(latest.isLoading).toBe(true);

    await answer(0, { value: languageRow('de') });
    expect(container.textContent).toBe('Speichern');
    expect(latest.language).toBe('de');
    expect(i18n.getLanguage()).toBe('de');
    expect(latest.isLoading).toBe(false);
    expect(renders[0]).toBe('Save');
  });

  it.each<[string, unknown]>([
    ['no row', null],
    ['an empty value', languageRow('')],
  ])('stays English with %s', async (_case, row) => {
    await mount();
    await answer(0, { value: row });
    expect(container.textContent).toBe('Save');
    expect(latest.language).toBe('en');
    expect(latest.isLoading).toBe(false);
  });

  it('falls back to English with a warning when the read fails', async () => {
    await mount();
    await answer(0, { reason: 'database is locked' });
    expect(latest.language).toBe('en');
    expect(latest.isLoading).toBe(false);
    expect(console.warn).toHaveBeenCalledWith('Failed to load language setting, using default:', 'database is locked');
  });

  it('keeps a language the user chose while the stored one was on its way', async () => {
    await mount();
    let change!: Promise<void>;
    act(() => {
      change = latest.changeLanguage('ja');
    });
    await answer(1, { value: null });
    await change;
    await answer(0, { value: languageRow('de') });
    expect(latest.language).toBe('ja');
    expect(i18n.getLanguage()).toBe('ja');
    expect(container.textContent).toBe('保存');
    expect(latest.isLoading).toBe(false);
  });
});

describe('changeLanguage', () => {
  it('switches at once, then stores the choice', async () => {
    await mount();
    await answer(0, { value: null });
    let change!: Promise<void>;
    act(() => {
      change = latest.changeLanguage('es');
    });
    // The screens show the new language before the save has answered.
    expect(container.textContent).toBe('Guardar');
    expect(latest.isLoading).toBe(true);
    expect(calls[1].cmd).toBe('update_setting');
    expect(calls[1].args).toEqual({ key: 'language', value: 'es' });

    await answer(1, { value: null });
    await expect(change).resolves.toBeUndefined();
    expect(latest.isLoading).toBe(false);
    expect(console.log).toHaveBeenCalledWith('Language changed to: es');
  });

  it('keeps the chosen language for the run when the save fails, and hands the failure on', async () => {
    await mount();
    await answer(0, { value: null });
    let change!: Promise<void>;
    act(() => {
      change = latest.changeLanguage('de');
    });
    const outcome = change.catch((reason: unknown) => reason);
    await answer(1, { reason: 'disk full' });
    expect(await outcome).toBe('disk full');
    expect(container.textContent).toBe('Speichern');
    expect(latest.language).toBe('de');
    expect(latest.isLoading).toBe(false);
    expect(console.error).toHaveBeenCalledWith('Failed to change language:', 'disk full');
  });

  it('offers the five languages', async () => {
    await mount();
    expect(latest.availableLanguages.map(({ code }) => code)).toEqual(['en', 'zh', 'ja', 'de', 'es']);
  });
});

describe('useI18n', () => {
  it('throws outside the provider', () => {
    function Outside() {
      useI18n();
      return null;
    }
    expect(() => act(() => root.render(<Outside />))).toThrow('useI18n must be used within an I18nProvider');
  });
});
