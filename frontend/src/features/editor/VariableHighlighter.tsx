import { memo, useState, type Ref } from 'react';
import { highlightSegments, type PlaceholderKind } from './highlight';
import { contentTypeface, layerText } from './contentLayers';
import { nextLineBlocks, type LineBlock } from './lineBlocks';

interface VariableHighlighterProps {
  content: string;
  className?: string;
  ref?: Ref<HTMLDivElement>;
}

// Chips are marked by colour alone: a padding, border or other type size would move every glyph
// after them away from where the text area above draws its caret. The ring is a shadow and
// takes no room.
const chipLook: Record<PlaceholderKind, string> = {
  double: 'rounded-sm bg-purple-100 text-purple-800 ring-1 ring-purple-200',
  single: 'rounded-sm bg-blue-100 text-blue-800 ring-1 ring-blue-200',
};

// A placeholder never spans a line break, so each line is highlighted on its own.
const HighlightedLine = memo(function HighlightedLine({ text }: { text: string }) {
  return (
    <div>
      {highlightSegments(text).map((segment, index) =>
        segment.type ? (
          <span key={index} data-placeholder={segment.type} className={chipLook[segment.type]}>
            {segment.text}
          </span>
        ) : (
          segment.text
        ),
      )}
    </div>
  );
});

/** The content's lines, each keeping its block from the render before while it is unchanged. */
function useLineBlocks(content: string): readonly LineBlock[] {
  const [shown, setShown] = useState(() => ({ content, blocks: nextLineBlocks([], content) }));
  if (shown.content === content) return shown.blocks;
  const next = { content, blocks: nextLineBlocks(shown.blocks, content) };
  setShown(next);
  return next.blocks;
}

// The content with every {{name}} and {name} placeholder on a coloured chip, one block per line.
export function VariableHighlighter({ content, className = '', ref }: VariableHighlighterProps) {
  const blocks = useLineBlocks(content);
  return (
    <div ref={ref} className={`${layerText} ${className}`} style={contentTypeface}>
      {blocks.map((block) => (
        <HighlightedLine key={block.id} text={block.text} />
      ))}
      {/* A text ending in a line break ends with an empty line, as a text area shows it; a block
          drops that line unless something follows the break. */}
      {content.endsWith('\n') && <span aria-hidden="true"> </span>}
    </div>
  );
}
