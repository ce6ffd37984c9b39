import { Search } from 'lucide-react';

interface SearchHeaderProps {
  query: string;
  /** Told the whole text as typed: the parent decides what counts as blank. */
  onQueryChange: (text: string) => void;
  placeholder: string;
  actionLabel: string;
  onAction: () => void;
}

// The header of a list view: the search box at the left, the view's create button at the right.
export function SearchHeader({ query, onQueryChange, placeholder, actionLabel, onAction }: SearchHeaderProps) {
  return (
    <div className="border-b border-gray-200 px-6 py-4">
      <div className="flex items-center justify-between gap-4">
        <div className="relative max-w-md flex-1">
          <Search className="pointer-events-none absolute left-3 top-1/2 h-4 w-4 -translate-y-1/2 text-gray-400" aria-hidden="true" />
          <input
            type="text"
            value={query}
            onChange={(event) => onQueryChange(event.target.value)}
            placeholder={placeholder}
            className="w-full rounded-lg border border-gray-300 py-2 pl-9 pr-3 text-gray-900 focus:border-blue-500 focus:outline-none focus:ring-2 focus:ring-blue-200"
          />
        </div>
        <button
          type="button"
          onClick={onAction}
          className="whitespace-nowrap rounded-lg bg-blue-600 px-4 py-2 text-white hover:bg-blue-700"
        >
          {actionLabel}
        </button>
      </div>
    </div>
  );
}
