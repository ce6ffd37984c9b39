import { Check, ChevronDown, ChevronUp, Copy } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import type { EvaluationResponse } from '../../api/types';
import { useI18n } from '../../i18n';
import { formatScore } from './scoreText';

const COPIED_MARK_MS = 2000;

interface EvaluationCardProps {
  evaluation: EvaluationResponse;
  showDetails: boolean;
  onToggleDetails: () => void;
}

// The grade of the last run. The average and the feedback are the reply's own, so the score
// shown is the score the command stored on the evaluated version.
export function EvaluationCard({ evaluation, showDetails, onToggleDetails }: EvaluationCardProps) {
  const { t } = useI18n();
  const [feedbackCopied, setFeedbackCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const feedback = evaluation.overallFeedback || t('promptDebug.evaluationCompleted');

  const copyFeedback = async () => {
    try {
      await navigator.clipboard.writeText(feedback);
    } catch (error) {
      // No check mark for a copy that did not happen.
      console.error('Copy failed:', error);
      return;
    }
    setFeedbackCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setFeedbackCopied(false), COPIED_MARK_MS);
  };

  return (
    <section data-testid="evaluation-card" className="rounded-lg border border-purple-200 bg-white p-6 shadow-sm">
      <div className="mb-4 flex flex-wrap items-center justify-between gap-x-3 gap-y-2">
        <h3 className="text-lg font-semibold text-gray-900">{t('promptDebug.evaluationResults')}</h3>
        <span className="rounded-full bg-green-100 px-2 py-1 text-xs font-medium whitespace-nowrap text-green-800">
          {t('promptDebug.evaluationCompleted')}
        </span>
      </div>

      <div className="mb-4 rounded-lg bg-purple-50 p-4">
        <div className="text-sm text-gray-600">{t('promptDebug.averageScore')}</div>
        <div data-testid="average-score" className="text-3xl font-bold text-purple-700">
          {formatScore(evaluation.averageScore)}/10
        </div>
      </div>

      <div className="mb-4 flex items-start gap-2 rounded-lg bg-gray-50 p-4">
        <p data-testid="feedback" className="flex-1 text-sm break-words whitespace-pre-wrap text-gray-800">
          {feedback}
        </p>
        <button
          type="button"
          title={t('promptDebug.copyFeedback')}
          aria-label={t('promptDebug.copyFeedback')}
          onClick={copyFeedback}
          className="shrink-0 cursor-pointer rounded p-1 text-gray-500 hover:bg-gray-200 hover:text-gray-800"
        >
          {feedbackCopied ? (
            <Check size={16} className="text-green-600" data-testid="copied-mark" />
          ) : (
            <Copy size={16} data-testid="copy-icon" />
          )}
        </button>
      </div>

      <div>
        <div className="flex flex-wrap items-center justify-between gap-x-3 gap-y-1">
          <h4 className="font-medium text-gray-900">{t('promptDebug.modelScoreDetails')}</h4>
          <button
            type="button"
            onClick={onToggleDetails}
            aria-expanded={showDetails}
            className="flex cursor-pointer items-center gap-1 text-sm whitespace-nowrap text-blue-600 hover:text-blue-800"
          >
            {showDetails ? <ChevronUp size={14} aria-hidden="true" /> : <ChevronDown size={14} aria-hidden="true" />}
            {showDetails ? t('promptDebug.collapseDetails') : t('promptDebug.expandDetails')}
          </button>
        </div>
        {showDetails && (
          <ul className="mt-3 space-y-2">
            {evaluation.results.map((entry, index) => (
              <li
                key={`${entry.backend_id}-${index}`}
                data-testid="score-row"
                className="flex items-center justify-between gap-3 rounded border border-gray-200 p-3"
              >
                <div className="min-w-0">
                  <div className="truncate font-medium text-gray-900">{entry.backend_name}</div>
                  <div className="truncate text-xs text-gray-500">
                    {entry.provider} • {entry.model}
                  </div>
                </div>
                <div className="shrink-0 font-semibold text-purple-700">
                  {formatScore(entry.evaluation?.overall)}/10
                </div>
              </li>
            ))}
          </ul>
        )}
      </div>
    </section>
  );
}
