// @vitest-environment happy-dom
import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Category, ModelBackend } from '../../api/types';
import { I18nProvider, useI18n } from '../../i18n';
import { i18n } from '../../i18n/I18nManager';
import { installBridgeStandIn } from '../../test/bridgeStandIn';
import { ModelBackendList } from './ModelBackendList';

const KEY = 'sk-never-on-a-card';

const backend = (fields: Partial<ModelBackend>): ModelBackend => ({
  id: 1,
  name: 'Alpha',
  provider: 'openai',
  base_url: 'https://a.example/v1',
  api_key: KEY,
  model: 'gpt-4o',
  api_type: 'openai',
  is_active: true,
  ...fields,
});

const categories: Category[] = [{ id: 3, name: { en: 'Writing', zh: '写作' }, color: '#123456' }];

beforeEach(() => {
  i18n.setLanguage('en');
  installBridgeStandIn();
});

let switchLanguage: (code: string) => Promise<void>;
function LanguageHandle() {
  const { changeLanguage } = useI18n();
  // eslint-disable-next-line react-hooks/globals -- the test drives the switch from outside
  switchLanguage = changeLanguage;
  return null;
}

function renderList(backends: ModelBackend[], onBackendSelect = vi.fn(), cats?: Category[]) {
  render(
    <I18nProvider>
      <LanguageHandle />
      <ModelBackendList backends={backends} onBackendSelect={onBackendSelect} categories={cats} />
    </I18nProvider>,
  );
  return onBackendSelect;
}

const card = (name: string) => screen.getByText(name).closest('[role="button"]') as HTMLElement;

describe('ModelBackendList', () => {
  it('shows the empty state without a button', () => {
    renderList([]);
    expect(screen.getByText('No model backends yet')).toBeTruthy();
    expect(
      screen.getByText('Start configuring your first large model backend, supporting OpenAI, Deepseek and other providers'),
    ).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('shows the cards in the given order with their details, never the key', () => {
    renderList(
      [
        backend({ id: 2, name: 'Zeta', provider: 'qwen', max_tokens: 512, temperature: 0.3, category: 3 }),
        backend({ id: 1, name: 'Alpha', is_active: false, max_tokens: 0, temperature: null }),
      ],
      vi.fn(),
      categories,
    );
    expect(screen.getByText('Backend List')).toBeTruthy();
    expect(screen.getAllByRole('button').map((node) => node.querySelector('h3')?.textContent)).toEqual(['Zeta', 'Alpha']);

    const zeta = within(card('Zeta'));
    expect(zeta.getByText('Enabled').className).toContain('bg-green-100');
    expect(zeta.getByText('qwen')).toBeTruthy();
    expect(zeta.queryByText('通义千问')).toBeNull();
    expect(zeta.getByText('Base URL: https://a.example/v1')).toBeTruthy();
    expect(zeta.getByText('Max Tokens: 512')).toBeTruthy();
    expect(zeta.getByText('Temperature: 0.3')).toBeTruthy();
    expect(zeta.getByText('Writing')).toBeTruthy();
    expect(zeta.getByTestId('category-dot').style.backgroundColor).toBeTruthy();

    const alpha = within(card('Alpha'));
    expect(alpha.getByText('Disabled').className).toContain('bg-gray-100');
    expect(alpha.queryByText(/Max Tokens:/)).toBeNull();
    expect(alpha.queryByText(/Temperature:/)).toBeNull();
    expect(alpha.queryByTestId('category-dot')).toBeNull();

    expect(document.body.textContent).not.toContain(KEY);
    expect(document.body.innerHTML).not.toContain(KEY);
  });

  it('shows a temperature of 0, which is a real setting', () => {
    renderList([backend({ temperature: 0 })]);
    expect(screen.getByText('Temperature: 0')).toBeTruthy();
  });

  it('shows nothing for a category that is not listed, and works without categories', () => {
    renderList([backend({ category: 99 })]);
    expect(screen.queryByTestId('category-dot')).toBeNull();
  });

  it('hands the clicked backend to the shell', async () => {
    const user = userEvent.setup({ delay: null });
    const second = backend({ id: 2, name: 'Beta' });
    const onSelect = renderList([backend({}), second]);
    await user.click(card('Alpha'));
    await user.click(card('Beta'));
    expect(onSelect.mock.calls.map(([chosen]) => chosen)).toEqual([backend({}), second]);
    expect(onSelect.mock.calls[1][0]).toBe(second);
  });

  it('renames the category when the language changes', async () => {
    renderList([backend({ category: 3 })], vi.fn(), categories);
    expect(screen.getByText('Writing')).toBeTruthy();
    await act(() => switchLanguage('zh'));
    expect(screen.getByText('写作')).toBeTruthy();
    expect(screen.getByText('已启用')).toBeTruthy();
  });
});
