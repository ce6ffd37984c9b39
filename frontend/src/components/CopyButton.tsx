import { useI18n } from '../i18n';

interface CopyButtonProps {
  text: string;
  title?: string;
  /** Told true after a successful copy, false after a failed one. */
  onCopy?: (copied: boolean) => void;
}

// The button's look never changes on a click: the caller shows the outcome it is told.
export function CopyButton({ text, title, onCopy }: CopyButtonProps) {
  const { t } = useI18n();
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      onCopy?.(true);
    } catch (error) {
      console.error('Copy failed:', error);
      onCopy?.(false);
    }
  };
  return (
    <button
      type="button"
      title={title}
      onClick={copy}
      className="cursor-pointer rounded-lg bg-gray-100 px-3 py-1 text-sm text-gray-700 hover:bg-gray-200"
    >
      {t('promptPreview.copy')}
    </button>
  );
}
