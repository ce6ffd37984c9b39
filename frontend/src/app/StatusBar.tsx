import { Settings, User } from 'lucide-react';
import { useState } from 'react';
import { flushSync } from 'react-dom';
import type { ServerStatus } from '../api/serverApi';
import { useI18n } from '../i18n';

interface StatusBarProps {
  serverStatus: ServerStatus;
  onSettingsClick: () => void;
}

export function StatusBar({ serverStatus, onSettingsClick }: StatusBarProps) {
  const { t } = useI18n();
  const [isUserMenuOpen, setIsUserMenuOpen] = useState(false);
  // The menu is gone from the page before the message box blocks it.
  const comingSoon = (key: string) => {
    flushSync(() => setIsUserMenuOpen(false));
    alert(t(key));
  };
  return (
    <footer className="flex h-8 shrink-0 items-center justify-between border-t border-gray-200 bg-gray-100 px-4 text-xs text-gray-600">
      <div className="flex items-center gap-3">
        <button
          type="button"
          onClick={onSettingsClick}
          title={t('common.settings')}
          className="rounded p-1 text-gray-600 hover:bg-gray-200 hover:text-gray-800"
        >
          <Settings className="h-4 w-4" aria-hidden="true" />
        </button>
        <div className="relative">
          <button
            type="button"
            onClick={() => setIsUserMenuOpen((open) => !open)}
            title={t('common.userMenu')}
            aria-expanded={isUserMenuOpen}
            className="flex h-6 w-6 items-center justify-center rounded-full bg-gray-300 text-gray-600 hover:bg-gray-400"
          >
            <User className="h-3.5 w-3.5" aria-hidden="true" />
          </button>
          {isUserMenuOpen && (
            <>
              {/* Closes the menu on a click anywhere outside it; the click reaches nothing else. */}
              <div className="fixed inset-0 z-40" data-testid="user-menu-backdrop" onClick={() => setIsUserMenuOpen(false)} />
              <div role="menu" className="absolute bottom-full left-0 z-50 mb-2 w-48 rounded-lg border border-gray-200 bg-white py-1 shadow-lg">
                <div className="border-b border-gray-100 px-4 py-2 text-xs text-gray-500">
                  <div className="font-medium">{t('statusBar.notLoggedIn')}</div>
                  <div>{t('statusBar.guestUser')}</div>
                </div>
                <button
                  type="button"
                  role="menuitem"
                  onClick={() => comingSoon('statusBar.loginFeatureComingSoon')}
                  className="block w-full px-4 py-2 text-left text-sm text-gray-700 hover:bg-gray-100"
                >
                  {t('statusBar.login')}
                </button>
                <button
                  type="button"
                  role="menuitem"
                  onClick={() => comingSoon('statusBar.registerFeatureComingSoon')}
                  className="block w-full px-4 py-2 text-left text-sm text-gray-700 hover:bg-gray-100"
                >
                  {t('statusBar.register')}
                </button>
              </div>
            </>
          )}
        </div>
      </div>
      <div className="flex items-center gap-6">
        <div className="flex items-center gap-2" data-testid="server-state">
          <span
            aria-hidden="true"
            className={`inline-block h-2 w-2 rounded-full ${serverStatus.isRunning ? 'bg-green-400' : 'bg-gray-400'}`}
          />
          {serverStatus.isRunning ? (
            <span className="text-green-600">
              {t('statusBar.serverRunning')}
              <span className="text-xs text-gray-500">: {serverStatus.port}</span>
            </span>
          ) : (
            <span className="text-gray-600">{t('statusBar.serverStopped')}</span>
          )}
        </div>
        <span>Quillark v1.0.7</span>
      </div>
    </footer>
  );
}
