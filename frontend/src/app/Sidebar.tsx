import { useMemo, type ReactNode } from 'react';
import { ChevronLeft, ChevronRight, FileText, FlaskConical, RefreshCw, type LucideIcon } from 'lucide-react';
import type { Category, Prompt } from '../api/types';
import { CategoryDot } from '../components/CategoryDot';
import { useI18n } from '../i18n';
import { filterByCategory, getCategoryName } from '../utils/categoryUtils';
import type { ViewMode } from './types';

interface SidebarProps {
  prompts: Prompt[];
  categories: Category[];
  selectedCategory: number | null;
  selectedTag: string | null;
  onCategorySelect: (id: number | null) => void;
  onTagSelect: (tag: string | null) => void;
  onRefresh: () => void;
  viewMode: ViewMode;
  onViewModeChange: (view: ViewMode) => void;
  isCollapsed: boolean;
  onSidebarToggle: () => void;
}

const chinese = new Intl.Collator('zh-CN');

/** Texts that collate equal keep the order of their code units. */
function byChineseCollation(a: string, b: string): number {
  return chinese.compare(a, b) || (a < b ? -1 : a > b ? 1 : 0);
}

interface TagCount {
  tag: string;
  count: number;
}

/**
 * The tags of the prompts in the category filter (all prompts without one), in Chinese collation,
 * each with the number of those prompts that carry it.
 */
export function tagCounts(prompts: Prompt[], selectedCategory: number | null): TagCount[] {
  const counts = new Map<string, number>();
  for (const prompt of filterByCategory(prompts, selectedCategory)) {
    for (const tag of new Set(prompt.tags)) counts.set(tag, (counts.get(tag) ?? 0) + 1);
  }
  return [...counts.keys()].sort(byChineseCollation).map((tag) => ({ tag, count: counts.get(tag)! }));
}

const highlighted = 'bg-blue-100 text-blue-800';

export function Sidebar({
  prompts,
  categories,
  selectedCategory,
  selectedTag,
  onCategorySelect,
  onTagSelect,
  onRefresh,
  viewMode,
  onViewModeChange,
  isCollapsed,
  onSidebarToggle,
}: SidebarProps) {
  const { t } = useI18n();
  const views: { view: ViewMode; icon: LucideIcon; label: string }[] = [
    { view: 'prompts', icon: FileText, label: t('sidebar.prompts') },
    { view: 'model-backends', icon: FlaskConical, label: t('sidebar.modelBackends') },
  ];
  const showFilters = !isCollapsed && viewMode === 'prompts';
  // Worked out again whenever the list or the filter changes (a large library makes every
  // keystroke in the search box redraw the sidebar).
  const perCategory = useMemo(() => {
    const counts = new Map<unknown, number>();
    for (const prompt of prompts) counts.set(prompt.category, (counts.get(prompt.category) ?? 0) + 1);
    return counts;
  }, [prompts]);
  const tags = useMemo(() => tagCounts(prompts, selectedCategory), [prompts, selectedCategory]);

  return (
    <aside
      className={`flex shrink-0 flex-col border-r border-gray-200 bg-gray-50 transition-all duration-300 ${isCollapsed ? 'w-16' : 'w-80'}`}
    >
      <div className={`flex items-center border-b border-gray-200 p-4 ${isCollapsed ? 'justify-center' : 'justify-between'}`}>
        {!isCollapsed && <h1 className="text-xl font-bold text-gray-900">Quillark</h1>}
        <button
          type="button"
          onClick={onSidebarToggle}
          aria-label={t(isCollapsed ? 'sidebar.expand' : 'sidebar.collapse')}
          className="rounded-lg p-1.5 text-gray-500 hover:bg-gray-200 hover:text-gray-700"
        >
          {isCollapsed ? <ChevronRight className="h-5 w-5" /> : <ChevronLeft className="h-5 w-5" />}
        </button>
      </div>

      <nav className="border-b border-gray-200 p-4">
        {!isCollapsed && (
          <h2 className="mb-2 text-xs font-semibold uppercase tracking-wider text-gray-500">{t('sidebar.functions')}</h2>
        )}
        <div className="space-y-1">
          {views.map(({ view, icon: Icon, label }) => (
            <button
              key={view}
              type="button"
              onClick={() => onViewModeChange(view)}
              title={isCollapsed ? label : undefined}
              aria-label={isCollapsed ? label : undefined}
              aria-current={viewMode === view ? 'page' : undefined}
              className={`flex w-full items-center gap-3 rounded-lg px-3 py-2 text-sm transition-colors ${
                isCollapsed ? 'justify-center' : 'justify-start text-left'
              } ${viewMode === view ? highlighted : 'text-gray-700 hover:bg-gray-100'}`}
            >
              <Icon className="h-5 w-5 shrink-0" aria-hidden="true" />
              {!isCollapsed && <span>{label}</span>}
            </button>
          ))}
        </div>
      </nav>

      {showFilters && (
        <div className="min-h-0 flex-1 overflow-y-auto">
          <section className="border-b border-gray-200 p-4" aria-label={t('sidebar.categories')}>
            <div className="mb-2 flex items-center justify-between">
              <h2 className="text-xs font-semibold uppercase tracking-wider text-gray-500">{t('sidebar.categories')}</h2>
              <button
                type="button"
                onClick={onRefresh}
                title={t('sidebar.refresh')}
                className="rounded p-1 text-gray-500 hover:bg-gray-200 hover:text-gray-700"
              >
                <RefreshCw className="h-4 w-4" aria-hidden="true" />
              </button>
            </div>
            <div className="space-y-1">
              <FilterButton active={selectedCategory === null} count={prompts.length} onClick={() => onCategorySelect(null)}>
                {t('sidebar.all')}
              </FilterButton>
              {categories.map((category, index) => (
                <FilterButton
                  key={category.id ?? `at-${index}`}
                  active={selectedCategory === category.id}
                  count={perCategory.get(category.id) ?? 0}
                  onClick={() => onCategorySelect(category.id ?? null)}
                >
                  <CategoryDot color={category.color} />
                  <span className="truncate">{getCategoryName(category)}</span>
                </FilterButton>
              ))}
            </div>
          </section>

          <section className="p-4" aria-label={t('sidebar.tags')}>
            <h2 className="mb-2 text-xs font-semibold uppercase tracking-wider text-gray-500">{t('sidebar.tags')}</h2>
            <div className="flex flex-wrap gap-2">
              <TagChip active={selectedTag === null} onClick={() => onTagSelect(null)}>
                {`${t('sidebar.all')} (${prompts.length})`}
              </TagChip>
              {tags.map(({ tag, count }) => (
                <TagChip key={tag} active={selectedTag === tag} onClick={() => onTagSelect(tag)}>
                  {`${tag} (${count})`}
                </TagChip>
              ))}
            </div>
          </section>
        </div>
      )}
    </aside>
  );
}

function FilterButton({
  active,
  count,
  onClick,
  children,
}: {
  active: boolean;
  count: number;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      aria-pressed={active}
      className={`flex w-full items-center justify-between gap-2 rounded-lg px-3 py-2 text-left text-sm transition-colors ${
        active ? highlighted : 'text-gray-700 hover:bg-gray-100'
      }`}
    >
      <span className="flex min-w-0 items-center gap-2">{children}</span>
      <span className="shrink-0 rounded-full bg-gray-200 px-2 py-1 text-xs text-gray-600">{count}</span>
    </button>
  );
}

function TagChip({ active, onClick, children }: { active: boolean; onClick: () => void; children: string }) {
  return (
    <button
      type="button"
      onClick={onClick}
      aria-pressed={active}
      className={`max-w-full truncate rounded-full px-3 py-1 text-xs transition-colors ${
        active ? highlighted : 'bg-gray-100 text-gray-700 hover:bg-gray-200'
      }`}
    >
      {children}
    </button>
  );
}
