import { highlightSegments, type PlaceholderKind } from './highlight';
import { contentTypeface, layerText } from './contentLayers';

interface VariableHighlighterProps {
  content: string;
  className?: string;
}

// Chips are marked by colour alone: a padding, border or other type size would move every glyph
// after them away from where the text area above draws its caret. The ring is a shadow and
// takes no room.
const chipLook: Record<PlaceholderKind, string> = {
  double: 'rounded-sm bg-purple-100 text-purple-800 ring-1 ring-purple-200',
  single: 'rounded-sm bg-blue-100 text-blue-800 ring-1 ring-blue-200',
};

// The content with every {{name}} and {name} placeholder on a coloured chip.
export function VariableHighlighter({ content, className = '' }: VariableHighlighterProps) {
  return (
    <div className={`${layerText} ${className}`} style={contentTypeface}>
      {highlightSegments(content).map((segment, index) =>
        segment.type ? (
          <span key={index} data-placeholder={segment.type} className={chipLook[segment.type]}>
            {segment.text}
          </span>
        ) : (
          segment.text
        ),
      )}
      {/* A text ending in a line break ends with an empty line, as a text area shows it; a block
          drops that line unless something follows the break. */}
      {content.endsWith('\n') && <span aria-hidden="true"> </span>}
    </div>
  );
}
