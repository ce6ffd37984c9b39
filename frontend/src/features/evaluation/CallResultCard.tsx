import { ChevronDown, ChevronUp, Clock } from 'lucide-react';
import type { ModelCallResult } from '../../api/types';
import { useI18n } from '../../i18n';
import { formatSeconds } from './scoreText';

interface CallResultCardProps {
  result: ModelCallResult;
  expanded: boolean;
  onToggle: () => void;
}

// One backend's answer of the last run: green when it answered, red with its error otherwise.
export function CallResultCard({ result, expanded, onToggle }: CallResultCardProps) {
  const { t } = useI18n();
  const total = result.tokenUsage?.total_tokens;
  const look = result.success ? 'border-green-200 bg-green-50' : 'border-red-200 bg-red-50';
  return (
    <div data-testid="call-result" className={`rounded-lg border p-4 ${look}`}>
      {/* In a narrow card the duration and tokens move below the name rather than squeeze it. */}
      <div className="flex flex-wrap items-start justify-between gap-x-3 gap-y-1">
        <div className="min-w-0 flex-1 basis-40">
          <div className="truncate font-medium text-gray-900">{result.backendName}</div>
          <div className="truncate text-xs text-gray-500">
            {result.provider} • {result.model}
          </div>
        </div>
        <div className="flex shrink-0 items-center gap-3 text-xs whitespace-nowrap text-gray-600">
          <div className="flex items-center gap-1">
            <Clock size={12} aria-hidden="true" />
            {t('promptDebug.duration', { duration: formatSeconds(result.duration) })}
          </div>
          {total !== undefined && total !== null && <div>{t('promptDebug.tokens', { total })}</div>}
        </div>
      </div>
      {result.success ? (
        <div className="mt-3">
          <button
            type="button"
            onClick={onToggle}
            aria-expanded={expanded}
            className="flex cursor-pointer items-center gap-1 text-sm whitespace-nowrap text-green-700 hover:text-green-900"
          >
            {expanded ? <ChevronUp size={14} aria-hidden="true" /> : <ChevronDown size={14} aria-hidden="true" />}
            {expanded ? t('promptDebug.collapseResult') : t('promptDebug.expandResult')}
          </button>
          {expanded && (
            <pre className="mt-2 max-h-64 overflow-y-auto rounded border border-green-100 bg-white p-3 font-mono text-sm whitespace-pre-wrap break-words text-gray-800">
              {result.content}
            </pre>
          )}
        </div>
      ) : (
        <div className="mt-3 text-sm break-words whitespace-pre-wrap text-red-700">
          {t('promptDebug.error', { error: result.error ?? '' })}
        </div>
      )}
    </div>
  );
}
