// Which rows of a fixed-height list exist: the visible ones plus 8 beyond
// each edge.
export const OVERSCAN = 8;

export function visibleRange(count: number, rowHeight: number, scrollTop: number, height: number) {
  const h = rowHeight > 0 ? rowHeight : 48;
  // An offset recorded before the list got shorter may lie past its end:
  // show the last rows rather than none.
  const top = Math.max(0, Math.min(scrollTop, count * h - height));
  const start = Math.max(0, Math.floor(top / h) - OVERSCAN);
  const end = Math.min(count, Math.ceil((top + height) / h) + OVERSCAN);
  return { start: Math.min(start, end), end };
}
