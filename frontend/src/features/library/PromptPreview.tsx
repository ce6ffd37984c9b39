import { Star } from 'lucide-react';
import type { Category, Prompt } from '../../api/types';
import { Card } from '../../components/Card';
import { CategoryDot } from '../../components/CategoryDot';
import { CopyButton } from '../../components/CopyButton';
import { VersionSelector } from '../../components/VersionSelector';
import { useI18n } from '../../i18n';
import { findCategory, getCategoryName } from '../../utils/categoryUtils';
import { formatDate, isMultilineVariable, renderPrompt } from '../../utils/promptUtils';
import { versionInView } from '../../utils/records';
import { diffLines, type DiffSegmentType } from './diffLines';
import { formatScore, hasScore, starCount } from './score';

interface PromptPreviewProps {
  prompt: Prompt;
  versions?: readonly Prompt[];
  currentVersion?: number | null;
  categories?: readonly Category[];
  onTagClick?: (tag: string) => void;
  onVersionChange?: (version: number) => void;
}

const segmentLook: Record<DiffSegmentType, string> = {
  normal: 'text-gray-700',
  added: 'bg-green-800 text-green-100',
  removed: 'bg-red-800 text-red-100 line-through',
  modified: 'bg-yellow-700 text-yellow-100',
};

const legend = [
  { key: 'promptPreview.added', look: 'bg-green-800 border-green-600' },
  { key: 'promptPreview.deleted', look: 'bg-red-800 border-red-600' },
  { key: 'promptPreview.modified', look: 'bg-yellow-700 border-yellow-600' },
] as const;

/** The text of the row numbered one below the version in view, when there is one with text. */
function previousText(versions: readonly Prompt[], currentVersion: number | null | undefined) {
  if (!currentVersion || currentVersion <= 1 || versions.length === 0) return undefined;
  return versions.find((row) => row.version === currentVersion - 1)?.content || undefined;
}

// The read view of one prompt version: its text compared with the version before it, the text
// with the variables filled in, and its details.
export function PromptPreview({
  prompt,
  versions = [],
  currentVersion,
  categories = [],
  onTagClick,
  onVersionChange,
}: PromptPreviewProps) {
  const { t } = useI18n();
  const shown = versionInView(prompt, versions, currentVersion);
  const previous = previousText(versions, currentVersion);
  const segments = diffLines(shown.content, previous);
  const variables = shown.variables ?? {};
  const variableNames = Object.keys(variables);
  const filledIn = renderPrompt(shown.content, variables);
  const hasCategory = shown.category !== null && shown.category !== undefined;
  const category = findCategory(categories, shown.category);

  return (
    <div className="p-6">
      <div className="grid grid-cols-1 gap-6 lg:grid-cols-3">
        <div className="space-y-6 lg:col-span-2">
          <div className="rounded-lg border border-gray-200 bg-white p-4">
            <VersionSelector
              versions={versions.length > 0 ? versions : [prompt]}
              currentVersion={currentVersion}
              onVersionChange={(version) => onVersionChange?.(version)}
            />
          </div>

          <Card title={t('promptPreview.basicInfo')}>
            <div className="text-sm font-medium text-gray-500">{t('promptPreview.name')}</div>
            <div className="mt-1 break-words text-gray-900">{shown.name}</div>
          </Card>

          <Card title={t('promptPreview.originalContent')} action={<CopyButton text={shown.content} />}>
            <div className="rounded-lg border border-gray-200 bg-gray-50 p-4">
              <pre className="whitespace-pre-wrap break-words font-mono text-sm" data-testid="prompt-diff">
                {segments.map((segment, index) => (
                  <span key={index} data-diff={segment.type} className={segmentLook[segment.type]}>
                    {segment.text}
                  </span>
                ))}
              </pre>
            </div>
            {previous !== undefined && (
              <div className="mt-3 flex items-center gap-4 text-xs text-gray-500" data-testid="diff-legend">
                {legend.map(({ key, look }) => (
                  <span key={key} className="flex items-center gap-1.5">
                    <span aria-hidden="true" className={`inline-block h-[12px] w-[12px] border ${look}`} />
                    {t(key)}
                  </span>
                ))}
              </div>
            )}
          </Card>

          {variableNames.length > 0 && (
            <Card title={t('promptPreview.previewContent')} action={<CopyButton text={filledIn} />}>
              <div className="rounded-lg border border-gray-200 bg-gray-50 p-4">
                <pre className="whitespace-pre-wrap break-words font-mono text-sm text-gray-900">{filledIn}</pre>
              </div>
            </Card>
          )}
        </div>

        <div className="space-y-6">
          {hasScore(shown.score) && (
            <Card title={t('promptPreview.evaluationScore')}>
              <div className="flex items-center gap-3">
                <div className="flex" aria-hidden="true">
                  {Array.from({ length: starCount(shown.score) }, (_, i) => (
                    <Star key={i} size={20} className="fill-yellow-400 text-yellow-400" />
                  ))}
                </div>
                <span className="text-lg font-semibold text-yellow-600">{formatScore(shown.score)}/10</span>
              </div>
            </Card>
          )}

          <Card title={t('promptPreview.promptCategory')}>
            {hasCategory &&
              (category ? (
                <div className="flex items-center gap-2 text-gray-700">
                  <CategoryDot color={category.color} className="h-[12px] w-[12px]" />
                  <span>{getCategoryName(category)}</span>
                </div>
              ) : (
                <div className="text-gray-500">{t('promptPreview.notSet')}</div>
              ))}
          </Card>

          <Card title={t('promptPreview.timeout')}>
            <div className="text-gray-700">
              {shown.timeout
                ? t('promptPreview.promptLevelTimeout', { timeout: shown.timeout })
                : t('promptPreview.modelDefault')}
            </div>
          </Card>

          {shown.tags.length > 0 && (
            <Card title={t('promptPreview.tags')}>
              <div className="flex flex-wrap gap-2">
                {shown.tags.map((tag, index) => (
                  <button
                    key={`${tag}-${index}`}
                    type="button"
                    onClick={() => onTagClick?.(tag)}
                    className="rounded-full bg-blue-100 px-3 py-1 text-sm text-blue-800 hover:bg-blue-200"
                  >
                    {tag}
                  </button>
                ))}
              </div>
            </Card>
          )}

          {variableNames.length > 0 && (
            <Card title={t('promptPreview.variablesParameters', { count: variableNames.length })}>
              <div className="space-y-3">
                {variableNames.map((name) => {
                  const multiline = isMultilineVariable(name, shown.content);
                  const value = String(variables[name] ?? '');
                  return (
                    <div key={name} className="rounded-lg bg-gray-50 p-3">
                      <div className="flex items-center gap-2">
                        <span className="font-medium text-gray-900">{name}</span>
                        {multiline && (
                          <span className="rounded bg-purple-100 px-2 py-0.5 text-xs text-purple-700">
                            {t('promptPreview.multilineText')}
                          </span>
                        )}
                      </div>
                      <div className="mt-1 text-xs text-gray-500">
                        {t('promptPreview.variableValue', {
                          isMultiline: t(multiline ? 'promptPreview.multilineText' : 'promptPreview.singleLineText'),
                        })}
                      </div>
                      <div
                        className={`mt-1 rounded border border-dashed border-gray-300 bg-white p-2 text-sm text-gray-700 ${
                          multiline ? 'whitespace-pre-wrap' : ''
                        } break-words`}
                      >
                        {value === '' ? t('promptPreview.notSet') : value}
                      </div>
                    </div>
                  );
                })}
              </div>
            </Card>
          )}

          <Card title={t('promptPreview.timeInfo')}>
            <div className="space-y-1 text-sm text-gray-600">
              {shown.created_at && (
                <div>
                  <span className="font-medium">{t('promptPreview.createdAt')}</span>
                  <span className="ml-1">{formatDate(shown.created_at)}</span>
                </div>
              )}
              {shown.updated_at && (
                <div>
                  <span className="font-medium">{t('promptPreview.updatedAt')}</span>
                  <span className="ml-1">{formatDate(shown.updated_at)}</span>
                </div>
              )}
            </div>
          </Card>
        </div>
      </div>
    </div>
  );
}
