// A live query that reads every matching row, not just the first page: the
// core answers at most QUERY_PAGE_ROWS rows per call, so figures that must
// be whole (a trial balance, the stock held) read page after page until the
// count the core gives is reached. `complete` says whether that happened
// within the caller's cap, so a screen can say when a total leaves rows out.
import { api, type QuerySpec, type Row } from './api';
import { liveRead } from './live_query.svelte';

/** The most rows the core's `query` answers at once. */
export const QUERY_PAGE_ROWS = 10_000;

export interface CompleteResult<R = Row> {
  readonly rows: R[];
  /** Every matching row, read or not. */
  readonly total: number;
  readonly ready: boolean;
  /** All `total` rows were read. */
  readonly complete: boolean;
}

type Query = <R>(key: string, spec: QuerySpec) => Promise<{ rows: R[]; total: number; ready: boolean } | null | undefined>;

/**
 * Reads up to `cap` rows of the query, a page at a time. A page that comes
 * back short, or a count reached, ends the read. The spec's order should be
 * total (end on a unique column) so that pages neither skip nor repeat rows.
 */
export async function readAll<R = Row>(query: Query, key: string, spec: QuerySpec, cap: number): Promise<CompleteResult<R> | null> {
  const rows: R[] = [];
  let total = 0;
  let ready = false;
  for (;;) {
    const limit = Math.min(QUERY_PAGE_ROWS, cap - rows.length);
    const answer = await query<R>(key, { ...spec, limit, offset: rows.length });
    if (!answer) return null;
    const page = Array.isArray(answer.rows) ? answer.rows : [];
    rows.push(...page);
    total = Number(answer.total) || 0;
    ready = answer.ready === true;
    if (page.length < limit || rows.length >= total || rows.length >= cap) break;
  }
  return { rows, total: Math.max(total, rows.length), ready, complete: rows.length >= total };
}

/**
 * As liveQuery, reading up to `cap` rows in pages. Only the latest run's
 * answer is kept; a failed read keeps the previous one.
 */
export function liveQueryAll<R = Row>(key: () => string, spec: () => QuerySpec, cap: number): CompleteResult<R> {
  const readPages = (k: string, s: QuerySpec) => readAll<R>(api.query as Query, k, s, cap);
  return liveRead<CompleteResult<R>>(key, spec, readPages, { rows: [], total: 0, ready: false, complete: true });
}
