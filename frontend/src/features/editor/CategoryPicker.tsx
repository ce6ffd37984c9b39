import { useState } from 'react';
import { ChevronDown } from 'lucide-react';
import type { Category } from '../../api/types';
import { CategoryDot } from '../../components/CategoryDot';
import { useI18n } from '../../i18n';
import { findCategory, getCategoryName } from '../../utils/categoryUtils';

interface CategoryPickerProps {
  categories: readonly Category[];
  value: number | null | undefined;
  /** The chosen category's id, or undefined for "No prompt category". */
  onChange: (id: number | undefined) => void;
}

// A field that opens a list of the categories over what lies below it. The list closes when an
// entry is chosen or the field is pressed again.
export function CategoryPicker({ categories, value, onChange }: CategoryPickerProps) {
  // Names depend on the interface language; t changes with it and renders this again.
  const { t } = useI18n();
  const [isOpen, setIsOpen] = useState(false);
  const chosen = findCategory(categories, value);

  const choose = (id: number | undefined) => {
    onChange(id);
    setIsOpen(false);
  };

  return (
    <div className="relative">
      <button
        type="button"
        aria-expanded={isOpen}
        onClick={() => setIsOpen((open) => !open)}
        className="flex w-full items-center justify-between rounded-md border border-gray-300 bg-white px-3 py-2 text-left focus:outline-none focus:ring-2 focus:ring-blue-500"
      >
        {chosen ? (
          <span className="flex min-w-0 items-center gap-2">
            <CategoryDot color={chosen.color} />
            <span className="truncate">{getCategoryName(chosen)}</span>
          </span>
        ) : (
          <span className="text-gray-500">{t('promptEditor.selectPromptCategory')}</span>
        )}
        <ChevronDown aria-hidden="true" className="h-4 w-4 shrink-0 text-gray-400" />
      </button>
      {isOpen && (
        <div className="absolute z-10 mt-1 max-h-48 w-full overflow-y-auto rounded-md border border-gray-200 bg-white py-1 shadow-lg">
          <button type="button" onClick={() => choose(undefined)} className="w-full px-3 py-2 text-left text-gray-500 hover:bg-gray-100">
            {t('promptEditor.noPromptCategory')}
          </button>
          {categories.map((category, index) => (
            <button
              key={category.id ?? `unsaved-${index}`}
              type="button"
              onClick={() => choose(category.id ?? undefined)}
              className="flex w-full items-center gap-2 px-3 py-2 text-left hover:bg-gray-100"
            >
              <CategoryDot color={category.color} />
              <span className="truncate">{getCategoryName(category)}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
