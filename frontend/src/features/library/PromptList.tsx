import { FileText, Star } from 'lucide-react';
import { memo, useRef } from 'react';
import type { Category, Prompt } from '../../api/types';
import { CategoryDot } from '../../components/CategoryDot';
import { useI18n } from '../../i18n';
import { findCategory, getCategoryName } from '../../utils/categoryUtils';
import { versionOf } from '../../utils/records';
import { formatScore, hasScore, starCount } from './score';
import { useGridWindow } from './useGridWindow';

interface PromptListProps {
  prompts: Prompt[];
  onPromptSelect: (prompt: Prompt) => void;
  onTagClick: (tag: string) => void;
  selectedCategory: number | null;
  categories?: readonly Category[];
  onCreateNew?: () => void;
  searchQuery: string;
}

const excerptLength = 100;

/** The first 100 UTF-16 code units, marked as cut when the text is longer. */
export function excerpt(content: string): string {
  return content.length > excerptLength ? `${content.slice(0, excerptLength)}...` : content;
}

export function PromptList({
  prompts,
  onPromptSelect,
  onTagClick,
  selectedCategory,
  categories = [],
  onCreateNew,
  searchQuery,
}: PromptListProps) {
  if (prompts.length === 0) {
    return (
      <NoPromptsInList
        categories={categories}
        selectedCategory={selectedCategory}
        searchQuery={searchQuery}
        onCreateNew={onCreateNew}
      />
    );
  }
  return <PromptGrid prompts={prompts} categories={categories} onPromptSelect={onPromptSelect} onTagClick={onTagClick} />;
}

function NoPromptsInList({
  categories,
  selectedCategory,
  searchQuery,
  onCreateNew,
}: Pick<PromptListProps, 'selectedCategory' | 'searchQuery' | 'onCreateNew'> & { categories: readonly Category[] }) {
  const { t } = useI18n();
  let title: string;
  let text: string;
  const searching = searchQuery.trim() !== '';
  if (searching) {
    title = t('promptList.noMatchingPrompts');
    text = t('promptList.noMatchingDescription', { query: searchQuery });
  } else if (selectedCategory !== null) {
    title = t('promptList.noPromptsInCategory');
    text = t('promptList.createFirstPromptInCategory', {
      category: getCategoryName(findCategory(categories, selectedCategory)),
    });
  } else {
    title = t('promptList.createFirstPrompt');
    text = t('promptList.appDescription');
  }
  return (
    <div className="flex flex-1 items-center justify-center overflow-y-auto bg-gray-50 p-6">
      <div className="max-w-md text-center">
        <div className="mx-auto mb-4 flex h-16 w-16 items-center justify-center rounded-full bg-gray-200">
          <FileText className="h-8 w-8 text-gray-500" aria-hidden="true" />
        </div>
        <h3 className="mb-2 text-lg font-semibold text-gray-900">{title}</h3>
        <p className="mb-6 break-words text-gray-600">{text}</p>
        {!searching && onCreateNew && (
          <button
            type="button"
            onClick={onCreateNew}
            className="rounded-lg bg-blue-600 px-4 py-2 text-white hover:bg-blue-700"
          >
            {t('promptList.createPrompt')}
          </button>
        )}
      </div>
    </div>
  );
}

function PromptGrid({
  prompts,
  categories,
  onPromptSelect,
  onTagClick,
}: Pick<PromptListProps, 'prompts' | 'onPromptSelect' | 'onTagClick'> & { categories: readonly Category[] }) {
  const { t } = useI18n();
  const scroller = useRef<HTMLDivElement>(null);
  const grid = useRef<HTMLDivElement>(null);
  const shown = useGridWindow(prompts, scroller, grid);
  const cards = prompts.slice(shown.start, shown.end);
  return (
    <div ref={scroller} className="relative flex-1 overflow-y-auto bg-gray-50 p-6" data-testid="prompt-list">
      <h2 className="text-xl font-semibold text-gray-900">{t('promptList.allPrompts')}</h2>
      <p className="mb-6 mt-1 text-sm text-gray-500">{t('promptList.selectPromptToEdit')}</p>
      <div
        ref={grid}
        className="grid grid-cols-1 gap-4 md:grid-cols-3 lg:grid-cols-5"
        style={{ paddingTop: shown.padTop, paddingBottom: shown.padBottom }}
      >
        {cards.map((prompt, offset) => {
          const index = shown.start + offset;
          const firstOfRow = index % shown.columns === 0;
          return (
            <PromptCard
              key={prompt.id ?? `at-${index}`}
              prompt={prompt}
              categories={categories}
              onPromptSelect={onPromptSelect}
              onTagClick={onTagClick}
              row={firstOfRow ? index / shown.columns : undefined}
              cardRef={firstOfRow ? shown.observeRow : undefined}
              t={t}
            />
          );
        })}
      </div>
    </div>
  );
}

interface PromptCardProps {
  prompt: Prompt;
  categories: readonly Category[];
  onPromptSelect: (prompt: Prompt) => void;
  onTagClick: (tag: string) => void;
  row?: number;
  cardRef?: (element: HTMLElement | null) => (() => void) | undefined;
  // Passed in so a language switch (a new t) draws every card again.
  t: (key: string, params?: Record<string, unknown>) => string;
}

const PromptCard = memo(function PromptCard({ prompt, categories, onPromptSelect, onTagClick, row, cardRef, t }: PromptCardProps) {
  const version = versionOf(prompt);
  const category = findCategory(categories, prompt.category);
  const variableCount = Object.keys(prompt.variables ?? {}).length;
  const extraTags = prompt.tags.length - 3;
  return (
    <div
      ref={cardRef}
      data-row={row}
      data-testid="prompt-card"
      onClick={() => onPromptSelect(prompt)}
      className="flex min-w-0 cursor-pointer flex-col rounded-lg border border-gray-200 bg-white p-4 transition-all hover:border-blue-300 hover:shadow-md"
    >
      {/* A narrow card moves the category under the title rather than squeeze the name away. */}
      <div className="mb-2 flex flex-wrap items-center gap-x-2 gap-y-1">
        <h3 className="min-w-0 max-w-full flex-[1_1_7rem] truncate font-semibold text-gray-900">
          <span className="mr-1 text-xs font-normal text-gray-400">#{prompt.id}</span>
          {prompt.name}
        </h3>
        {version > 1 && (
          <span className="shrink-0 rounded-full bg-blue-100 px-2 py-0.5 text-xs font-medium text-blue-700">v{version}</span>
        )}
        {category && (
          <span className="flex min-w-0 max-w-full items-center gap-1 whitespace-nowrap text-xs text-gray-500">
            <CategoryDot color={category.color} className="h-[12px] w-[12px]" />
            <span className="truncate">{getCategoryName(category)}</span>
          </span>
        )}
      </div>
      {prompt.content !== '' && (
        <p className="mb-3 line-clamp-3 break-words text-sm text-gray-600">{excerpt(prompt.content)}</p>
      )}
      {prompt.tags.length > 0 && (
        <div className="mb-3 flex flex-wrap gap-1">
          {prompt.tags.slice(0, 3).map((tag, index) => (
            <button
              key={`${tag}-${index}`}
              type="button"
              onClick={(event) => {
                event.stopPropagation();
                onTagClick(tag);
              }}
              className="max-w-full truncate rounded bg-gray-100 px-2 py-0.5 text-xs text-gray-600 hover:bg-blue-100 hover:text-blue-700"
            >
              {tag}
            </button>
          ))}
          {extraTags > 0 && <span className="px-1 py-0.5 text-xs text-gray-500">+{extraTags}</span>}
        </div>
      )}
      {/* On a narrow card the score moves under the variable count, still at the right. */}
      <div className="mt-auto flex flex-wrap items-center justify-between gap-x-2 gap-y-1 text-xs text-gray-400">
        <span className="whitespace-nowrap">{variableCount > 0 ? t('promptList.variables', { count: variableCount }) : ''}</span>
        {hasScore(prompt.score) && (
          <span className="ml-auto flex items-center gap-0.5 whitespace-nowrap" data-testid="card-score">
            {Array.from({ length: starCount(prompt.score) }, (_, i) => (
              <Star key={i} size={12} className="fill-yellow-400 text-yellow-400" aria-hidden="true" />
            ))}
            <span className="ml-1">{formatScore(prompt.score)}</span>
          </span>
        )}
      </div>
    </div>
  );
});
