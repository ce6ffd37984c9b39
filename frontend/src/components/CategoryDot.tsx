// A round dot in a category's colour. The colour is data, so it goes through a style object:
// the page's policy blocks style attributes written as markup, and class names must not be
// built from stored values.
export function CategoryDot({ color, className = 'h-3 w-3' }: { color: string; className?: string }) {
  return <span aria-hidden="true" data-testid="category-dot" className={`inline-block shrink-0 rounded-full ${className}`} style={{ backgroundColor: color }} />;
}
