// Which rows of a fixed-height list exist (the visible ones plus 8 beyond
// each edge), and the key each one's element is kept under.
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

function defaultKey(item: unknown, index: number): unknown {
  const rid = item !== null && typeof item === 'object' ? (item as { _rid?: unknown })._rid : undefined;
  // A row without an identity of its own falls back to its place.
  return rid != null ? 'rid:' + String(rid) : 'at:' + index;
}

/**
 * The rows from `start` to `end` (exclusive) with their index and key. A key
 * met twice (two rows claiming one identity) gives way to the row's place,
 * since the list cannot keep two elements under one key.
 */
export function rowKeys<T>(
  items: readonly T[],
  start: number,
  end: number,
  key: (item: T, index: number) => unknown = defaultKey
): { item: T; index: number; key: unknown }[] {
  const seen = new Set<unknown>();
  const rows = [];
  for (let index = start; index < end; index++) {
    const item = items[index];
    let k = key(item, index);
    if (seen.has(k)) k = '\u0000at:' + index;
    seen.add(k);
    rows.push({ item, index, key: k });
  }
  return rows;
}
