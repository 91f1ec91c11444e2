// Which rows of a fixed-height list exist: the visible ones plus 8 beyond
// each edge.
export const OVERSCAN = 8;

export function visibleRange(count: number, rowHeight: number, scrollTop: number, height: number) {
  const h = rowHeight > 0 ? rowHeight : 48;
  const start = Math.max(0, Math.floor(scrollTop / h) - OVERSCAN);
  const end = Math.min(count, Math.ceil((scrollTop + height) / h) + OVERSCAN);
  return { start, end: Math.max(start, end) };
}
