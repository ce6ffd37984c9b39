import { ChevronLeft, ChevronRight, X } from 'lucide-react';
import type { ModelBackend } from '../../api/types';
import { useI18n } from '../../i18n';

interface BackendSidePanelProps {
  open: boolean;
  onToggleOpen: () => void;
  backends: readonly ModelBackend[];
  selectedIds: ReadonlySet<number>;
  allSelected: boolean;
  onToggleBackend: (id: number) => void;
  onToggleAll: () => void;
  /** The category id named by the empty state, when the prompt has one. */
  category: number | null | undefined;
  onClose: () => void;
  onExecute: () => void;
  executeDisabled: boolean;
  isExecuting: boolean;
}

// The backend choice at the window's right edge, with the round button that opens and closes it.
export function BackendSidePanel({
  open,
  onToggleOpen,
  backends,
  selectedIds,
  allSelected,
  onToggleBackend,
  onToggleAll,
  category,
  onClose,
  onExecute,
  executeDisabled,
  isExecuting,
}: BackendSidePanelProps) {
  const { t } = useI18n();
  const toggleTitle = open ? t('promptDebug.hideModelSelection') : t('promptDebug.showModelSelection');
  return (
    <>
      <aside
        data-testid="backend-side-panel"
        className={`fixed top-1/2 right-0 z-30 flex max-h-[85vh] -translate-y-1/2 flex-col overflow-hidden rounded-l-xl border-gray-200 bg-white shadow-xl transition-all duration-300 ${
          open ? 'w-96 border-l' : 'w-0'
        }`}
      >
        {open && (
          <div className="flex min-h-0 w-96 flex-1 flex-col">
            <div className="flex items-center justify-between border-b border-gray-200 px-4 py-3">
              <h3 className="font-semibold text-gray-900">{t('promptDebug.selectModelBackend')}</h3>
              <button
                type="button"
                onClick={() => onClose()}
                aria-label={t('common.close')}
                className="cursor-pointer rounded p-1 text-gray-500 hover:bg-gray-100 hover:text-gray-800"
              >
                <X size={18} />
              </button>
            </div>

            <div className="min-h-0 flex-1 overflow-y-auto px-4 py-3">
              {backends.length > 0 ? (
                <>
                  <label htmlFor="selectAll" className="mb-3 flex cursor-pointer items-center gap-2 text-sm font-medium text-gray-700">
                    <input id="selectAll" type="checkbox" checked={allSelected} onChange={onToggleAll} />
                    {allSelected ? t('promptDebug.deselectAll') : t('promptDebug.selectAll')}
                  </label>
                  <ul className="space-y-2">
                    {backends.map((backend, index) => {
                      const id = backend.id;
                      const domId = `backend-${id}`;
                      return (
                        <li key={id ?? `no-id-${index}`}>
                          <label
                            htmlFor={domId}
                            className="flex cursor-pointer items-start gap-2 rounded-lg border border-gray-200 p-3 hover:bg-gray-50"
                          >
                            <input
                              id={domId}
                              type="checkbox"
                              className="mt-1"
                              checked={id !== null && id !== undefined && selectedIds.has(id)}
                              disabled={id === null || id === undefined}
                              onChange={() => id !== null && id !== undefined && onToggleBackend(id)}
                            />
                            <span className="min-w-0">
                              <span className="block truncate text-sm font-medium text-gray-900">{backend.name}</span>
                              <span className="block truncate text-xs text-gray-500">
                                {backend.provider} • {backend.model}
                              </span>
                            </span>
                          </label>
                        </li>
                      );
                    })}
                  </ul>
                </>
              ) : (
                <p data-testid="no-backends" className="py-8 text-center text-sm text-gray-500">
                  {category
                    ? t('promptDebug.noMatchingEnabledBackends', { category })
                    : t('promptDebug.noEnabledBackends')}
                </p>
              )}
            </div>

            <div className="flex gap-2 border-t border-gray-200 px-4 py-3">
              <button
                type="button"
                onClick={() => onClose()}
                className="flex-1 cursor-pointer rounded-lg bg-gray-100 px-4 py-2 text-sm text-gray-700 hover:bg-gray-200"
              >
                {t('promptDebug.back')}
              </button>
              <button
                type="button"
                onClick={() => onExecute()}
                disabled={executeDisabled}
                className="flex-1 cursor-pointer rounded-lg bg-blue-600 px-4 py-2 text-sm text-white hover:bg-blue-700 disabled:cursor-not-allowed disabled:opacity-50"
              >
                {isExecuting ? t('promptDebug.executing') : t('promptDebug.execute', { count: selectedIds.size })}
              </button>
            </div>
          </div>
        )}
      </aside>

      <button
        type="button"
        title={toggleTitle}
        aria-label={toggleTitle}
        onClick={onToggleOpen}
        className={`fixed top-1/2 z-40 flex h-10 w-10 -translate-y-1/2 cursor-pointer items-center justify-center rounded-full border border-gray-200 bg-white text-gray-600 shadow-md transition-all duration-300 hover:bg-gray-50 ${
          open ? 'right-[23rem]' : '-right-3'
        }`}
      >
        {open ? <ChevronRight size={18} /> : <ChevronLeft size={18} />}
      </button>
    </>
  );
}
