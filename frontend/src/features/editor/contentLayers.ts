// The content box is two layers in one place: the text area the user types into, with its text
// transparent, over the highlighter that draws the same text with its placeholders coloured.
// The caret sits on the visible text only while both layers put every glyph at the same spot,
// so everything that moves a glyph is defined here once and given to both layers. Colours,
// rings and corner radii may differ between them; nothing else may.
import type { CSSProperties } from 'react';

/** Font and shaping. No ligatures or kerning: the highlighter splits the text into separate
 *  elements at each chip, and the text area does not, so shaping across a chip's edge must not
 *  change any advance. */
export const contentTypeface: CSSProperties = {
  fontFamily: '"JetBrains Mono", "Fira Code", Consolas, "Liberation Mono", Menlo, Courier, monospace',
  fontKerning: 'none',
  fontVariantLigatures: 'none',
};

/** Wrapping and white space, as a text area lays out its text. */
export const layerText =
  'whitespace-pre-wrap wrap-break-word [word-break:normal] [tab-size:8] tracking-normal [word-spacing:normal] text-left indent-0 normal-case font-normal not-italic';

/** The box: same size, border width and inner spacing for both layers. It grows with the text
 *  from a height of several lines, so an empty or short prompt still gets a writing area. */
export const layerBox = 'm-0 block min-h-48 w-full box-border rounded-md border px-3 py-2 text-sm leading-relaxed';
