// A live query whose rows are all read, however many match: the core answers
// at most a page of rows per query, so a sum over a longer list would be cut
// without a word. The pages are read one after another and the answer is
// shown only once the last one is in; a newer run drops an older one.
import { api, type QueryResult, type QuerySpec, type Row } from '$lib/api';
import type { LiveResult } from '$lib/live_query.svelte';
import { appStore } from '$lib/stores/app.svelte';
import { PAGE_ROWS } from './home_queries';

/** Reads every row of the spec, page by page; null when a page failed. */
export async function readAll<R = Row>(key: string, spec: QuerySpec, page = PAGE_ROWS, isStale: () => boolean = () => false): Promise<QueryResult<R> | null> {
  const rows: R[] = [];
  let total = 0;
  let ready = false;
  for (let offset = 0; ; offset += page) {
    let answer: QueryResult<R> | null;
    try {
      answer = await api.query<R>(key, { ...spec, limit: page, offset });
    } catch {
      return null;
    }
    if (!answer || isStale()) return null;
    const got = Array.isArray(answer.rows) ? answer.rows : [];
    rows.push(...got);
    total = Number(answer.total) || 0;
    ready = answer.ready === true;
    // A short page is the last; so is one that reaches the total.
    if (got.length < page || rows.length >= total) break;
  }
  return { rows, total, ready };
}

/** As liveQuery, with every matching row. */
export function liveQueryComplete<R = Row>(key: () => string, spec: () => QuerySpec): LiveResult<R> {
  let result = $state.raw<QueryResult<R>>({ rows: [], total: 0, ready: false });

  $effect(() => {
    const k = key();
    const s = $state.snapshot(spec()) as QuerySpec;
    void appStore.tick[k];
    void appStore.all;

    let superseded = false;
    void readAll<R>(k, s, PAGE_ROWS, () => superseded).then((answer) => {
      if (!superseded && answer) result = answer;
    });
    return () => {
      superseded = true;
    };
  });

  return {
    get rows() {
      return result.rows;
    },
    get total() {
      return result.total;
    },
    get ready() {
      return result.ready;
    }
  };
}
