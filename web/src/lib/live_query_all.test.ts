import { describe, expect, it } from 'vitest';
import type { QuerySpec } from './api';
import { QUERY_PAGE_ROWS, readAll } from './live_query_all.svelte';

// A core that answers like the real one: at most QUERY_PAGE_ROWS a call, the whole count in `total`.
function core(n: number) {
  const rows = Array.from({ length: n }, (_, i) => ({ id: i }));
  const calls: QuerySpec[] = [];
  const query = async <R>(_key: string, spec: QuerySpec) => {
    calls.push(spec);
    const limit = Math.min(spec.limit ?? 500, QUERY_PAGE_ROWS);
    const offset = spec.offset ?? 0;
    return { rows: rows.slice(offset, offset + limit) as R[], total: n, ready: true };
  };
  return { query, calls };
}

describe('reading every row', () => {
  it.each([
    [0, 50_000, 0, true, 1],
    [9_999, 50_000, 9_999, true, 1],
    [10_000, 50_000, 10_000, true, 1],
    [23_456, 50_000, 23_456, true, 3],
    [60_000, 50_000, 50_000, false, 5],
    [12_000, 5_000, 5_000, false, 1]
  ])('%i rows with a cap of %i: %i read, complete %s, in %i calls', async (n, cap, read, complete, pages) => {
    const c = core(n);
    const r = await readAll(c.query, 't', { order: [['id', 'asc']] }, cap);
    expect(r!.rows.length).toBe(read);
    expect(r!.total).toBe(n);
    expect(r!.complete).toBe(complete);
    expect(c.calls.length).toBe(pages);
    expect(new Set(r!.rows.map((x: any) => x.id)).size).toBe(read);
    expect(c.calls.every((s) => s.order?.[0][0] === 'id')).toBe(true);
  });

  it('stops on a short page even when the count said more (rows went away meanwhile)', async () => {
    let first = true;
    const query = async <R>(_k: string, spec: QuerySpec) => {
      const out = first ? { rows: Array.from({ length: QUERY_PAGE_ROWS }, (_, i) => ({ id: i })) as R[], total: 15_000, ready: true } : { rows: [{ id: -1 }] as R[], total: 10_001, ready: true };
      first = false;
      void spec;
      return out;
    };
    const r = await readAll(query, 't', {}, 50_000);
    expect(r!.rows.length).toBe(10_001);
    expect(r!.complete).toBe(true);
  });
});
