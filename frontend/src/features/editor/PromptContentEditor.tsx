import { useLayoutEffect, useRef } from 'react';
import { VariableHighlighter } from './VariableHighlighter';
import { contentTypeface, layerBox, layerText } from './contentLayers';

interface PromptContentEditorProps {
  value: string;
  onChange: (text: string) => void;
  placeholder: string;
  /** Id of the element that names the box (its card's heading). */
  labelledBy?: string;
}

/** Refs for a box and the layer inside it: the box takes the layer's height whenever that
 *  changes (new lines, a new width). */
function useBoxFollowingLayer() {
  const box = useRef<HTMLDivElement>(null);
  const layer = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const follow = () => {
      if (!box.current || !layer.current) return;
      // The exact height: rounded to whole pixels, the box could be a fraction shorter than the
      // text, and the text area would scroll its lines by that fraction off the layer's.
      const height = `${layer.current.getBoundingClientRect().height}px`;
      if (box.current.style.height !== height) box.current.style.height = height;
    };
    follow();
    if (typeof ResizeObserver === 'undefined' || !layer.current) return;
    const watch = new ResizeObserver(follow);
    watch.observe(layer.current);
    return () => watch.disconnect();
  }, []);
  return { box, layer };
}

// A text area with invisible text over a highlighter showing the same text. The highlighter's
// height, which grows with the text, is the box's; the text area is stretched over the box and,
// having exactly the room the same text needs, never scrolls on its own.
//
// The highlighter lies out of the flow and the box takes its height only when that changes: were
// the box's height to follow the highlighter's text through the layout, every key would lay out
// and repaint the page around the box (in the window: everything below the header, the sidebar
// too, against the few lines a key changes).
export function PromptContentEditor({ value, onChange, placeholder, labelledBy }: PromptContentEditorProps) {
  const { box, layer } = useBoxFollowingLayer();
  return (
    <div ref={box} className="relative">
      <VariableHighlighter
        ref={layer}
        content={value || placeholder}
        className={`${layerBox} absolute inset-x-0 top-0 pointer-events-none select-none border-gray-300 bg-white text-gray-900`}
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
