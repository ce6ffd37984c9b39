import { useId, useImperativeHandle, useLayoutEffect, useRef, useState } from 'react';
import type { KeyboardEvent, Ref } from 'react';
import { afterKeysHandled } from '../../api/invoke';
import type { Category, Prompt, PromptForm } from '../../api/types';
import { Card } from '../../components/Card';
import { VersionSelector } from '../../components/VersionSelector';
import { useI18n } from '../../i18n';
import { isPositiveWholeNumber, positiveWholeNumber } from '../../utils/numberEntry';
import { isMultilineVariable } from '../../utils/promptUtils';
import { emptyPrompt } from '../../utils/records';
import { CategoryPicker } from './CategoryPicker';
import { PromptContentEditor } from './PromptContentEditor';
import { addTag, removeTag } from './tags';
import { rebuildVariables, withValue, withoutVariable } from './variables';

/** The operations the workspace's header buttons call. */
export interface PromptEditorHandle {
  handleSave(): void;
  handleCancel(): void;
}

export interface PromptEditorProps {
  ref?: Ref<PromptEditorHandle>;
  /** The prompt to edit. Each new object replaces the form; null leaves the form as it is. */
  prompt: Prompt | null;
  categories: readonly Category[];
  onSave: (form: PromptForm) => void | Promise<unknown>;
  onCancel: () => void;
  versions?: readonly Prompt[];
  currentVersion?: number | null;
  onVersionChange?: (version: number) => void;
}

/** The form without the key, so that an unset value is left out of the JSON that goes out. */
function without<K extends 'category' | 'timeout'>(form: Prompt, key: K): Prompt {
  const rest = { ...form };
  delete rest[key];
  return rest;
}

const inputClass =
  'w-full rounded-md border border-gray-300 px-3 py-2 focus:border-blue-500 focus:outline-none focus:ring-2 focus:ring-blue-500';

// The form for creating a prompt or editing one version of it. It calls no command: Save hands
// the edited prompt to the workspace, which decides how it is stored. All working state lives
// here, so a parent that keeps the editor mounted (hidden, say, while another panel shows)
// keeps what was typed; only a new `prompt` object replaces the form.
export function PromptEditor({
  ref,
  prompt,
  categories,
  onSave,
  onCancel,
  versions = [],
  currentVersion,
  onVersionChange = () => {},
}: PromptEditorProps) {
  const { t } = useI18n();
  const ids = useId();
  const [form, setForm] = useState<Prompt>(() => (prompt ? { ...prompt } : emptyPrompt()));
  const [loadedPrompt, setLoadedPrompt] = useState(prompt);
  const [pendingTag, setPendingTag] = useState('');
  const [createNewVersion, setCreateNewVersion] = useState(false);

  // A new prompt object (another prompt, another version, or the same row read again) replaces
  // the form during this render, so the old fields never show beside the new prompt.
  if (prompt !== loadedPrompt) {
    setLoadedPrompt(prompt);
    if (prompt) setForm({ ...prompt });
  }

  const tags = form.tags ?? [];
  const variables = form.variables ?? {};

  // What the form holds after the last committed render: Save reads it once the keys typed before
  // the click have been handled, which may be renders after the click's own.
  const latest = useRef({ form, createNewVersion });
  useLayoutEffect(() => {
    latest.current = { form, createNewVersion };
  });

  const save = () => {
    const { form: typed, createNewVersion: asNewVersion } = latest.current;
    if (!typed.name?.trim() || !typed.content?.trim()) {
      window.alert(t('promptEditor.fillRequiredFields'));
      return;
    }
    // A prompt read from an older store may carry a time-out of 0 or below; it goes out as none.
    const timeoutKept = typed.timeout === undefined || typed.timeout === null || isPositiveWholeNumber(typed.timeout);
    void onSave({ ...(timeoutKept ? typed : without(typed, 'timeout')), createNewVersion: asNewVersion });
  };

  // Save stores what the boxes hold with every key typed before the click.
  const handleSave = () => afterKeysHandled(save);

  const handleCancel = () => onCancel();

  useImperativeHandle(ref, () => ({ handleSave, handleCancel }));

  const changeContent = (content: string) =>
    setForm((current) => ({ ...current, content, variables: rebuildVariables(current.variables, content) }));

  const commitTag = () => {
    const result = addTag(tags, pendingTag);
    if (!result.added) return;
    setForm((current) => ({ ...current, tags: result.tags }));
    setPendingTag('');
  };

  const onTagKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    // Enter that confirms an input method's composition belongs to the composition.
    if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
    event.preventDefault();
    commitTag();
  };

  const changeTimeout = (text: string) => {
    const timeout = positiveWholeNumber(text);
    setForm((current) => (timeout === undefined ? without(current, 'timeout') : { ...current, timeout }));
  };

  const changeCategory = (category: number | undefined) =>
    setForm((current) => (category === undefined ? without(current, 'category') : { ...current, category }));

  const content = form.content ?? '';
  const hasVersions = versions.length > 0;

  return (
    <div className="h-full overflow-y-auto p-6">
      <div className="grid grid-cols-1 gap-6 lg:grid-cols-3">
        <div className="space-y-6 lg:col-span-2">
          {hasVersions && (
            <VersionSelector versions={versions} currentVersion={currentVersion} onVersionChange={onVersionChange} />
          )}

          <Card title={t('promptEditor.basicInfo')}>
            <label htmlFor={`${ids}-name`} className="mb-2 block text-sm font-medium text-gray-700">
              {t('promptEditor.nameRequired')}
            </label>
            <input
              id={`${ids}-name`}
              type="text"
              value={form.name ?? ''}
              onChange={(event) => setForm((current) => ({ ...current, name: event.target.value }))}
              placeholder={t('promptEditor.namePlaceholder')}
              className={inputClass}
            />
          </Card>

          <Card title={t('promptEditor.contentRequired')} titleId={`${ids}-content`}>
            <p className="mb-2 flex flex-wrap items-center gap-1 text-sm text-gray-500">
              {t('promptEditor.variableSupport')}
              <span className="rounded border border-blue-200 bg-blue-100 px-1 font-mono text-xs text-blue-800">{'{variableName}'}</span>
              <span className="rounded border border-purple-200 bg-purple-100 px-1 font-mono text-xs text-purple-800">{'{{variableName}}'}</span>
            </p>
            <PromptContentEditor
              value={content}
              onChange={changeContent}
              placeholder={t('promptEditor.contentPlaceholder')}
              labelledBy={`${ids}-content`}
            />
          </Card>
        </div>

        <div className="space-y-6">
          <Card title={t('promptEditor.promptCategory')}>
            <CategoryPicker categories={categories} value={form.category} onChange={changeCategory} />
          </Card>

          {hasVersions && (
            <Card title={t('promptEditor.versionManagement')}>
              <label htmlFor="createNewVersion" className="flex items-center gap-2 text-sm text-gray-700">
                <input
                  id="createNewVersion"
                  type="checkbox"
                  checked={createNewVersion}
                  onChange={(event) => setCreateNewVersion(event.target.checked)}
                  className="h-4 w-4 rounded border-gray-300 text-blue-600 focus:ring-blue-500"
                />
                {t('promptEditor.saveAsNewVersion')}
              </label>
              <p className="mt-2 text-xs text-gray-500">
                {createNewVersion ? t('promptEditor.createNewVersion') : t('promptEditor.updateCurrentVersion')}
              </p>
            </Card>
          )}

          <Card title={t('promptEditor.timeout')}>
            <label htmlFor={`${ids}-timeout`} className="mb-2 block text-sm font-medium text-gray-700">
              {t('promptEditor.callTimeout')}
            </label>
            <input
              id={`${ids}-timeout`}
              type="number"
              min={1}
              max={300}
              value={form.timeout ?? ''}
              onChange={(event) => changeTimeout(event.target.value)}
              placeholder={t('promptEditor.timeoutPlaceholder')}
              className={`${inputClass} text-ellipsis`}
            />
            <p className="mt-2 text-xs text-gray-500">{t('promptEditor.timeoutDescription')}</p>
          </Card>

          <Card title={t('promptEditor.tags')}>
            <div className="mb-3 flex gap-2">
              <input
                type="text"
                value={pendingTag}
                onChange={(event) => setPendingTag(event.target.value)}
                onKeyDown={onTagKeyDown}
                placeholder={t('promptEditor.newTagPlaceholder')}
                className={`${inputClass} min-w-0 flex-1`}
              />
              <button type="button" onClick={commitTag} className="rounded-md bg-blue-600 px-4 py-2 text-white hover:bg-blue-700">
                {t('promptEditor.add')}
              </button>
            </div>
            <div className="flex flex-wrap gap-2">
              {tags.map((tag, index) => (
                <span key={`${index}-${tag}`} className="inline-flex items-center gap-1 rounded-full bg-blue-100 px-3 py-1 text-sm text-blue-800">
                  {tag}
                  <button
                    type="button"
                    onClick={() => setForm((current) => ({ ...current, tags: removeTag(current.tags ?? [], tag) }))}
                    className="text-blue-600 hover:text-blue-900"
                  >
                    ×
                  </button>
                </span>
              ))}
            </div>
          </Card>

          <Card title={t('promptEditor.variables')}>
            {Object.keys(variables).length > 0 && (
              <div className="max-h-96 space-y-3 overflow-y-auto">
                {Object.entries(variables).map(([name, value]) => {
                  const multiline = isMultilineVariable(name, content);
                  const valueId = `${ids}-variable-${name}`;
                  const setValue = (text: string) =>
                    setForm((current) => ({ ...current, variables: withValue(current.variables ?? {}, name, text) }));
                  return (
                    <div key={name} data-variable={name} className="rounded-lg border border-gray-200 p-3">
                      <div className="mb-2 flex items-center gap-2">
                        <span className="font-medium text-gray-900">{name}</span>
                        {multiline && (
                          <span className="rounded bg-purple-100 px-2 py-0.5 text-xs text-purple-800">
                            {t('promptPreview.multilineText')}
                          </span>
                        )}
                        <button
                          type="button"
                          onClick={() => setForm((current) => ({ ...current, variables: withoutVariable(current.variables ?? {}, name) }))}
                          className="ml-auto text-sm text-red-600 hover:text-red-800"
                        >
                          {t('promptEditor.delete')}
                        </button>
                      </div>
                      <label htmlFor={valueId} className="mb-1 block text-xs text-gray-600">
                        {t('promptPreview.variableValue', {
                          isMultiline: multiline ? t('promptPreview.multilineText') : t('promptPreview.singleLineText'),
                        })}
                      </label>
                      {multiline ? (
                        <textarea
                          id={valueId}
                          rows={4}
                          value={String(value ?? '')}
                          onChange={(event) => setValue(event.target.value)}
                          placeholder={t('promptEditor.multilinePlaceholder')}
                          className={`${inputClass} text-sm`}
                        />
                      ) : (
                        <input
                          id={valueId}
                          type="text"
                          value={String(value ?? '')}
                          onChange={(event) => setValue(event.target.value)}
                          placeholder={t('promptEditor.variableValuePlaceholder')}
                          className={`${inputClass} text-sm`}
                        />
                      )}
                    </div>
                  );
                })}
              </div>
            )}
          </Card>
        </div>

        <div className="flex justify-end gap-3 border-t border-gray-200 pt-6 lg:col-span-3">
          <button type="button" onClick={handleCancel} className="rounded-md bg-gray-600 px-4 py-2 text-white hover:bg-gray-700">
            {t('common.cancel')}
          </button>
          {/* The focus stays in the box typed into, where keys still on their way must land. */}
          <button
            type="button"
            onClick={handleSave}
            onMouseDown={(event) => event.preventDefault()}
            className="rounded-md bg-blue-600 px-4 py-2 text-white hover:bg-blue-700"
          >
            {t('common.save')}
          </button>
        </div>
      </div>
    </div>
  );
}
