import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import {
  idOf, isLocalRow, liveQuery, type LiveResult, performAndWait, performError, performVerdict, refOf, REFUSED_TEXT, shownHere,
  VERDICT_WAIT_MS
} from './live_query.svelte';
import { appStore } from './stores/app.svelte';
import { installFakeBridge } from './shell';
import { FakeBridge } from './shell/fake_bridge';
import type { OutboxRow, QuerySpec, Row, Status } from './api';

const bridge = new FakeBridge();
const status = (state: string): Status => ({ state, message: '', server: '', last_sync: 0, pending: 0, attention: 0 });
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeAll(async () => {
  vi.useFakeTimers();
  installFakeBridge(bridge);
  bridge
    .answer('get_status', status('online'))
    .answer('get_bootstrap', null)
    .answer('pin_status', { set: false, locked: false, lock_minutes: 5, fails: 0, max_fails: 5, too_many: false })
    .answer('update_check', { available: false, current: '0.7.3', version: null });
  await appStore.init();
});
afterAll(() => {
  installFakeBridge(null);
  vi.useRealTimers();
});
beforeEach(() => {
  bridge.calls = [];
  bridge.held = [];
  bridge.emit('status', status('online'));
});

/** Mounts a live query as a component would; returns it and its teardown. */
function mounted(key: () => string, spec: () => QuerySpec) {
  let live!: LiveResult<Row>;
  const destroy = $effect.root(() => {
    live = liveQuery(key, spec);
  });
  flushSync();
  return { live, destroy };
}

const answer = (names: string[], ready = true) => ({ rows: names.map((n) => ({ _rid: n, name: n, _pending: 0 })), total: names.length, ready });
const names = (live: { rows: { name?: string }[] }) => live.rows.map((r) => r.name);

describe('liveQuery', () => {
  it('starts empty and takes the whole answer at once', async () => {
    bridge.answer('query', answer(['101', '102'], false));
    const { live, destroy } = mounted(() => 'hotel_rooms', () => ({ limit: 50 }));
    expect([live.rows, live.total, live.ready]).toEqual([[], 0, false]);
    await settle();
    expect([names(live), live.total, live.ready]).toEqual([['101', '102'], 2, false]);
    expect(bridge.callsOf('query')).toEqual([{ key: 'hotel_rooms', spec: { limit: 50 } }]);
    destroy();
  });

  it('shows the latest search even when an older answer arrives last', async () => {
    bridge.hold('query');
    let text = $state('');
    const { live, destroy } = mounted(() => 'hotel_guests', () => ({ search: { text, cols: ['name'] } }));
    text = 'an';
    flushSync();
    text = 'ann';
    flushSync();
    expect(bridge.held.map((h) => (h.args.spec as QuerySpec).search!.text)).toEqual(['', 'an', 'ann']);
    bridge.held[2].resolve(answer(['Ann']));
    await settle();
    bridge.held[1].resolve(answer(['Anna', 'Ann', 'Dan']));
    bridge.held[0].resolve(answer(['everyone']));
    await settle();
    expect(names(live)).toEqual(['Ann']);
    destroy();
  });

  it.each([
    ['its own table', ['hotel_rooms'], 2],
    ['its table among others', ['hotel_stays', 'hotel_rooms'], 2],
    ['every table (empty list)', [], 2],
    ['another table', ['hotel_stays'], 1]
  ])('tables-changed naming %s', async (_n, keys, queries) => {
    bridge.answer('query', answer(['101']));
    const { destroy } = mounted(() => 'hotel_rooms', () => ({}));
    await settle();
    bridge.emit('tables-changed', keys);
    flushSync();
    await settle();
    expect(bridge.callsOf('query')).toHaveLength(queries);
    destroy();
  });

  it('re-runs for a new key', async () => {
    bridge.on('query', (a) => answer([String(a.key)]));
    let key = $state('hotel_rooms');
    const { live, destroy } = mounted(() => key, () => ({}));
    await settle();
    key = 'stock_items';
    flushSync();
    await settle();
    expect(names(live)).toEqual(['stock_items']);
    destroy();
  });

  it('keeps its rows while locked and reads again after the unlock', async () => {
    bridge.answer('query', answer(['101', '102']));
    const { live, destroy } = mounted(() => 'hotel_rooms', () => ({}));
    await settle();
    bridge.refuse('query', 'locked');
    bridge.emit('tables-changed', ['hotel_rooms']);
    flushSync();
    await settle();
    expect(names(live)).toEqual(['101', '102']);
    bridge.answer('query', answer(['101']));
    bridge.emit('lock', false);
    flushSync();
    await settle();
    expect(names(live)).toEqual(['101']);
    destroy();
  });

  // A re-run answers fresh objects; rows that did not change keep the ones
  // already shown, and an answer that changed nothing is not taken at all.
  it.each([
    ['the same answer', answer(['101', '102', '103']), [0, 1, 2], true],
    ['one row changed', { ...answer(['101', '102', '103']), rows: answer(['101', '102', '103']).rows.map((r) => (r._rid === '102' ? { ...r, name: 'x' } : r)) }, [0, 2], false],
    ['a row added in front', answer(['100', '101', '102', '103']), [null, 0, 1, 2], false],
    ['a row gone', answer(['101', '103']), [0, 2], false],
    ['a new total', { ...answer(['101', '102', '103']), total: 9 }, [0, 1, 2], false],
    ['a row with one more column', { ...answer(['101', '102', '103']), rows: answer(['101', '102', '103']).rows.map((r) => ({ ...r, extra: 1 })) }, [], false],
    ['a row with one column fewer', { ...answer(['101', '102', '103']), rows: answer(['101', '102', '103']).rows.map((r) => (r._rid === '103' ? { _rid: r._rid, name: r.name } : r)) }, [0, 1], false]
  ])('a re-run with %s keeps the unchanged rows', async (_n, next, keptFrom, whole) => {
    bridge.answer('query', answer(['101', '102', '103']));
    const { live, destroy } = mounted(() => 'hotel_rooms', () => ({}));
    await settle();
    const before = live.rows;
    bridge.answer('query', next);
    bridge.emit('tables-changed', ['hotel_rooms']);
    flushSync();
    await settle();
    expect(live.rows.map((r) => r.name)).toEqual(next.rows.map((r) => r.name));
    expect(live.total).toBe(next.total);
    const kept = live.rows.map((r) => before.indexOf(r)).filter((i) => i >= 0);
    expect(kept).toEqual(keptFrom.filter((i) => i !== null));
    expect(live.rows === before).toBe(whole);
    destroy();
  });

  it('drops the answer of a query whose component is gone, and asks no more', async () => {
    bridge.hold('query');
    const { live, destroy } = mounted(() => 'hotel_rooms', () => ({}));
    destroy();
    bridge.held[0].resolve(answer(['101']));
    await settle();
    expect(live.rows).toEqual([]);
    bridge.emit('tables-changed', []);
    flushSync();
    expect(bridge.callsOf('query')).toHaveLength(1);
  });
});

function outboxRow(extra: Partial<OutboxRow>): OutboxRow {
  return {
    id: 9, action: 'wakeup.add', label: null, state: 'pending', error: null, message: null, result: null,
    created_at: 0, updated_at: 0, body: {}, op_uuid: 'op-1', ...extra
  };
}

describe('performAndWait', () => {
  beforeEach(() => {
    bridge.answer('perform', 'op-1').answer('outbox_discard', null);
  });

  it('returns at once while offline, without polling', async () => {
    bridge.emit('status', status('offline'));
    await expect(performAndWait('wakeup.add', { room: '101' })).resolves.toBe('');
    expect(bridge.callsOf('outbox_list')).toHaveLength(0);
  });

  it('returns the local refusal of perform as it stands', async () => {
    bridge.refuse('perform', 'This needs a connection to the server.');
    await expect(performAndWait('tv.push', {})).resolves.toBe('This needs a connection to the server.');
  });

  it.each([
    ['a message', { state: 'rejected', message: 'Room 101 has no guest.', error: 'no_guest' }, 'Room 101 has no guest.'],
    ['only an error', { state: 'conflict', error: 'stale' }, 'stale'],
    ['neither', { state: 'rejected' }, REFUSED_TEXT],
    ['empty texts', { state: 'rejected', message: '', error: '' }, REFUSED_TEXT]
  ])('a refusal with %s returns its text and, shown on screen, discards the operation', async (_n, verdict, text) => {
    let polls = 0;
    bridge.on('outbox_list', () => (++polls < 3 ? [outboxRow({ state: 'sending' })] : [outboxRow(verdict)]));
    const result = performAndWait('wakeup.add', { room: '101' }, { shown: () => true });
    await vi.advanceTimersByTimeAsync(3 * 350);
    await expect(result).resolves.toBe(text);
    expect(bridge.callsOf('outbox_discard')).toEqual([{ id: 9 }]);
  });

  it('returns empty text once the operation has left the outbox (applied)', async () => {
    bridge.answer('outbox_list', [outboxRow({ op_uuid: 'someone-else' })]);
    const result = performAndWait('wakeup.add', {});
    await vi.advanceTimersByTimeAsync(350);
    await expect(result).resolves.toBe('');
    expect(bridge.callsOf('outbox_discard')).toHaveLength(0);
  });

  it('gives up quietly after 8 seconds and leaves the operation queued', async () => {
    bridge.answer('outbox_list', [outboxRow({ state: 'pending' })]);
    let done = false;
    const result = performAndWait('wakeup.add', {}).then((t) => ((done = true), t));
    await vi.advanceTimersByTimeAsync(VERDICT_WAIT_MS - 400);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(800);
    await expect(result).resolves.toBe('');
    const polls = bridge.callsOf('outbox_list').length;
    expect(polls).toBeGreaterThanOrEqual(20);
    expect(polls).toBeLessThanOrEqual(24);
    expect(bridge.callsOf('outbox_discard')).toHaveLength(0);
  });

  it('honours a shorter wait time', async () => {
    bridge.answer('outbox_list', [outboxRow({})]);
    const result = performAndWait('wakeup.add', {}, {}, 1000);
    await vi.advanceTimersByTimeAsync(1400);
    await expect(result).resolves.toBe('');
    expect(bridge.callsOf('outbox_list')).toHaveLength(3);
  });

  it('returns empty text when the outbox cannot be read', async () => {
    bridge.refuse('outbox_list', 'locked');
    const result = performAndWait('wakeup.add', {});
    await vi.advanceTimersByTimeAsync(350);
    await expect(result).resolves.toBe('');
  });

  it('a failing discard still returns the refusal', async () => {
    bridge.answer('outbox_list', [outboxRow({ state: 'rejected', message: 'No.' })]).refuse('outbox_discard', 'locked');
    const result = performAndWait('wakeup.add', {}, { shown: () => true });
    await vi.advanceTimersByTimeAsync(350);
    await expect(result).resolves.toBe('No.');
  });

  it('sends the options it was given', async () => {
    bridge.answer('outbox_list', []);
    const patches = [{ key: 'wakeups', values: { time: '06:30' } }];
    const result = performAndWait('wakeup.add', { t: 1 }, { label: 'Wake 101', patches, baseRows: [['wakeups', '4']] });
    await vi.advanceTimersByTimeAsync(350);
    await result;
    expect(bridge.callsOf('perform')).toEqual([
      { action: 'wakeup.add', body: { t: 1 }, label: 'Wake 101', patches, baseRows: [['wakeups', '4']] }
    ]);
  });
});

describe('the end of a wait for a verdict', () => {
  beforeEach(() => {
    bridge.answer('perform', 'op-1').answer('outbox_discard', null);
  });

  /** A component that asks for a change and may be gone before the verdict. */
  function asker() {
    let shown!: () => boolean;
    const destroy = $effect.root(() => {
      shown = shownHere();
    });
    flushSync();
    return { shown, destroy };
  }

  type Leave = ((a: { destroy: () => void }) => void) | null;
  // The refusal arrives on the second poll; `leave` runs after the first.
  it.each<[string, Leave, object, number]>([
    ['still on screen', () => {}, { error: 'Room 101 has no guest.', waiting: false }, 1],
    ['closed during the wait', (a: { destroy: () => void }) => a.destroy(), { error: 'Room 101 has no guest.', waiting: false }, 0],
    ['never named', null, { error: 'Room 101 has no guest.', waiting: false }, 0]
  ])('a refusal for a component %s is discarded only when shown', async (_n, leave, verdict, discards) => {
    let polls = 0;
    bridge.on('outbox_list', () => [outboxRow(++polls < 2 ? { state: 'sending' } : { state: 'rejected', message: 'Room 101 has no guest.' })]);
    const component = asker();
    const result = performVerdict('wakeup.add', {}, leave ? { shown: component.shown, label: 'Wake 101' } : { label: 'Wake 101' });
    await vi.advanceTimersByTimeAsync(350);
    leave?.(component);
    await vi.advanceTimersByTimeAsync(350);
    await expect(result).resolves.toEqual(verdict);
    expect(bridge.callsOf('outbox_discard')).toHaveLength(discards);
    // The check is no option of the operation itself.
    expect(bridge.callsOf('perform')[0]).toEqual({ action: 'wakeup.add', body: {}, label: 'Wake 101', patches: [], baseRows: [] });
    component.destroy();
  });

  it('a component destroyed is no longer shown; one alive is', () => {
    const a = asker();
    expect(a.shown()).toBe(true);
    a.destroy();
    expect(a.shown()).toBe(false);
  });

  it('an outbox that cannot be read (locked) reports the change as still waiting, never applied', async () => {
    let polls = 0;
    bridge.on('outbox_list', () => {
      if (++polls === 2) throw 'locked';
      return [outboxRow({ state: 'sending' })];
    });
    const component = asker();
    const result = performVerdict('wakeup.add', {}, { shown: component.shown });
    await vi.advanceTimersByTimeAsync(2 * 350);
    await expect(result).resolves.toEqual({ error: '', waiting: true });
    expect(bridge.callsOf('outbox_discard')).toHaveLength(0);
    component.destroy();
  });
});

describe('performError', () => {
  it('returns empty text when queued, sending label and patches but no base rows', async () => {
    bridge.answer('perform', 'op-2');
    const patches = [{ key: 'restaurant_orders', row_id: 'local:1', values: { table: 4 } }];
    await expect(performError('order.open', { ref: 'local:1' }, 'Open table 4', patches)).resolves.toBe('');
    expect(bridge.callsOf('perform')).toEqual([
      { action: 'order.open', body: { ref: 'local:1' }, label: 'Open table 4', patches, baseRows: [] }
    ]);
  });

  it.each(['locked', 'You are not allowed to do that.', 'This needs a connection to the server.'])(
    'returns the refusal %s as it stands',
    async (text) => {
      bridge.refuse('perform', text);
      await expect(performError('till.close', {})).resolves.toBe(text);
      expect(bridge.callsOf('perform').at(-1)).toMatchObject({ label: null, patches: [] });
    }
  );
});

describe('row references', () => {
  const local = { _rid: 'local:6f1c2b8e-0d1a-4c3b-9e2f-5a6b7c8d9e0f', id: null };
  const server = { _rid: '42', id: 42 };
  it.each([
    ['a row made on this PC', local, true, '@ref:local:6f1c2b8e-0d1a-4c3b-9e2f-5a6b7c8d9e0f', local._rid],
    ['a server row', server, false, 42, 42],
    ['a server row with a text id', { _rid: '7', id: '7' }, false, '7', '7'],
    ['a row whose _rid is a number', { _rid: 7, id: 7 }, false, 7, 7],
    ['a row with no _rid', { id: 5 }, false, 5, 5]
  ])('%s', (_n, row, local_, ref, id) => {
    expect(isLocalRow(row)).toBe(local_);
    expect(refOf(row)).toStrictEqual(ref);
    expect(idOf(row)).toStrictEqual(id);
  });

  it.each([null, undefined])('isLocalRow of %s is false', (row) => {
    expect(isLocalRow(row)).toBe(false);
  });
});
