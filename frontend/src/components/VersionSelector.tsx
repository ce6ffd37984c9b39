import type { Prompt } from '../api/types';
import { versionOf } from '../utils/records';

interface VersionSelectorProps {
  versions: readonly Prompt[] | undefined;
  currentVersion: number | null | undefined;
  onVersionChange: (version: number) => void;
  className?: string;
  /**
   * With no version in view, whether the highest version is marked (the default) or none is.
   * The preview marks the highest; the test panel marks nothing it was not told is in view.
   */
  markHighestWhenUnset?: boolean;
}

function versionTooltip(prompt: Prompt): string {
  return `版本 ${versionOf(prompt)} - 创建于 ${prompt.created_at ?? '未知'}`;
}

// The buttons of one prompt family, highest version first, the version in view marked.
export function VersionSelector({
  versions,
  currentVersion,
  onVersionChange,
  className = '',
  markHighestWhenUnset = true,
}: VersionSelectorProps) {
  if (!versions || versions.length === 0) return null;
  // Array.prototype.sort is stable, so rows with equal numbers keep their order.
  const sorted = [...versions].sort((a, b) => versionOf(b) - versionOf(a));
  const fallback = markHighestWhenUnset ? versionOf(sorted[0]) : null;
  const marked = currentVersion ? currentVersion : fallback;
  return (
    <div className={`flex items-center ${className}`}>
      <div className="flex gap-1">
        {sorted.map((row) => {
          const version = versionOf(row);
          const look =
            version === marked
              ? 'bg-blue-100 border-blue-300 text-blue-700 font-medium'
              : 'bg-white border-gray-300 text-gray-600 hover:bg-gray-50 hover:border-gray-400';
          return (
            <button
              key={row.id ?? `v${version}`}
              type="button"
              title={versionTooltip(row)}
              aria-pressed={version === marked}
              onClick={() => onVersionChange(version)}
              className={`rounded border px-3 py-1 text-sm transition-colors duration-200 ${look}`}
            >
              {version}
            </button>
          );
        })}
      </div>
    </div>
  );
}
