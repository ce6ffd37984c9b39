import { FileText, Plus } from 'lucide-react';
import { useI18n } from '../../i18n';

// What the library shows when the parent's list is empty: nothing stored, or a search that
// found nothing.
export function EmptyPromptsState({ onCreateNew }: { onCreateNew: () => void }) {
  const { t } = useI18n();
  return (
    <div className="flex flex-1 items-center justify-center overflow-y-auto bg-gray-50 p-6">
      <div className="max-w-md text-center">
        <FileText className="mx-auto mb-4 h-16 w-16 text-gray-400" aria-hidden="true" />
        <h3 className="mb-2 text-lg font-semibold text-gray-900">{t('emptyStates.noPrompts.title')}</h3>
        <p className="mb-6 text-gray-600">{t('emptyStates.noPrompts.description')}</p>
        <button
          type="button"
          onClick={onCreateNew}
          className="inline-flex items-center gap-2 rounded-lg bg-blue-600 px-4 py-2 text-white hover:bg-blue-700"
        >
          <Plus className="h-4 w-4" aria-hidden="true" />
          {t('emptyStates.noPrompts.action')}
        </button>
      </div>
    </div>
  );
}
