// @vitest-environment happy-dom
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Category, ModelBackend } from '../../api/types';
import { I18nProvider } from '../../i18n';
import { i18n } from '../../i18n/I18nManager';
import { installBridgeStandIn } from '../../test/bridgeStandIn';
import type { ModelBackendForm } from './backendForm';
import { ModelBackendEditor } from './ModelBackendEditor';

const categories: Category[] = [
  { id: 1, name: { en: 'Writing', zh: '写作' }, color: '#ff0000' },
  { id: 2, name: 'Code', color: '#00ff00' },
];

const KEY = 'sk-very-secret-0042';

const stored: ModelBackend = {
  id: 7,
  name: 'Office GPT',
  provider: 'openai',
  category: 2,
  base_url: 'https://example.test/v1',
  api_key: KEY,
  model: 'gpt-4o',
  api_type: 'openai',
  max_tokens: 2048,
  temperature: 0.2,
  timeout: 45,
  is_active: true,
  created_at: '2024-01-01 10:00:00',
  updated_at: '2024-01-01 10:00:00',
};

beforeEach(() => {
  i18n.setLanguage('en');
  installBridgeStandIn();
  // happy-dom tests the step with a plain floating-point remainder, so 0.7 on a 0.1 step counts
  // as off-step and blocks every submit; browsers allow for the rounding.
  vi.spyOn(window.ValidityState.prototype, 'stepMismatch', 'get').mockReturnValue(false);
});
afterEach(() => vi.restoreAllMocks());

interface ShellOptions {
  backend?: ModelBackend | null;
  onSave?: (form: ModelBackendForm) => unknown;
  onDelete?: (id: number) => unknown;
  withEdit?: boolean;
  cats?: Category[];
}

// Drives the editor the way the application shell does: view mode for a stored backend, Edit
// unlocks it, Cancel (or a save) returns it to view mode.
function renderEditor({ backend = null, onSave = vi.fn(), onDelete, withEdit = true, cats = categories }: ShellOptions = {}) {
  function Shell() {
    const [editing, setEditing] = useState(backend === null);
    return (
      <ModelBackendEditor
        backend={backend}
        categories={cats}
        readOnly={!editing}
        onSave={onSave}
        onCancel={() => setEditing(false)}
        onEdit={withEdit ? () => setEditing(true) : undefined}
        onDelete={onDelete}
      />
    );
  }
  const user = userEvent.setup({ delay: null });
  render(
    <I18nProvider>
      <Shell />
    </I18nProvider>,
  );
  return { user, onSave };
}

const box = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const select = (label: string) => screen.getByLabelText(label) as HTMLSelectElement;
const shownOption = (label: string) => select(label).selectedOptions[0]?.textContent;
const save = () => screen.getByRole('button', { name: 'Save' });

// A public-looking host: happy-dom's URL check refuses loopback and private addresses.
async function fillRequired(user: ReturnType<typeof userEvent.setup>) {
  await user.type(box('Name *'), 'Local');
  await user.selectOptions(select('Provider *'), 'openai');
  await user.type(box('Base URL *'), 'https://api.example.com/v1');
  await user.type(box('API Key *'), KEY);
  await user.type(box('Model Name *'), 'm1');
}

describe('ModelBackendEditor, new backend', () => {
  it('starts from the defaults', () => {
    renderEditor();
    expect(screen.getByRole('heading', { name: 'New Model Backend' })).toBeTruthy();
    expect(box('Max Token Count').value).toBe('4096');
    expect(box('Temperature Parameter').value).toBe('0.7');
    expect(box('Timeout (seconds)').value).toBe('30');
    expect(box('Enable this model backend').checked).toBe(true);
    expect(shownOption('Provider *')).toBe('Select Provider');
    expect(shownOption('Category')).toBe('Select Category (Optional)');
    expect(box('API Key *').type).toBe('password');
    expect(box('Base URL *').type).toBe('url');
  });

  it('offers the seven providers in order, the last one translated', () => {
    renderEditor();
    const options = within(select('Provider *')).getAllByRole('option');
    expect(options.map((option) => [(option as HTMLOptionElement).value, option.textContent])).toEqual([
      ['', 'Select Provider'],
      ['openai', 'OpenAI'],
      ['anthropic', 'Anthropic'],
      ['deepseek', 'Deepseek'],
      ['qwen', '通义千问'],
      ['wenxin', '文心一言'],
      ['glm', 'GLM'],
      ['custom', 'Custom'],
    ]);
  });

  it('marks the five empty required fields at once and sends nothing', async () => {
    const { user, onSave } = renderEditor();
    await user.click(save());
    const shown = screen.getAllByText(/cannot be empty/).map((node) => node.textContent);
    expect(shown).toEqual([
      'Name cannot be empty',
      'Provider cannot be empty',
      'API base URL cannot be empty',
      'API key cannot be empty',
      'Model name cannot be empty',
    ]);
    for (const label of ['Name *', 'Provider *', 'Base URL *', 'API Key *', 'Model Name *']) {
      expect(screen.getByLabelText(label).className).toContain('border-red-300');
    }
    expect(box('Max Token Count').className).toContain('border-gray-300');
    expect(onSave).not.toHaveBeenCalled();
  });

  it('clears only the message of the field being typed into', async () => {
    const { user } = renderEditor();
    await user.click(save());
    await user.type(box('Name *'), 'x');
    expect(screen.queryByText('Name cannot be empty')).toBeNull();
    expect(box('Name *').className).toContain('border-gray-300');
    expect(screen.getByText('Model name cannot be empty')).toBeTruthy();
    expect(box('Model Name *').className).toContain('border-red-300');
  });

  it.each(['ftp://h', 'HTTP://h/v1'])('refuses the base URL %j with the scheme message', async (url) => {
    const { user, onSave } = renderEditor();
    await fillRequired(user);
    await user.clear(box('Base URL *'));
    await user.type(box('Base URL *'), url);
    await user.click(save());
    expect(screen.getByText('Please enter a valid URL (starting with http:// or https://)')).toBeTruthy();
    expect(box('Base URL *').className).toContain('border-red-300');
    expect(onSave).not.toHaveBeenCalled();
  });

  it('hands over the whole form, in key order, with api_type openai and no id', async () => {
    const { user, onSave } = renderEditor();
    await fillRequired(user);
    await user.selectOptions(select('Category'), '2');
    await user.click(save());
    expect(onSave).toHaveBeenCalledTimes(1);
    const form = vi.mocked(onSave).mock.calls[0][0];
    expect(JSON.stringify(form)).toBe(
      JSON.stringify({
        name: 'Local',
        provider: 'openai',
        category: 2,
        base_url: 'https://api.example.com/v1',
        api_key: KEY,
        model: 'm1',
        api_type: 'openai',
        max_tokens: 4096,
        temperature: 0.7,
        timeout: 30,
        is_active: true,
      }),
    );
  });

  it('sends texts untrimmed and unticked as false', async () => {
    const { user, onSave } = renderEditor();
    await fillRequired(user);
    await user.type(box('Name *'), '  ');
    await user.click(box('Enable this model backend'));
    await user.click(save());
    expect(vi.mocked(onSave).mock.calls[0][0]).toMatchObject({ name: 'Local  ', is_active: false });
  });

  it('stores a temperature of 0, and lets 0 unset max tokens and time-out', async () => {
    const { user, onSave } = renderEditor();
    await fillRequired(user);
    await user.clear(box('Temperature Parameter'));
    await user.type(box('Temperature Parameter'), '0');
    await user.clear(box('Max Token Count'));
    await user.type(box('Max Token Count'), '0');
    await user.clear(box('Timeout (seconds)'));
    expect(box('Temperature Parameter').value).toBe('0');
    expect(box('Max Token Count').value).toBe('');
    await user.click(save());
    const form = vi.mocked(onSave).mock.calls[0][0];
    expect(form.temperature).toBe(0);
    expect('max_tokens' in form).toBe(false);
    expect('timeout' in form).toBe(false);
  });

  it('can unset the category again', async () => {
    const { user, onSave } = renderEditor();
    await fillRequired(user);
    await user.selectOptions(select('Category'), '1');
    await user.selectOptions(select('Category'), '');
    await user.click(save());
    expect('category' in vi.mocked(onSave).mock.calls[0][0]).toBe(false);
  });

  it('hands over a copy: the shell writing an id into it does not turn the next save into an update', async () => {
    const hadId: boolean[] = [];
    const onSave = vi.fn((form: ModelBackendForm) => {
      hadId.push('id' in form);
      form.id = 99;
    });
    const { user } = renderEditor({ onSave });
    await fillRequired(user);
    await user.click(save());
    await user.click(save());
    expect(hadId).toEqual([false, false]);
    expect(screen.getByRole('heading', { name: 'New Model Backend' })).toBeTruthy();
  });
});

describe('ModelBackendEditor, stored backend', () => {
  it('shows it read-only with the key only in its masked box', () => {
    renderEditor({ backend: stored, onDelete: vi.fn() });
    expect(screen.getByRole('heading', { name: 'Office GPT' })).toBeTruthy();
    for (const label of ['Name *', 'Base URL *', 'API Key *', 'Model Name *', 'Max Token Count', 'Enable this model backend']) {
      expect(box(label).disabled).toBe(true);
    }
    expect(box('Name *').className).toContain('bg-gray-50');
    expect(box('API Key *').value).toBe(KEY);
    expect(shownOption('Category')).toBe('Code');
    expect(box('Temperature Parameter').value).toBe('0.2');
    expect(document.body.textContent).not.toContain(KEY);
    expect(screen.queryByRole('button', { name: 'Save' })).toBeNull();
  });

  it('falls back to the generic title for a nameless backend', () => {
    renderEditor({ backend: { ...stored, name: '' } });
    expect(screen.getByRole('heading', { name: 'View Model Backend' })).toBeTruthy();
  });

  it('offers Edit and Delete only when they can act', () => {
    renderEditor({ backend: { ...stored, id: null }, onDelete: vi.fn(), withEdit: false });
    expect(screen.queryByRole('button', { name: 'Edit' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Delete' })).toBeNull();
  });

  it('submitting in view mode does nothing', async () => {
    const { user, onSave } = renderEditor({ backend: stored });
    box('Name *').form?.requestSubmit();
    await user.click(document.body);
    expect(onSave).not.toHaveBeenCalled();
  });

  it('edits, then Cancel brings the stored values back in the box and the title', async () => {
    const { user, onSave } = renderEditor({ backend: stored });
    await user.click(screen.getByRole('button', { name: 'Edit' }));
    expect(screen.getByRole('heading', { name: 'Edit Model Backend' })).toBeTruthy();
    await user.clear(box('Name *'));
    await user.click(save());
    expect(screen.getByText('Name cannot be empty')).toBeTruthy();
    await user.type(box('Name *'), 'Renamed');
    await user.clear(box('Model Name *'));
    await user.click(save());
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(box('Name *').value).toBe('Office GPT');
    expect(box('Model Name *').value).toBe('gpt-4o');
    expect(screen.getByRole('heading', { name: 'Office GPT' })).toBeTruthy();
    // Back in edit mode nothing of the abandoned edit remains.
    await user.click(screen.getByRole('button', { name: 'Edit' }));
    expect(screen.queryByText('Model name cannot be empty')).toBeNull();
    expect(onSave).not.toHaveBeenCalled();
  });

  it('saves with Enter in the name box, id and dates included', async () => {
    const { user, onSave } = renderEditor({ backend: stored });
    await user.click(screen.getByRole('button', { name: 'Edit' }));
    await user.type(box('Name *'), '!{Enter}');
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(vi.mocked(onSave).mock.calls[0][0]).toEqual({ ...stored, name: 'Office GPT!' });
  });

  it('saves a stored backend without max tokens with 4096, and keeps a stored temperature of 0', async () => {
    const { user, onSave } = renderEditor({ backend: { ...stored, max_tokens: null, temperature: 0 } });
    expect(box('Max Token Count').value).toBe('4096');
    expect(box('Temperature Parameter').value).toBe('0');
    await user.click(screen.getByRole('button', { name: 'Edit' }));
    await user.click(save());
    expect(vi.mocked(onSave).mock.calls[0][0]).toMatchObject({ max_tokens: 4096, temperature: 0 });
  });

  it('keeps the id of a category that is no longer listed', async () => {
    const { user, onSave } = renderEditor({ backend: { ...stored, category: 42 } });
    expect(shownOption('Category')).toBe('Select Category (Optional)');
    await user.click(screen.getByRole('button', { name: 'Edit' }));
    await user.click(save());
    expect(vi.mocked(onSave).mock.calls[0][0].category).toBe(42);
  });

  it('shows a disabled backend with an empty checkbox', () => {
    renderEditor({ backend: { ...stored, is_active: false } });
    expect(box('Enable this model backend').checked).toBe(false);
  });

  it('asks before deleting; only the dialog Delete sends the id', async () => {
    const onDelete = vi.fn();
    const { user } = renderEditor({ backend: stored, onDelete });
    await user.click(screen.getByRole('button', { name: 'Delete' }));
    const dialog = screen.getByRole('dialog', { name: 'Confirm Delete' });
    expect(
      within(dialog).getByText("Are you sure you want to delete model backend 'Office GPT'? This action cannot be undone."),
    ).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(onDelete).not.toHaveBeenCalled();

    await user.click(screen.getByRole('button', { name: 'Delete' }));
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    expect(onDelete).toHaveBeenCalledExactlyOnceWith(7);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('ModelBackendEditor, new form after a stored one', () => {
  it('rebuilds the form when the backend changes', async () => {
    const user = userEvent.setup({ delay: null });
    function Switcher() {
      const [backend, setBackend] = useState<ModelBackend | null>(stored);
      return (
        <>
          <button type="button" onClick={() => setBackend(null)}>
            new
          </button>
          <ModelBackendEditor backend={backend} categories={categories} readOnly={backend !== null} onSave={vi.fn()} onCancel={vi.fn()} />
        </>
      );
    }
    render(
      <I18nProvider>
        <Switcher />
      </I18nProvider>,
    );
    expect(box('Name *').value).toBe('Office GPT');
    await user.click(screen.getByRole('button', { name: 'new' }));
    expect(box('Name *').value).toBe('');
    expect(box('API Key *').value).toBe('');
    expect(screen.getByRole('heading', { name: 'New Model Backend' })).toBeTruthy();
  });
});
