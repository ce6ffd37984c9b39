import { VariableHighlighter } from './VariableHighlighter';
import { contentTypeface, layerBox, layerText } from './contentLayers';

interface PromptContentEditorProps {
  value: string;
  onChange: (text: string) => void;
  placeholder: string;
  /** Id of the element that names the box (its card's heading). */
  labelledBy?: string;
}

// A text area with invisible text over a highlighter showing the same text. The highlighter is
// in the flow and gives the box its height; the text area is stretched over it and, having
// exactly the room the same text needs, never scrolls on its own.
export function PromptContentEditor({ value, onChange, placeholder, labelledBy }: PromptContentEditorProps) {
  return (
    <div className="relative">
      <VariableHighlighter
        content={value || placeholder}
        className={`${layerBox} pointer-events-none select-none border-gray-300 bg-white text-gray-900`}
      />
      <textarea
        value={value}
        onChange={(event) => onChange(event.target.value)}
        placeholder={placeholder}
        aria-labelledby={labelledBy}
        rows={24}
        style={contentTypeface}
        className={`${layerText} ${layerBox} absolute inset-0 h-full resize-none overflow-hidden border-gray-300 bg-transparent text-transparent caret-[#374151] placeholder:text-transparent focus:border-blue-500 focus:outline-none focus:ring-2 focus:ring-blue-500`}
      />
    </div>
  );
}
