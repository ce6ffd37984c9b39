import { ChevronDown, ChevronUp } from 'lucide-react';
import { useEffect, useEffectEvent, useState } from 'react';
import { settingsApi } from '../../api/services';
import { useI18n } from '../../i18n';
import {
  DEFAULT_EVALUATOR_TIMEOUT,
  defaultEvaluatorSettings,
  readEvaluatorSettings,
  type EvaluatorSettings,
} from '../../utils/evaluatorSettings';
import { wholeNumberOrNull } from '../../utils/numberEntry';
import { rejectionText } from './rejectionText';

/** The card's copy of the settings: a time-out box that holds no number is held as null. */
type EvaluatorForm = Omit<EvaluatorSettings, 'evaluator_timeout'> & { evaluator_timeout: number | null };

// What a save writes for the time-out: a box left empty, holding no number or a value that can
// never be a wait (0 or below) stores the default rather than a text no reader understands.
function timeoutText(timeout: number | null): string {
  return String(timeout !== null && timeout > 0 ? timeout : DEFAULT_EVALUATOR_TIMEOUT);
}

export function EvaluatorConfigPanel() {
  const { t } = useI18n();
  const [isExpanded, setIsExpanded] = useState(false);
  const [evaluatorSettings, setEvaluatorSettings] = useState<EvaluatorForm>(defaultEvaluatorSettings);
  const [isLoadingSettings, setIsLoadingSettings] = useState(true);
  const [isSaving, setIsSaving] = useState(false);
  // After a failed read the form holds defaults, and saving them would overwrite the stored key.
  const [loadFailed, setLoadFailed] = useState(false);

  const reportLoadFailure = useEffectEvent((error: unknown) => {
    console.error(t('settings.evaluatorSettingsLoadFailed'), error);
  });

  // Read once per showing of the card.
  useEffect(() => {
    let active = true;
    settingsApi
      .getSettings()
      .then((rows) => {
        if (active) setEvaluatorSettings(readEvaluatorSettings(rows));
      })
      .catch((error: unknown) => {
        reportLoadFailure(error);
        if (active) setLoadFailed(true);
      })
      .finally(() => {
        if (active) setIsLoadingSettings(false);
      });
    return () => {
      active = false;
    };
  }, []);

  const change = (patch: Partial<EvaluatorForm>) => setEvaluatorSettings((current) => ({ ...current, ...patch }));

  const save = async () => {
    setIsSaving(true);
    try {
      await settingsApi.batchUpdateSettings({
        evaluator_model: evaluatorSettings.evaluator_model,
        evaluator_base_url: evaluatorSettings.evaluator_base_url,
        evaluator_api_key: evaluatorSettings.evaluator_api_key,
        evaluator_timeout: timeoutText(evaluatorSettings.evaluator_timeout),
      });
      console.log(t('settings.evaluatorSettingsSaveSuccess'));
    } catch (error) {
      console.error(t('settings.evaluatorSettingsSaveFailed'), error);
      window.alert(`保存设置失败: ${rejectionText(error)}`);
    } finally {
      setIsSaving(false);
    }
  };

  const testConnection = () => {
    window.alert(
      evaluatorSettings.evaluator_api_key === ''
        ? t('settings.pleaseFillApiKeyFirst')
        : t('settings.connectionTestToBeImplemented'),
    );
  };

  if (isLoadingSettings) {
    return (
      <div data-testid="evaluator-skeleton" className="animate-pulse rounded-lg border border-gray-200 bg-white p-4">
        <div className="mb-2 h-4 w-1/4 rounded bg-gray-200" />
        <div className="h-4 w-1/2 rounded bg-gray-200" />
      </div>
    );
  }

  const boxClass = 'rounded-lg border border-gray-300 px-3 py-2 text-sm focus:outline-none focus:ring-2 focus:ring-blue-500';
  const inputClass = `w-full ${boxClass}`;
  const hasKey = evaluatorSettings.evaluator_api_key !== '';
  const { evaluator_timeout: timeout } = evaluatorSettings;

  return (
    <div className="rounded-lg border border-gray-200 bg-white">
      <div className="flex items-start justify-between gap-2 p-4">
        <div>
          <h4 className="font-medium text-gray-900">{t('settings.evaluatorModelConfig')}</h4>
          <p className="text-sm text-gray-500">{t('settings.evaluatorModelConfigDescription')}</p>
        </div>
        <button
          type="button"
          aria-expanded={isExpanded}
          aria-label={t('settings.evaluatorModelConfig')}
          onClick={() => setIsExpanded((open) => !open)}
          className="rounded p-1 text-gray-500 hover:bg-gray-100"
        >
          {isExpanded ? <ChevronUp className="h-5 w-5" /> : <ChevronDown className="h-5 w-5" />}
        </button>
      </div>

      {isExpanded ? (
        <div className="space-y-4 border-t border-gray-200 p-4">
          <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
            <div>
              <label htmlFor="evaluator-model" className="mb-1 block text-sm font-medium text-gray-700">
                {t('settings.modelName')}
              </label>
              <input
                id="evaluator-model"
                type="text"
                value={evaluatorSettings.evaluator_model}
                onChange={(event) => change({ evaluator_model: event.target.value })}
                placeholder="如: gpt-3.5-turbo"
                className={inputClass}
              />
            </div>
            <div>
              <label htmlFor="evaluator-base-url" className="mb-1 block text-sm font-medium text-gray-700">
                {t('settings.apiAddress')}
              </label>
              <input
                id="evaluator-base-url"
                type="text"
                value={evaluatorSettings.evaluator_base_url}
                onChange={(event) => change({ evaluator_base_url: event.target.value })}
                placeholder={`如: ${defaultEvaluatorSettings.evaluator_base_url}`}
                className={inputClass}
              />
            </div>
          </div>
          <div>
            <label htmlFor="evaluator-api-key" className="mb-1 block text-sm font-medium text-gray-700">
              {t('settings.apiKeyLabel')}
            </label>
            <div className="flex gap-2">
              <input
                id="evaluator-api-key"
                type="password"
                autoComplete="off"
                value={evaluatorSettings.evaluator_api_key}
                onChange={(event) => change({ evaluator_api_key: event.target.value })}
                placeholder="输入API密钥"
                className={inputClass}
              />
              <button
                type="button"
                onClick={testConnection}
                className="shrink-0 rounded-lg bg-gray-100 px-3 py-2 text-sm text-gray-700 hover:bg-gray-200"
              >
                {t('settings.testConnection')}
              </button>
            </div>
          </div>
          <div>
            <label htmlFor="evaluator-timeout" className="mb-1 block text-sm font-medium text-gray-700">
              {t('settings.timeoutSeconds')}
            </label>
            <input
              id="evaluator-timeout"
              type="number"
              min={10}
              max={300}
              value={timeout === null ? '' : timeout}
              onChange={(event) => change({ evaluator_timeout: wholeNumberOrNull(event.target.value) })}
              className={`${boxClass} w-32`}
            />
          </div>
          <div className="flex justify-end gap-2 border-t border-gray-100 pt-4">
            <button
              type="button"
              onClick={() => setIsExpanded(false)}
              className="rounded-lg px-4 py-2 text-sm text-gray-700 hover:bg-gray-100"
            >
              {t('settings.collapse')}
            </button>
            <button
              type="button"
              onClick={save}
              disabled={isSaving || loadFailed}
              className="rounded-lg bg-blue-600 px-4 py-2 text-sm text-white hover:bg-blue-700 disabled:cursor-not-allowed disabled:opacity-50"
            >
              {isSaving ? t('settings.saving') : t('settings.saveSettings')}
            </button>
          </div>
        </div>
      ) : (
        <div className="flex items-center justify-between gap-2 rounded-b-lg bg-gray-50 px-4 py-3 text-sm">
          <span className="min-w-0 truncate text-gray-700">
            {`${t('settings.evaluatorModel')}: ${evaluatorSettings.evaluator_model}`}
          </span>
          <span className="flex shrink-0 items-center gap-2 text-gray-600">
            <span
              data-testid="evaluator-key-dot"
              className={`inline-block h-2 w-2 rounded-full ${hasKey ? 'bg-green-500' : 'bg-yellow-500'}`}
            />
            {hasKey ? t('settings.configured') : t('settings.apiKeyNotConfigured')}
          </span>
        </div>
      )}
    </div>
  );
}
