import { Beaker } from 'lucide-react';
import type { Category, ModelBackend } from '../../api/types';
import { CategoryDot } from '../../components/CategoryDot';
import { useI18n } from '../../i18n';
import { findCategory, getCategoryName } from '../../utils/categoryUtils';

export interface ModelBackendListProps {
  /** Shown in the order given. */
  backends: readonly ModelBackend[];
  onBackendSelect: (backend: ModelBackend) => void;
  categories?: readonly Category[];
}

const isSet = (value: number | null | undefined): value is number => value !== null && value !== undefined;

export function ModelBackendList({ backends, onBackendSelect, categories = [] }: ModelBackendListProps) {
  // Taking t here also re-renders the cards' category names when the language changes.
  const { t } = useI18n();

  if (backends.length === 0) {
    return (
      <div className="flex h-full items-center justify-center bg-gray-50">
        <div className="max-w-md text-center">
          <div className="mx-auto mb-4 flex h-24 w-24 items-center justify-center rounded-full bg-gray-100">
            <Beaker aria-hidden="true" className="h-12 w-12 text-gray-400" />
          </div>
          <h3 className="mb-2 text-lg font-medium text-gray-900">{t('modelBackendList.noModelBackends')}</h3>
          <p className="text-gray-500">{t('modelBackendList.startConfigureFirstBackend')}</p>
        </div>
      </div>
    );
  }

  return (
    <div className="h-full overflow-y-auto bg-gray-50 p-6">
      <h2 className="text-lg font-semibold text-gray-900">{t('modelBackendList.backendList')}</h2>
      <p className="mb-4 text-sm text-gray-500">{t('modelBackendList.selectBackendToEdit')}</p>
      <div className="grid grid-cols-1 gap-4 md:grid-cols-2 lg:grid-cols-3">
        {backends.map((backend, index) => (
          <BackendCard
            key={backend.id ?? `index-${index}`}
            backend={backend}
            category={findCategory(categories, backend.category)}
            onSelect={() => onBackendSelect(backend)}
            t={t}
          />
        ))}
      </div>
    </div>
  );
}

interface BackendCardProps {
  backend: ModelBackend;
  category: Category | undefined;
  onSelect: () => void;
  t: (key: string) => string;
}

// The API key is deliberately absent: a card is on screen for anyone looking.
function BackendCard({ backend, category, onSelect, t }: BackendCardProps) {
  return (
    <div
      role="button"
      tabIndex={0}
      onClick={onSelect}
      onKeyDown={(event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          onSelect();
        }
      }}
      className="cursor-pointer rounded-lg border border-gray-200 bg-white p-4 transition hover:border-blue-300 hover:shadow-md"
    >
      {/* The pills move below a name too long to share the line, so neither is cut to nothing. */}
      <div className="mb-3 flex flex-wrap items-center justify-between gap-x-2 gap-y-1">
        <h3 className="min-w-0 max-w-full truncate font-semibold text-gray-900">{backend.name}</h3>
        <div className="ml-auto flex min-w-0 max-w-full items-center gap-2">
          {backend.is_active ? (
            <span className="shrink-0 rounded-full bg-green-100 px-2 py-0.5 text-xs text-green-800">
              {t('modelBackendList.enabled')}
            </span>
          ) : (
            <span className="shrink-0 rounded-full bg-gray-100 px-2 py-0.5 text-xs text-gray-800">
              {t('modelBackendList.disabled')}
            </span>
          )}
          {category && (
            <span className="flex min-w-0 items-center gap-1 text-xs text-gray-500">
              <CategoryDot color={category.color} />
              <span className="truncate">{getCategoryName(category)}</span>
            </span>
          )}
        </div>
      </div>
      <div className="space-y-1 text-sm text-gray-600">
        <div className="flex justify-between gap-2">
          <span>{t('modelBackendList.provider')}</span>
          <span className="font-medium">{backend.provider}</span>
        </div>
        <div className="flex justify-between gap-2">
          <span>{t('modelBackendList.model')}</span>
          <span className="font-medium">{backend.model}</span>
        </div>
      </div>
      <div className="mt-2 space-y-0.5 break-all text-xs text-gray-400">
        <div>{`${t('modelBackendList.baseUrl')} ${backend.base_url}`}</div>
        {isSet(backend.max_tokens) && backend.max_tokens !== 0 && (
          <div>{`${t('modelBackendList.maxTokens')} ${backend.max_tokens}`}</div>
        )}
        {/* 0 is a temperature like any other, so only a missing one is left out. */}
        {isSet(backend.temperature) && <div>{`${t('modelBackendList.temperature')} ${backend.temperature}`}</div>}
      </div>
    </div>
  );
}
