import { LoaderCircle, TriangleExclamationPoint } from 'lucide-react';
import { useState } from 'react';
import { evaluationApi, modelCallApi, settingsApi } from '../../api/services';
import type {
  EvaluationResponse,
  EvaluatorConfig,
  ModelBackend,
  ModelCallResult,
  Prompt,
} from '../../api/types';
import { VersionSelector } from '../../components/VersionSelector';
import { useI18n } from '../../i18n';
import {
  defaultEvaluatorSettings,
  readEvaluatorSettings,
  type EvaluatorSettings,
} from '../../utils/evaluatorSettings';
import { renderPrompt } from '../../utils/promptUtils';
import { versionInView } from '../../utils/records';
import { BackendSidePanel } from './BackendSidePanel';
import { CallResultCard } from './CallResultCard';
import { EvaluationCard } from './EvaluationCard';
import { evaluatorSystemPrompt } from './evaluatorSystemPrompt';
import { withoutSecret } from './scoreText';

export interface PromptDebugPanelProps {
  /** The prompt selected in the workspace. */
  prompt: Prompt;
  /** The shell's current backend list, in its order. */
  modelBackends: readonly ModelBackend[];
  /** Leaves test mode. */
  onClose: () => void;
  /** Called once a run's grade has been stored on the prompt, so the screens can read it. */
  onScoreStored?: () => void;
  /** The rows of the prompt's version family; empty when not given. */
  versions?: readonly Prompt[];
  /** The version number in view. */
  currentVersion?: number | null;
  /** Asks the workspace to bring a version into view. */
  onVersionChange?: (version: number) => void;
}

const hasCategory = (category: number | null | undefined): category is number =>
  category !== null && category !== undefined && category !== 0;

/** Active backends bound to no category or to the category of the version in view, in list order. */
function backendsFor(backends: readonly ModelBackend[], category: number | null | undefined): ModelBackend[] {
  return backends.filter(
    (backend) => backend.is_active && (!hasCategory(backend.category) || backend.category === category),
  );
}

/** What a backend choice was made for: the shell's list and the category of the version in view. */
interface Offer {
  backends: readonly ModelBackend[];
  category: number | null;
}

interface BackendChoice {
  /** A new list from the shell, or a version of another category in view, chooses anew. */
  offer: Offer;
  ids: ReadonlySet<number>;
  allSelected: boolean;
}

const idsOf = (backends: readonly ModelBackend[]) =>
  new Set(backends.flatMap((backend) => (backend.id === null || backend.id === undefined ? [] : [backend.id])));

const chooseAll = (offer: Offer, available: readonly ModelBackend[]): BackendChoice => ({
  offer,
  ids: idsOf(available),
  allSelected: available.length > 0,
});

/** The evaluator settings stored now; the defaults, whose empty key grades nothing, when they cannot be read. */
async function settingsInForce(reportFailure: (error: unknown) => void): Promise<EvaluatorSettings> {
  try {
    return readEvaluatorSettings(await settingsApi.getSettings());
  } catch (error) {
    reportFailure(error);
    return defaultEvaluatorSettings;
  }
}

/** A failure's own text, for the screen: a command rejects with a plain text. */
function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'string') return failure;
  try {
    return JSON.stringify(failure) ?? '';
  } catch {
    return '';
  }
}

const NO_VERSIONS: readonly Prompt[] = [];

// The screen on which a prompt is tried out: the version in view, rendered with its own stored
// variable values, goes to every chosen backend at once; with an evaluator key stored, the
// evaluator model then grades it and the grade is stored on that same version.
export function PromptDebugPanel({
  prompt,
  modelBackends,
  onClose,
  onScoreStored,
  versions = NO_VERSIONS,
  currentVersion,
  onVersionChange,
}: PromptDebugPanelProps) {
  const { t } = useI18n();

  const currentPrompt = versionInView(prompt, versions, currentVersion);
  const renderedPrompt = renderPrompt(currentPrompt.content, currentPrompt.variables ?? {});
  // The backends are matched against the version in view, so the empty state names its
  // category too; the selected row's could name a category that was never asked for.
  const category = currentPrompt.category;
  const availableBackends = backendsFor(modelBackends, category);
  const offer: Offer = { backends: modelBackends, category: hasCategory(category) ? category : null };

  const [choice, setChoice] = useState<BackendChoice>(() => chooseAll(offer, availableBackends));
  // A new list of available backends (the shell's list replaced, a version of another category
  // in view) chooses all of them again, even when it offers the same ids; adjusted while
  // rendering so no stale choice is shown.
  if (choice.offer.backends !== offer.backends || choice.offer.category !== offer.category) {
    setChoice(chooseAll(offer, availableBackends));
  }

  const [callResults, setCallResults] = useState<ModelCallResult[]>([]);
  const [isExecuting, setIsExecuting] = useState(false);
  const [showModelSelection, setShowModelSelection] = useState(true);
  const [evaluation, setEvaluation] = useState<EvaluationResponse | null>(null);
  const [isEvaluating, setIsEvaluating] = useState(false);
  // The text of the last evaluation's failure, the key masked; null when it did not fail.
  const [evaluationError, setEvaluationError] = useState<string | null>(null);
  const [expandedResults, setExpandedResults] = useState<ReadonlySet<number>>(() => new Set());
  const [showScoreDetails, setShowScoreDetails] = useState(false);

  const toggleBackend = (id: number) => {
    const ids = new Set(choice.ids);
    if (ids.has(id)) ids.delete(id);
    else ids.add(id);
    const count = availableBackends.length;
    setChoice({ offer: choice.offer, ids, allSelected: count !== 0 && ids.size === count });
  };

  const toggleAll = () => {
    setChoice(
      choice.allSelected ? { offer: choice.offer, ids: new Set(), allSelected: false } : chooseAll(choice.offer, availableBackends),
    );
  };

  const evaluate = async (
    promptContent: string,
    results: ModelCallResult[],
    settings: EvaluatorSettings,
    promptId: number | undefined,
  ) => {
    setIsEvaluating(true);
    setEvaluationError(null);
    const config: EvaluatorConfig = {
      model: settings.evaluator_model,
      baseUrl: settings.evaluator_base_url,
      apiKey: settings.evaluator_api_key,
      systemPrompt: evaluatorSystemPrompt,
      timeout: settings.evaluator_timeout,
    };
    let reply: EvaluationResponse;
    try {
      reply = await evaluationApi.evaluatePrompt(promptContent, results, config, promptId);
    } catch (failure) {
      // The evaluator's reply body travels inside the failure and may quote the key back.
      const shown = withoutSecret(failure, settings.evaluator_api_key);
      console.error(t('messages.evaluationFailed'), shown);
      setEvaluationError(failureText(shown));
      return;
    } finally {
      setIsEvaluating(false);
    }
    setEvaluation(reply);
    if (reply.averageScore !== 0 && promptId !== undefined) {
      console.log(t('prompts.evaluationCompleted'), reply.averageScore);
    }
    // With a prompt id the command has stored the grade on that row.
    if (promptId !== undefined) onScoreStored?.();
  };

  const execute = async () => {
    const chosen = availableBackends.filter(
      (backend) => backend.id !== null && backend.id !== undefined && choice.ids.has(backend.id),
    );
    if (chosen.length === 0) return;
    // The run belongs to the version in view when it starts: its text is sent and its row
    // receives the grade, even if another version is brought into view meanwhile.
    const evaluated = currentPrompt;
    const promptContent = renderedPrompt;

    setIsExecuting(true);
    setCallResults([]);
    setEvaluation(null);
    setEvaluationError(null);
    setExpandedResults(new Set());
    setShowScoreDetails(false);
    try {
      // The settings in force when Execute is pressed: a key stored in the settings drawer while
      // the panel is open takes part in this run.
      const settingsRead = settingsInForce((error) => console.error(t('messages.loadFailed'), error));
      const promptTimeout = evaluated.timeout ? evaluated.timeout : undefined;
      const results = await modelCallApi.callModels(
        chosen.map((backend) => ({ backend, prompt: promptContent, promptTimeout })),
      );
      setCallResults(results);
      const settings = await settingsRead;
      // Without one answer there is nothing to grade: the evaluator is not asked, and no grade
      // of nothing replaces the score the prompt has.
      if (settings.evaluator_api_key !== '' && results.some((result) => result.success)) {
        await evaluate(promptContent, results, settings, evaluated.id ?? undefined);
      }
    } catch (error) {
      console.error(t('messages.testFailed'), error);
    } finally {
      setIsExecuting(false);
    }
  };

  const toggleExpanded = (backendId: number) => {
    setExpandedResults((expanded) => {
      const next = new Set(expanded);
      if (next.has(backendId)) next.delete(backendId);
      else next.add(backendId);
      return next;
    });
  };

  const versionList = versions.length > 0 ? versions : [prompt];
  const timeout = currentPrompt.timeout;

  return (
    <div
      data-testid="prompt-debug-panel"
      className={`p-6 transition-[margin] duration-300 ${showModelSelection ? 'mr-96' : ''}`}
    >
      <div className="grid grid-cols-1 gap-6 lg:grid-cols-2">
        <div className="min-w-0 space-y-4">
          <VersionSelector
            versions={versionList}
            currentVersion={currentVersion}
            onVersionChange={(version) => onVersionChange?.(version)}
            markHighestWhenUnset={false}
          />
          <section className="rounded-lg border border-gray-200 bg-white p-6 shadow-sm">
            <div className="mb-4 flex flex-wrap items-center justify-between gap-x-3 gap-y-2">
              <h3 className="text-lg font-semibold text-gray-900">{t('promptDebug.testPromptContent')}</h3>
              {timeout ? (
                <span className="rounded-full bg-blue-100 px-2 py-1 text-xs whitespace-nowrap text-blue-800">
                  {t('promptDebug.timeoutSetting', { timeout })}
                </span>
              ) : null}
            </div>
            <pre
              data-testid="rendered-prompt"
              className="rounded border border-gray-200 bg-gray-50 p-4 font-mono text-sm break-words whitespace-pre-wrap text-gray-800"
            >
              {renderedPrompt}
            </pre>
          </section>
        </div>

        <div className="min-w-0 space-y-4">
          {evaluation && evaluation.results.length > 0 && (
            <EvaluationCard
              evaluation={evaluation}
              showDetails={showScoreDetails}
              onToggleDetails={() => setShowScoreDetails((shown) => !shown)}
            />
          )}

          {evaluationError !== null && (
            <section
              data-testid="evaluation-error"
              className="flex items-start gap-3 rounded-lg border border-red-200 bg-red-50 p-4"
            >
              <TriangleExclamationPoint size={20} className="shrink-0 text-red-600" aria-hidden="true" />
              <div className="min-w-0">
                <h4 className="font-medium text-red-800">{t('promptDebug.evaluationFailed')}</h4>
                <p className="text-sm break-words text-red-700">{t('messages.evaluationFailed')}</p>
                {evaluationError !== '' && (
                  <p data-testid="evaluation-error-text" className="mt-1 text-sm break-words whitespace-pre-wrap text-red-700">
                    {evaluationError}
                  </p>
                )}
              </div>
            </section>
          )}

          {callResults.length > 0 && (
            // Two answers side by side on a large window, but only where they have room: with
            // the side panel open the outcome column of a large window can be narrow.
            <section className="@container rounded-lg border border-gray-200 bg-white p-6 shadow-sm">
              <h3 className="mb-4 text-lg font-semibold text-gray-900">{t('promptDebug.callResults')}</h3>
              <div data-testid="call-results" className="grid grid-cols-1 gap-4 lg:@lg:grid-cols-2">
                {callResults.map((result, index) => (
                  <CallResultCard
                    key={`${result.backendId}-${index}`}
                    result={result}
                    expanded={expandedResults.has(result.backendId)}
                    onToggle={() => toggleExpanded(result.backendId)}
                  />
                ))}
              </div>
            </section>
          )}

          {isExecuting && (
            <div role="status" className="flex items-center gap-2 text-sm text-gray-600">
              <LoaderCircle size={18} className="animate-spin text-blue-600" aria-hidden="true" />
              {t('promptDebug.callingModels')}
            </div>
          )}
          {isEvaluating && (
            <div role="status" className="flex items-center gap-2 text-sm text-gray-600">
              <LoaderCircle size={18} className="animate-spin text-purple-600" aria-hidden="true" />
              {t('promptDebug.evaluatingPrompt')}
            </div>
          )}
        </div>
      </div>

      <BackendSidePanel
        open={showModelSelection}
        onToggleOpen={() => setShowModelSelection((open) => !open)}
        backends={availableBackends}
        selectedIds={choice.ids}
        allSelected={choice.allSelected}
        onToggleBackend={toggleBackend}
        onToggleAll={toggleAll}
        category={category}
        onClose={onClose}
        onExecute={execute}
        executeDisabled={choice.ids.size === 0 || isExecuting}
        isExecuting={isExecuting}
      />
    </div>
  );
}
