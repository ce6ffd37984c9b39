// Renders only the rows of a card grid that are near the visible part of its scrolling area, so
// a library of tens of thousands of prompts paints as fast as a short one. The rows above and
// below stand in as padding of the grid with their measured heights (an estimate until a row
// has been shown once), so the scroll bar spans the whole list and every card can be scrolled to.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type RefObject } from 'react';

// The same breakpoints as the grid's classes (grid-cols-1 md:grid-cols-3 lg:grid-cols-5).
const wide = '(min-width: 64rem)';
const medium = '(min-width: 48rem)';

function columnsNow(): number {
  if (typeof window === 'undefined' || !window.matchMedia) return 1;
  if (window.matchMedia(wide).matches) return 5;
  return window.matchMedia(medium).matches ? 3 : 1;
}

function subscribeToColumns(changed: () => void) {
  if (typeof window === 'undefined' || !window.matchMedia) return () => {};
  const queries = [window.matchMedia(wide), window.matchMedia(medium)];
  queries.forEach((query) => query.addEventListener('change', changed));
  return () => queries.forEach((query) => query.removeEventListener('change', changed));
}

const defaultRowHeight = 170;
// Before the area has been laid out (and in tests without layout) a tall viewport is assumed.
const assumedViewport = 1200;

interface Measured {
  list: unknown;
  columns: number;
  heights: ReadonlyMap<number, number>;
}

interface GridWindow {
  columns: number;
  /** Index of the first and one past the last item to render. */
  start: number;
  end: number;
  padTop: number;
  padBottom: number;
  /** Ref callback for the first card of each rendered row, which carries its row in `data-row`. */
  observeRow: (element: HTMLElement | null) => (() => void) | undefined;
}

export function useGridWindow(
  list: readonly unknown[],
  scroller: RefObject<HTMLElement | null>,
  grid: RefObject<HTMLElement | null>,
): GridWindow {
  const columns = useSyncExternalStore(subscribeToColumns, columnsNow, () => 1);
  const [viewport, setViewport] = useState({ top: 0, height: 0, gap: 14 });
  const [measured, setMeasured] = useState<Measured>({ list, columns, heights: new Map() });
  const current = useRef({ list, columns });

  // Before the observer can report on the rows of a new list (it reports after layout).
  useLayoutEffect(() => {
    current.current = { list, columns };
  }, [list, columns]);

  // Where the visible part of the scrolling area lies, in the grid's own coordinates.
  useEffect(() => {
    const area = scroller.current;
    if (!area) return;
    const read = () => {
      const cards = grid.current;
      const offset = cards ? cards.offsetTop : 0;
      const gap = cards ? Number.parseFloat(getComputedStyle(cards).rowGap) || 0 : 0;
      setViewport((before) => {
        const next = { top: Math.max(0, area.scrollTop - offset), height: area.clientHeight, gap };
        return next.top === before.top && next.height === before.height && next.gap === before.gap ? before : next;
      });
    };
    read();
    area.addEventListener('scroll', read, { passive: true });
    const resized = typeof ResizeObserver === 'undefined' ? undefined : new ResizeObserver(read);
    resized?.observe(area);
    return () => {
      area.removeEventListener('scroll', read);
      resized?.disconnect();
    };
  }, [scroller, grid]);

  // The real height of each row shown, taken from its first card (a grid row stretches every
  // card in it to the tallest). The cards attach before this component's effects run, so the
  // observer is made on first use.
  const observer = useRef<ResizeObserver | null>(null);
  useEffect(
    () => () => {
      observer.current?.disconnect();
      observer.current = null;
    },
    [],
  );

  const observeRow = useCallback((element: HTMLElement | null) => {
    if (!element || typeof ResizeObserver === 'undefined') return undefined;
    observer.current ??= new ResizeObserver((entries) => {
      setMeasured((before) => {
        const fresh = before.list !== current.current.list || before.columns !== current.current.columns;
        const heights = new Map(fresh ? [] : before.heights);
        let changed = fresh;
        for (const entry of entries) {
          const card = entry.target as HTMLElement;
          const row = Number(card.dataset.row);
          const height = card.offsetHeight;
          if (!card.isConnected || !Number.isInteger(row) || height <= 0) continue;
          if (heights.get(row) !== height) {
            heights.set(row, height);
            changed = true;
          }
        }
        return changed ? { ...current.current, heights } : before;
      });
    });
    const watching = observer.current;
    watching.observe(element);
    return () => watching.unobserve(element);
  }, []);

  const heights = measured.list === list && measured.columns === columns ? measured.heights : new Map<number, number>();
  const rows = Math.ceil(list.length / columns);
  let estimate = defaultRowHeight;
  if (heights.size > 0) {
    let sum = 0;
    heights.forEach((height) => (sum += height));
    estimate = sum / heights.size;
  }
  const rowHeight = (row: number) => heights.get(row) ?? estimate;

  const height = viewport.height || assumedViewport;
  const overscan = Math.max(height, 600);
  const from = viewport.top - overscan;
  const to = viewport.top + height + overscan;
  let y = 0;
  let firstRow = 0;
  while (firstRow < rows && y + rowHeight(firstRow) < from) {
    y += rowHeight(firstRow) + viewport.gap;
    firstRow++;
  }
  const padTop = y;
  let lastRow = firstRow;
  while (lastRow < rows && y <= to) {
    y += rowHeight(lastRow) + viewport.gap;
    lastRow++;
  }
  let padBottom = 0;
  for (let row = lastRow; row < rows; row++) padBottom += rowHeight(row) + viewport.gap;

  return {
    columns,
    start: firstRow * columns,
    end: Math.min(list.length, lastRow * columns),
    padTop,
    padBottom,
    observeRow,
  };
}
