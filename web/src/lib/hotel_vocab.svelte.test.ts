import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { dateText, localDate, outboxList, paymentMethods, roomStatus, roomStatuses, taskKinds, toneColours } from './hotel_vocab.svelte';
import { appStore } from './stores/app.svelte';
import { installFakeBridge } from './shell';
import { FakeBridge } from './shell/fake_bridge';
import type { OutboxRow, Status } from './api';

afterEach(() => {
  appStore.boot = null;
});

describe('dateText', () => {
  const dayMonth = (y: number, m: number, d: number, year = false) =>
    new Intl.DateTimeFormat(undefined, { day: 'numeric', month: 'short', ...(year ? { year: 'numeric' } : {}), timeZone: 'UTC' }).format(
      new Date(Date.UTC(y, m - 1, d, 12))
    );
  const inMarch2031 = new Date(2031, 2, 10, 12).getTime();
  it.each([
    ['a date of this year, without the year', '2031-12-20', dayMonth(2031, 12, 20)],
    ['a server time just after midnight keeps its own day', '2031-01-01 00:30:00', dayMonth(2031, 1, 1)],
    ['a date of another year, with the year', '2030-11-07', dayMonth(2030, 11, 7, true)],
    ['no date at all', null, ''],
    ['a text that is not a date', '12-20', '']
  ])('%s', (_n, value, want) => {
    expect(dateText(value, inMarch2031)).toBe(want);
  });

  it('never writes the raw month-day of the database', () => {
    expect(dateText('2031-12-20', inMarch2031)).not.toMatch(/12-20/);
  });
});

describe('vocabularies', () => {
  it('room statuses keep their order and take their tone colours', () => {
    appStore.boot = {
      vocab: {
        room_statuses: [
          { key: 'ready', label: 'Ready', tone: 'success' },
          { key: 'dirty', label: 'Dirty', tone: 'warning' },
          { key: 'ooo', label: 'Out of order', tone: 'purple' },
          { key: 'hold', label: 'On hold' }
        ]
      }
    };
    expect(roomStatuses()).toEqual([
      { key: 'ready', label: 'Ready', color: 'var(--ok)' },
      { key: 'dirty', label: 'Dirty', color: 'var(--warn)' },
      { key: 'ooo', label: 'Out of order', color: 'var(--ink-soft)' },
      { key: 'hold', label: 'On hold', color: 'var(--ink-soft)' }
    ]);
    expect(roomStatus('dirty').label).toBe('Dirty');
  });

  it.each([
    ['success', 'var(--ok)'],
    ['primary', 'var(--info)'],
    ['info', '#6F8FC0'],
    ['warning', 'var(--warn)'],
    ['secondary', 'var(--ink-soft)'],
    ['danger', 'var(--danger)'],
    ['constructor', 'var(--ink-soft)'],
    [undefined, 'var(--ink-soft)']
  ])('tone %s colours %s', (tone, colour) => {
    appStore.boot = { vocab: { room_statuses: [{ key: 'k', label: 'K', tone }] } };
    expect(roomStatus('k').color).toBe(colour);
  });

  it('has six tones', () => {
    expect(Object.keys(toneColours)).toEqual(['success', 'primary', 'info', 'warning', 'secondary', 'danger']);
  });

  it.each([
    ['no bootstrap', null],
    ['no vocabularies', {}],
    ['vocabularies of other areas', { vocab: { restaurant: {} } }]
  ])('with %s: no statuses, no task kinds, cash only', (_n, boot) => {
    appStore.boot = boot;
    expect(roomStatuses()).toEqual([]);
    expect(roomStatus('ready')).toEqual({ key: 'ready', label: 'ready', color: 'var(--ink-soft)' });
    expect(taskKinds()).toEqual([]);
    expect(paymentMethods()).toEqual(['cash']);
  });

  it('a new bootstrap takes effect at the next call', () => {
    appStore.boot = { vocab: { payment_methods: ['cash', 'card'], task_kinds: [{ key: 'fix', label: 'Repair' }] } };
    expect(paymentMethods()).toEqual(['cash', 'card']);
    expect(taskKinds()).toEqual([{ key: 'fix', label: 'Repair' }]);
    appStore.boot = { vocab: { payment_methods: ['upi'] } };
    expect(paymentMethods()).toEqual(['upi']);
  });
});

describe('localDate', () => {
  const tz = process.env.TZ;
  afterEach(() => {
    vi.useRealTimers();
    process.env.TZ = tz;
  });

  it.each([
    ['UTC', '2026-03-01T10:00:00', -1, '2026-02-28'],
    ['UTC', '2024-03-01T10:00:00', -1, '2024-02-29'],
    ['UTC', '2026-12-31T22:00:00', 1, '2027-01-01'],
    ['UTC', '2026-07-04T00:00:00', 0, '2026-07-04'],
    ['UTC', '2026-01-05T08:00:00', 30, '2026-02-04'],
    // The local day, not the UTC one.
    ['Asia/Kolkata', '2026-03-01T20:00:00Z', 0, '2026-03-02'],
    ['America/New_York', '2026-03-01T02:00:00Z', 0, '2026-02-28'],
    // Across the spring-forward night a day is 23 hours long.
    ['Europe/London', '2026-03-29T00:30:00Z', 1, '2026-03-30'],
    ['Europe/London', '2026-03-30T00:30:00+01:00', -1, '2026-03-29'],
    ['America/New_York', '2026-11-01T23:30:00-05:00', -1, '2026-10-31']
  ])('in %s at %s moved by %i is %s', (zone, at, days, text) => {
    process.env.TZ = zone;
    vi.useFakeTimers({ now: zone === 'UTC' && !at.endsWith('Z') ? new Date(at + 'Z') : new Date(at) });
    expect(localDate(days)).toBe(text);
  });
});

describe('outboxList', () => {
  const bridge = new FakeBridge();
  const status = (pending: number, attention: number): Status => ({
    state: 'online', message: '', server: '', last_sync: 0, pending, attention
  });
  const row = (id: number, state: string, body: unknown): OutboxRow => ({
    id, action: 'stay.charge', label: null, state, error: null, message: null, result: null,
    created_at: 0, updated_at: 0, body, op_uuid: `op-${id}`
  });
  const settle = () => vi.advanceTimersByTimeAsync(0);

  beforeAll(() => {
    installFakeBridge(bridge);
  });
  afterAll(() => installFakeBridge(null));
  beforeEach(() => {
    vi.useFakeTimers();
    bridge.calls = [];
    appStore.status = status(0, 0);
  });
  afterEach(() => vi.useRealTimers());

  function mounted() {
    let hook!: ReturnType<typeof outboxList>;
    const destroy = $effect.root(() => {
      hook = outboxList();
    });
    flushSync();
    return { hook, destroy };
  }

  it('reads once, and again only when the counts change', async () => {
    bridge.answer('outbox_list', [row(1, 'pending', {})]);
    const { hook, destroy } = mounted();
    await settle();
    expect(hook.list).toHaveLength(1);
    appStore.status = { ...status(0, 0), message: 'same counts' };
    flushSync();
    expect(bridge.callsOf('outbox_list')).toHaveLength(1);
    appStore.status = status(1, 0);
    flushSync();
    appStore.status = status(1, 1);
    flushSync();
    expect(bridge.callsOf('outbox_list')).toHaveLength(3);
    destroy();
  });

  it('a failed read keeps the list', async () => {
    bridge.answer('outbox_list', [row(1, 'pending', {})]);
    const { hook, destroy } = mounted();
    await settle();
    bridge.refuse('outbox_list', 'locked');
    appStore.status = status(2, 0);
    flushSync();
    await settle();
    expect(hook.list).toHaveLength(1);
    destroy();
  });

  it('forStay matches pending rows by stay id compared as text', async () => {
    bridge.answer('outbox_list', [
      row(1, 'pending', { stay_id: 42 }),
      row(2, 'pending', { stay_id: '42' }),
      row(3, 'rejected', { stay_id: 42 }),
      row(4, 'sending', { stay_id: 42 }),
      row(5, 'pending', { stay_id: 420 }),
      row(6, 'pending', { other: 1 }),
      row(7, 'pending', '…')
    ]);
    const { hook, destroy } = mounted();
    await settle();
    expect(hook.forStay(42).map((r) => r.id)).toEqual([1, 2]);
    expect(hook.forStay('42').map((r) => r.id)).toEqual([1, 2]);
    destroy();
  });
});
