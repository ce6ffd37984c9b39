import { Brain, Server, SlidersHorizontal, X } from 'lucide-react';
import { useCallback, useEffect, useEffectEvent, useState, type ReactNode } from 'react';
import { DEFAULT_SERVER_PORT, initialServerStatus, serverApi, type ServerStatus } from '../../api/serverApi';
import { settingsApi } from '../../api/services';
import { CopyButton } from '../../components/CopyButton';
import { useI18n } from '../../i18n';
import { wholeNumberOrNull } from '../../utils/numberEntry';
import { EvaluatorConfigPanel } from './EvaluatorConfigPanel';
import { rejectionText } from './rejectionText';

type SettingsTab = 'evaluation' | 'localServer' | 'general';

export interface SettingsPanelProps {
  isOpen: boolean;
  onClose: () => void;
  /**
   * Owned by the shell: true exactly once per page life. The drawer is created anew after every
   * view load, and only the first of its auto-start checks may reach the native side, so a server
   * the user stopped stays stopped until the next launch.
   */
  claimAutoStartCheck: () => boolean;
  /** Called once the auto-start check has been made: the server may be running now, and the
   *  shell's status bar should not wait for its next poll to say so. */
  onAutoStartChecked: () => void;
}

const AUTO_START_CHECK_DELAY_MS = 2000;
const APP_VERSION = '1.0.7';
const APP_BUILD = 'Development';
const APP_FRAMEWORK = 'WebKitGTK + React';

const tabs: readonly { id: SettingsTab; labelKey: string; icon: ReactNode }[] = [
  { id: 'evaluation', labelKey: 'settings.evaluationConfig', icon: <Brain aria-hidden="true" className="h-4 w-4 shrink-0" /> },
  { id: 'localServer', labelKey: 'settings.localServer', icon: <Server aria-hidden="true" className="h-4 w-4 shrink-0" /> },
  { id: 'general', labelKey: 'settings.generalSettings', icon: <SlidersHorizontal aria-hidden="true" className="h-4 w-4 shrink-0" /> },
];

const routes: readonly [string, string][] = [
  ['GET /prompts/search?q=keyword', 'settings.apiSearchDesc'],
  ['GET /prompts/{id}', 'settings.apiGetDesc'],
  ['GET /categories', 'settings.apiCategoriesDesc'],
  ['GET /tags', 'settings.apiTagsDesc'],
  ['GET /prompts/category/{category_id}', 'settings.apiPromptsByCategoryDesc'],
  ['GET /prompts/tag/{tag}', 'settings.apiPromptsByTagDesc'],
];

const languageOptions: readonly [string, string][] = [
  ['en', 'common.english'],
  ['zh', 'common.chinese'],
  ['ja', 'common.japanese'],
  ['de', 'common.german'],
  ['es', 'common.spanish'],
];

interface StoredServerSettings {
  port: number | null;
  autoStart: boolean;
  enabled: boolean;
}

/** The three server settings as the drawer shows them; null (and a console line) on failure. */
async function fetchServerSettings(): Promise<StoredServerSettings | null> {
  try {
    const stored = new Map((await settingsApi.getSettings()).map((row) => [row.key, row.value]));
    const text = (key: string, fallback: string) => stored.get(key) || fallback;
    return {
      port: wholeNumberOrNull(text('local_server_port', String(DEFAULT_SERVER_PORT))),
      autoStart: text('local_server_auto_start', 'false') === 'true',
      enabled: text('local_server_enabled', 'false') === 'true',
    };
  } catch (error) {
    console.error('加载服务器设置失败:', error);
    return null;
  }
}

async function fetchStatus(): Promise<ServerStatus | null> {
  try {
    return await serverApi.getStatus();
  } catch (error) {
    console.error('获取服务器状态失败:', error);
    return null;
  }
}

const isUsablePort = (port: number | null): port is number => port !== null && port >= 1024 && port <= 65535;

export function SettingsPanel({ isOpen, onClose, claimAutoStartCheck, onAutoStartChecked }: SettingsPanelProps) {
  const { t, language, changeLanguage } = useI18n();
  const [activeTab, setActiveTab] = useState<SettingsTab>('evaluation');
  const [port, setPort] = useState<number | null>(DEFAULT_SERVER_PORT);
  const [autoStart, setAutoStart] = useState(false);
  const [enabled, setEnabled] = useState(false);
  const [serverStatus, setServerStatus] = useState<ServerStatus>(initialServerStatus);
  const [isBusy, setIsBusy] = useState(false);

  const readServerSettings = useCallback(
    () =>
      fetchServerSettings().then((stored) => {
        if (!stored) return;
        setPort(stored.port);
        setAutoStart(stored.autoStart);
        setEnabled(stored.enabled);
      }),
    [],
  );

  const readStatus = useCallback(
    () =>
      fetchStatus().then((status) => {
        if (status) setServerStatus(status);
      }),
    [],
  );

  const checkAutoStart = useEffectEvent(async () => {
    if (!claimAutoStartCheck()) return;
    console.log('检查自动启动服务器设置...');
    try {
      await serverApi.checkAutoStart();
      onAutoStartChecked();
      await readStatus();
    } catch (error) {
      console.error('检查自动启动设置失败:', error);
    }
  });

  useEffect(() => {
    const mount = async () => {
      await readServerSettings();
      await readStatus();
      // Deliberately not cancelled on unmount: the shell's claim decides whether a check goes
      // out, and a drawer removed by a quick view switch must not swallow the page's one check.
      window.setTimeout(() => void checkAutoStart(), AUTO_START_CHECK_DELAY_MS);
    };
    void mount();
  }, [readServerSettings, readStatus]);

  useEffect(() => {
    if (!isOpen) return;
    void readServerSettings();
    void readStatus();
  }, [isOpen, readServerSettings, readStatus]);

  const start = async () => {
    if (!isUsablePort(port)) return;
    setIsBusy(true);
    try {
      try {
        await serverApi.start(port);
      } catch (error) {
        console.error('启动服务器失败:', error);
        window.alert(`启动服务器失败: ${rejectionText(error)}`);
        return;
      }
      await readStatus();
      // The server is up by now; a failed write of the settings must not read as a failed start.
      try {
        await serverApi.updateSettings({ port, autoStart, enabled: true });
        setEnabled(true);
      } catch (error) {
        console.error('保存服务器设置失败:', error);
        window.alert(`保存设置失败: ${rejectionText(error)}`);
      }
    } finally {
      setIsBusy(false);
    }
  };

  const stop = async () => {
    setIsBusy(true);
    try {
      await serverApi.stop();
      await readStatus();
    } catch (error) {
      console.error('停止服务器失败:', error);
      window.alert(`停止服务器失败: ${rejectionText(error)}`);
    } finally {
      setIsBusy(false);
    }
  };

  const changeAutoStart = async (value: boolean) => {
    console.log('Checkbox changed from', autoStart, 'to', value);
    setAutoStart(value);
    try {
      await serverApi.updateSettings({ port, autoStart: value, enabled });
      console.log('自动启动设置已保存:', value);
    } catch (error) {
      console.error('保存自动启动设置失败:', error);
      setAutoStart(!value);
      window.alert(`保存设置失败: ${rejectionText(error)}`);
    }
  };

  const chooseLanguage = async (code: string) => {
    if (code === language) return;
    try {
      await changeLanguage(code);
      console.log('Language changed successfully to:', code);
    } catch (error) {
      console.error('Failed to change language:', error);
      window.alert(t('messages.languageChangeFailed'));
    }
  };

  if (!isOpen) return null;

  const serverUrl = `http://127.0.0.1:${port ?? ''}`;
  const box = 'rounded-lg border border-gray-200 p-4';
  const boxHeading = 'mb-3 font-medium text-gray-900';

  return (
    <div className="fixed inset-0 z-50">
      <div data-testid="settings-backdrop" className="absolute inset-0 bg-black/50" onClick={onClose} />
      <aside
        role="dialog"
        aria-modal="true"
        aria-label={t('settings.title')}
        className="absolute top-0 right-0 flex h-full w-[30rem] flex-col bg-white shadow-xl"
      >
        <header className="flex items-center justify-between border-b border-gray-200 bg-gray-50 px-6 py-4">
          <h2 className="text-lg font-semibold text-gray-900">{t('settings.title')}</h2>
          <button
            type="button"
            aria-label={t('common.close')}
            onClick={onClose}
            className="rounded p-1 text-gray-500 hover:bg-gray-200"
          >
            <X className="h-5 w-5" />
          </button>
        </header>

        <nav aria-label="Tabs" className="flex border-b border-gray-200 px-6">
          {tabs.map((tab) => (
            <button
              key={tab.id}
              type="button"
              aria-current={activeTab === tab.id ? 'page' : undefined}
              onClick={() => setActiveTab(tab.id)}
              className={`flex flex-1 flex-col items-center gap-1 border-b-2 px-2 py-2 text-center text-sm font-medium ${
                activeTab === tab.id
                  ? 'border-blue-500 text-blue-600'
                  : 'border-transparent text-gray-500 hover:text-gray-700'
              }`}
            >
              {tab.icon}
              {t(tab.labelKey)}
            </button>
          ))}
        </nav>

        <div className="min-h-0 flex-1 overflow-y-auto p-6">
          {activeTab === 'evaluation' && (
            <section className="space-y-4">
              <h3 className="text-lg font-medium text-gray-900">{t('settings.evaluationConfig')}</h3>
              <p className="text-sm text-gray-600">{t('settings.evaluationConfigDescription')}</p>
              <EvaluatorConfigPanel />
            </section>
          )}

          {activeTab === 'localServer' && (
            <section className="space-y-4">
              <h3 className="text-lg font-medium text-gray-900">{t('settings.localServer')}</h3>
              <p className="text-sm text-gray-600">{t('settings.localServerDescription')}</p>

              <div className={box}>
                <h4 className={boxHeading}>{t('settings.serverStatus')}</h4>
                <div className="flex items-center gap-2 text-sm">
                  <span
                    data-testid="server-status-dot"
                    className={`inline-block h-3 w-3 rounded-full ${serverStatus.isRunning ? 'bg-green-500' : 'bg-gray-400'}`}
                  />
                  <span>{serverStatus.isRunning ? t('settings.serverRunning') : t('settings.serverStopped')}</span>
                </div>
                <p className="mt-1 text-sm text-gray-600">{`${t('settings.currentPort')}: ${serverStatus.port}`}</p>
              </div>

              <div className={box}>
                <h4 className={boxHeading}>{t('settings.serverPort')}</h4>
                <div className="flex items-center gap-2">
                  <label htmlFor="server-port" className="text-sm text-gray-700">{`${t('settings.portNumber')}:`}</label>
                  <input
                    id="server-port"
                    type="number"
                    min={1024}
                    max={65535}
                    placeholder="30017"
                    value={port ?? ''}
                    onChange={(event) => setPort(wholeNumberOrNull(event.target.value))}
                    disabled={serverStatus.isRunning}
                    className="w-32 rounded-lg border border-gray-300 px-3 py-1 text-sm disabled:bg-gray-100"
                  />
                </div>
                <p className="mt-2 text-xs text-gray-500">{t('settings.portNote')}</p>
              </div>

              <div className={box}>
                <h4 className={boxHeading}>{t('settings.autoStart')}</h4>
                <div className="flex items-center gap-2">
                  <input
                    id="auto-start"
                    type="checkbox"
                    checked={autoStart}
                    onChange={(event) => void changeAutoStart(event.target.checked)}
                    className="h-4 w-4"
                  />
                  <label htmlFor="auto-start" className="text-sm text-gray-700">
                    {t('settings.autoStartOnBoot')}
                  </label>
                </div>
                <p className="mt-2 text-xs text-gray-500">{t('settings.autoStartNote')}</p>
              </div>

              <div className="rounded-lg border border-blue-200 bg-blue-50 p-4">
                <h4 className={boxHeading}>{t('settings.serverControl')}</h4>
                <div className="flex flex-wrap items-center gap-3">
                  {serverStatus.isRunning ? (
                    <button
                      type="button"
                      onClick={() => void stop()}
                      disabled={isBusy}
                      className="rounded-lg bg-red-600 px-4 py-2 text-sm text-white hover:bg-red-700 disabled:opacity-50"
                    >
                      {isBusy ? t('settings.stopping') : t('settings.stopServer')}
                    </button>
                  ) : (
                    <button
                      type="button"
                      onClick={() => void start()}
                      disabled={isBusy || !isUsablePort(port)}
                      className="rounded-lg bg-green-600 px-4 py-2 text-sm text-white hover:bg-green-700 disabled:opacity-50"
                    >
                      {isBusy ? t('settings.starting') : t('settings.startServer')}
                    </button>
                  )}
                  <span className="text-sm text-gray-700">
                    {`${t('settings.serverUrl')}: `}
                    <span data-testid="server-url" className="font-mono">
                      {serverUrl}
                    </span>
                  </span>
                  <CopyButton
                    text={serverUrl}
                    title={t('settings.copyServerUrl')}
                    onCopy={(copied) =>
                      copied ? console.log(t('settings.serverUrlCopied')) : console.error(t('settings.copyFailed'))
                    }
                  />
                </div>
              </div>

              <div className={box}>
                <h4 className={boxHeading}>{t('settings.apiDocumentation')}</h4>
                <ul className="space-y-1 text-sm text-gray-700">
                  {routes.map(([route, descriptionKey]) => (
                    <li key={route}>
                      <strong>{route}</strong>
                      {` - ${t(descriptionKey)}`}
                    </li>
                  ))}
                </ul>
              </div>
            </section>
          )}

          {activeTab === 'general' && (
            <section className="space-y-4">
              <h3 className="text-lg font-medium text-gray-900">{t('settings.generalSettings')}</h3>
              <p className="text-sm text-gray-600">{t('settings.generalSettingsDescription')}</p>

              <div className={box}>
                <h4 className={boxHeading}>{t('settings.appInfo')}</h4>
                <dl className="space-y-1 text-sm">
                  {(
                    [
                      ['settings.version', APP_VERSION],
                      ['settings.build', APP_BUILD],
                      ['settings.framework', APP_FRAMEWORK],
                    ] as const
                  ).map(([labelKey, value]) => (
                    <div key={labelKey} className="flex justify-between">
                      <dt className="text-gray-600">{`${t(labelKey)}:`}</dt>
                      <dd className="text-gray-900">{value}</dd>
                    </div>
                  ))}
                </dl>
              </div>

              <div className={box}>
                <h4 className={boxHeading}>{t('settings.languageSettings')}</h4>
                <div className="flex items-center gap-2">
                  <label htmlFor="language-select" className="text-sm text-gray-700">
                    {`${t('settings.selectLanguage')}:`}
                  </label>
                  <select
                    id="language-select"
                    value={language}
                    onChange={(event) => void chooseLanguage(event.target.value)}
                    className="rounded-lg border border-gray-300 px-3 py-1 text-sm"
                  >
                    {languageOptions.map(([code, labelKey]) => (
                      <option key={code} value={code}>
                        {t(labelKey)}
                      </option>
                    ))}
                  </select>
                </div>
                <p className="mt-2 text-xs text-gray-500">{t('settings.languageRestartNote')}</p>
              </div>

              <div className="rounded-lg border border-blue-200 bg-blue-50 p-4">
                <h4 className={boxHeading}>{t('settings.aboutQuillark')}</h4>
                <p className="text-sm text-gray-700">{t('settings.aboutQuillarkDescription')}</p>
              </div>
            </section>
          )}
        </div>

        <footer className="flex justify-end border-t border-gray-200 px-6 py-4">
          <button
            type="button"
            onClick={onClose}
            className="rounded-lg bg-gray-100 px-4 py-2 text-sm text-gray-700 hover:bg-gray-200"
          >
            {t('common.close')}
          </button>
        </footer>
      </aside>
    </div>
  );
}
