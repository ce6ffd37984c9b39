import { useId, useState, type FormEvent, type ReactNode } from 'react';
import type { Category, ModelBackend } from '../../api/types';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { useI18n } from '../../i18n';
import { getCategoryName } from '../../utils/categoryUtils';
import { optionalWholeNumber } from '../../utils/numberEntry';
import {
  formFromBackend,
  ordered,
  providerOptions,
  readTemperature,
  validateBackendForm,
  type FieldMessages,
  type ModelBackendForm,
} from './backendForm';

export interface ModelBackendEditorProps {
  /** The backend to show, or null for a new one. */
  backend: ModelBackend | null;
  categories: readonly Category[];
  /** View mode; false when absent. */
  readOnly?: boolean;
  /** Receives a copy of the form once every check has passed. */
  onSave: (form: ModelBackendForm) => unknown;
  onCancel: () => void;
  onEdit?: () => void;
  onDelete?: (id: number) => unknown;
}

type FieldName = keyof ModelBackendForm;

const hasId = (id: number | null | undefined): id is number => id !== null && id !== undefined;

export function ModelBackendEditor({
  backend,
  categories,
  readOnly = false,
  onSave,
  onCancel,
  onEdit,
  onDelete,
}: ModelBackendEditorProps) {
  const { t } = useI18n();
  const idPrefix = useId();
  const [form, setForm] = useState<ModelBackendForm>(() => formFromBackend(backend));
  const [messages, setMessages] = useState<FieldMessages>({});
  const [isDeleteOpen, setIsDeleteOpen] = useState(false);

  // The form follows the stored backend: a new backend, or a return to view mode (Cancel, or
  // the shell after a save), rebuilds it and drops every message.
  const [shown, setShown] = useState({ backend, readOnly });
  if (shown.backend !== backend || shown.readOnly !== readOnly) {
    if (shown.backend !== backend || readOnly) {
      setForm(formFromBackend(backend));
      setMessages({});
    }
    setShown({ backend, readOnly });
  }

  const change = <K extends FieldName>(field: K, value: ModelBackendForm[K]) => {
    setForm((current) => ({ ...current, [field]: value }));
    if (messages[field]) setMessages((current) => ({ ...current, [field]: undefined }));
  };

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (readOnly) return;
    const found = validateBackendForm(form);
    setMessages(found);
    if (Object.keys(found).length > 0) return;
    // A copy: the shell writes the new id into what it is handed, and that must not reach
    // this component's state behind React's back.
    void onSave(ordered(form));
  };

  const confirmDelete = () => {
    setIsDeleteOpen(false);
    if (onDelete && hasId(backend?.id)) void onDelete(backend.id);
  };

  const boxClass = (field: FieldName) =>
    [
      'w-full rounded-lg border px-3 py-2 focus:outline-none focus:ring-2 focus:ring-blue-500',
      messages[field] ? 'border-red-300' : 'border-gray-300',
      readOnly ? 'bg-gray-50' : 'bg-white',
    ].join(' ');
  const inputId = (field: FieldName) => `${idPrefix}-${field}`;

  const field = (name: FieldName, labelKey: string, control: ReactNode) => (
    <div>
      <label htmlFor={inputId(name)} className="mb-1 block text-sm font-medium text-gray-700">
        {t(labelKey)}
      </label>
      {control}
      {messages[name] && <p className="mt-1 text-xs text-red-500">{t(messages[name])}</p>}
    </div>
  );

  const numberValue = (value: number | null | undefined) => (value === undefined || value === null ? '' : value);

  const title = readOnly
    ? backend?.name || t('modelBackendEditor.viewModelBackend')
    : hasId(backend?.id)
      ? t('modelBackendEditor.editModelBackend')
      : t('modelBackendEditor.newModelBackend');

  return (
    <div className="flex h-full flex-col bg-white">
      <form onSubmit={submit} className="flex min-h-0 flex-1 flex-col">
        <div className="flex items-center justify-between border-b border-gray-200 px-6 py-4">
          <h2 className="truncate text-lg font-bold text-gray-900">{title}</h2>
          <div className="flex shrink-0 gap-2">
            {readOnly ? (
              <>
                {onEdit && (
                  <button
                    type="button"
                    onClick={onEdit}
                    className="rounded-lg bg-blue-600 px-4 py-2 text-white hover:bg-blue-700"
                  >
                    {t('common.edit')}
                  </button>
                )}
                {onDelete && hasId(backend?.id) && (
                  <button
                    type="button"
                    onClick={() => setIsDeleteOpen(true)}
                    className="rounded-lg bg-red-600 px-4 py-2 text-white hover:bg-red-700"
                  >
                    {t('common.delete')}
                  </button>
                )}
              </>
            ) : (
              <>
                <button
                  type="button"
                  onClick={() => onCancel()}
                  className="rounded-lg bg-gray-600 px-4 py-2 text-white hover:bg-gray-700"
                >
                  {t('common.cancel')}
                </button>
                <button type="submit" className="rounded-lg bg-blue-600 px-4 py-2 text-white hover:bg-blue-700">
                  {t('common.save')}
                </button>
              </>
            )}
          </div>
        </div>

        <div className="min-h-0 flex-1 overflow-y-auto p-6">
          <div className="grid grid-cols-1 gap-6 lg:grid-cols-2">
            <section className="space-y-4">
              <h3 className="text-lg font-semibold text-gray-900">{t('modelBackendEditor.basicInfo')}</h3>
              {field(
                'name',
                'modelBackendEditor.nameRequired',
                <input
                  id={inputId('name')}
                  type="text"
                  value={form.name}
                  onChange={(event) => change('name', event.target.value)}
                  placeholder={t('modelBackendEditor.namePlaceholder')}
                  disabled={readOnly}
                  className={boxClass('name')}
                />,
              )}
              {field(
                'provider',
                'modelBackendEditor.providerRequired',
                <select
                  id={inputId('provider')}
                  value={form.provider}
                  onChange={(event) => change('provider', event.target.value)}
                  disabled={readOnly}
                  className={boxClass('provider')}
                >
                  <option value="">{t('modelBackendEditor.selectProvider')}</option>
                  {providerOptions.map((option) => (
                    <option key={option.value} value={option.value}>
                      {option.labelKey ? t(option.labelKey) : option.label}
                    </option>
                  ))}
                </select>,
              )}
              {field(
                'category',
                'modelBackendEditor.category',
                <select
                  id={inputId('category')}
                  value={form.category ?? ''}
                  onChange={(event) =>
                    change('category', event.target.value === '' ? undefined : Number(event.target.value))
                  }
                  disabled={readOnly}
                  className={boxClass('category')}
                >
                  <option value="">{t('modelBackendEditor.selectCategoryOptional')}</option>
                  {categories.map((category, index) => (
                    <option key={category.id ?? `index-${index}`} value={category.id ?? ''}>
                      {getCategoryName(category)}
                    </option>
                  ))}
                </select>,
              )}
              <div className="flex items-center gap-2">
                <input
                  id="is_active"
                  type="checkbox"
                  checked={form.is_active}
                  onChange={(event) => change('is_active', event.target.checked)}
                  disabled={readOnly}
                  className="h-4 w-4 rounded border-gray-300 text-blue-600"
                />
                <label htmlFor="is_active" className="text-sm text-gray-700">
                  {t('modelBackendEditor.enableBackend')}
                </label>
              </div>
            </section>

            <section className="space-y-4">
              <h3 className="text-lg font-semibold text-gray-900">{t('modelBackendEditor.apiConfiguration')}</h3>
              {field(
                'base_url',
                'modelBackendEditor.baseUrlRequired',
                <input
                  id={inputId('base_url')}
                  type="url"
                  value={form.base_url}
                  onChange={(event) => change('base_url', event.target.value)}
                  placeholder={t('modelBackendEditor.baseUrlPlaceholder')}
                  disabled={readOnly}
                  className={boxClass('base_url')}
                />,
              )}
              {field(
                'api_key',
                'modelBackendEditor.apiKeyRequired',
                <input
                  id={inputId('api_key')}
                  type="password"
                  autoComplete="off"
                  value={form.api_key}
                  onChange={(event) => change('api_key', event.target.value)}
                  placeholder={t('modelBackendEditor.apiKeyPlaceholder')}
                  disabled={readOnly}
                  className={boxClass('api_key')}
                />,
              )}
              {field(
                'model',
                'modelBackendEditor.modelNameRequired',
                <input
                  id={inputId('model')}
                  type="text"
                  value={form.model}
                  onChange={(event) => change('model', event.target.value)}
                  placeholder={t('modelBackendEditor.modelNamePlaceholder')}
                  disabled={readOnly}
                  className={boxClass('model')}
                />,
              )}
            </section>

            <section className="space-y-4 lg:col-span-2">
              <h3 className="text-lg font-semibold text-gray-900">
                {t('modelBackendEditor.advancedConfiguration')}
              </h3>
              <div className="grid grid-cols-1 gap-4 md:grid-cols-3">
                {field(
                  'max_tokens',
                  'modelBackendEditor.maxTokenCount',
                  <input
                    id={inputId('max_tokens')}
                    type="number"
                    min={1}
                    max={100000}
                    value={numberValue(form.max_tokens)}
                    onChange={(event) => change('max_tokens', optionalWholeNumber(event.target.value))}
                    placeholder={t('modelBackendEditor.maxTokenPlaceholder')}
                    disabled={readOnly}
                    className={boxClass('max_tokens')}
                  />,
                )}
                {field(
                  'temperature',
                  'modelBackendEditor.temperatureParameter',
                  <input
                    id={inputId('temperature')}
                    type="number"
                    min={0}
                    max={2}
                    step={0.1}
                    value={numberValue(form.temperature)}
                    onChange={(event) => change('temperature', readTemperature(event.target.value))}
                    placeholder={t('modelBackendEditor.temperaturePlaceholder')}
                    disabled={readOnly}
                    className={boxClass('temperature')}
                  />,
                )}
                {field(
                  'timeout',
                  'modelBackendEditor.timeoutSeconds',
                  <input
                    id={inputId('timeout')}
                    type="number"
                    min={1}
                    max={300}
                    value={numberValue(form.timeout)}
                    onChange={(event) => change('timeout', optionalWholeNumber(event.target.value))}
                    placeholder={t('modelBackendEditor.timeoutPlaceholder')}
                    disabled={readOnly}
                    className={boxClass('timeout')}
                  />,
                )}
              </div>
            </section>
          </div>
        </div>
      </form>

      {isDeleteOpen && (
        <ConfirmDialog
          title={t('modelBackendEditor.confirmDelete')}
          message={t('modelBackendEditor.deleteBackendConfirm', { name: backend?.name ?? '' })}
          cancelLabel={t('common.cancel')}
          confirmLabel={t('common.delete')}
          onCancel={() => setIsDeleteOpen(false)}
          onConfirm={confirmDelete}
        />
      )}
    </div>
  );
}
