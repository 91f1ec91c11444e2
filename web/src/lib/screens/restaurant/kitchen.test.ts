import { afterEach, describe, expect, it } from 'vitest';
import type { Row } from '$lib/api';
import { appStore } from '$lib/stores/app.svelte';
import { cardAge, isDone, isLate, keepCards, kitchenCards, kitchenOp, kotsSpec, ticketText } from './kitchen';

afterEach(() => {
  appStore.boot = null;
});

const line = (id: string, status: string, over: Row = {}): Row => ({ _rid: id, id: Number(id) || null, status, qty: 1, kot_id: null, sent_at: null, ...over });

describe('kitchen cards', () => {
  const orders = [{ _rid: '1', id: 1 }, { _rid: '2', id: 2 }];
  const kots = [
    { id: 10, kot_no: 'K-1', created_at: '2031-01-01 12:30:00' },
    { id: 11, kot_no: 'K-2', created_at: '2031-01-01 12:00:00' }
  ];
  const lines: Record<string, Row[]> = {
    1: [line('1', 'sent', { kot_id: 10 }), line('2', 'served', { kot_id: 10 }), line('3', 'new'), line('4', 'preparing', { kot_id: '10' })],
    2: [line('5', 'ready', { kot_id: 11 }), line('6', 'sent', { sent_at: '2031-01-01 12:10:00' }), line('7', 'void', { kot_id: 11 })]
  };
  const cards = kitchenCards(orders, (o) => lines[o.id], kots);

  it('groups lines on the board by ticket, unnumbered ones apart, oldest first', () => {
    expect(cards.map((c) => [c.order.id, ticketText(c), c.lines.map((l) => l._rid)])).toEqual([
      [2, 'KOT K-2', ['5']],
      [2, 'Not numbered yet', ['6']],
      [1, 'KOT K-1', ['1', '4']]
    ]);
  });

  it('puts cards without any time first, keeping their order', () => {
    const c = kitchenCards([{ _rid: 'a', id: 1 }, { _rid: 'b', id: 2 }], (o) => [line(`x${o.id}`, 'sent')], []);
    expect(c.map((x) => x.order._rid)).toEqual(['a', 'b']);
    const mixed = kitchenCards([{ _rid: 'a', id: 1 }, { _rid: 'b', id: 2 }], (o) => [line(`x${o.id}`, 'sent', { sent_at: o.id === 1 ? '2031-01-01 12:00:00' : null })], []);
    expect(mixed.map((x) => x.order._rid)).toEqual(['b', 'a']);
  });

  it('leaves out orders whose lines are all served or void', () => {
    expect(kitchenCards([{ _rid: '3', id: 3 }], () => [line('9', 'served'), line('8', 'void')], [])).toEqual([]);
  });

  it('keeps the cards whose order, ticket and lines did not change', () => {
    const changed: Record<string, Row[]> = { ...lines, 1: lines[1].map((l) => (l._rid === '4' ? { ...l, status: 'ready' } : l)) };
    const next = keepCards(cards, kitchenCards(orders, (o) => changed[o.id], kots));
    expect(next.map((c) => cards.includes(c))).toEqual([true, true, false]);
    expect(next[2].lines.map((l) => l.status)).toEqual(['sent', 'ready']);
    const regrouped = keepCards(cards, kitchenCards(orders, (o) => (o.id === 2 ? [lines[2][1]] : lines[1]), kots));
    expect(regrouped.map((c) => cards.includes(c))).toEqual([true, true]);
    expect(keepCards([], cards)).toBe(cards);
  });

  it('asks only for order tickets of orders the server knows', () => {
    expect(kotsSpec([{ id: null }, { id: 4 }]).where).toEqual([['order_id', 'in', [4]], ['kind', '=', 'order']]);
    expect(kotsSpec([]).where?.[0]).toEqual(['order_id', 'in', [-1]]);
  });
});

describe('late and done', () => {
  it.each([
    [19, false],
    [20, true],
    [45, true]
  ])('a ticket %i minutes old is late: %s', (minutes, late) => {
    appStore.boot = { db_utc_offset: 0 } as any;
    const created = Date.parse('2031-01-01T12:00:00Z');
    const card = { key: 'k', order: {}, kot: { created_at: '2031-01-01 12:00:00' }, lines: [], time: '2031-01-01 12:00:00' };
    const age = cardAge(card, created + minutes * 60_000 + 20_000);
    expect(age).toBe(minutes);
    expect(isLate(age)).toBe(late);
  });

  it('is done when every line is ready', () => {
    expect(isDone({ key: '', order: {}, kot: null, time: '', lines: [line('1', 'ready'), line('2', 'ready')] })).toBe(true);
    expect(isDone({ key: '', order: {}, kot: null, time: '', lines: [line('1', 'ready'), line('2', 'sent')] })).toBe(false);
  });
});

describe('kitchen buttons', () => {
  const card = { key: 'k', order: { id: 1 }, kot: null, time: '', lines: [line('1', 'sent'), line('2', 'ready'), line('local:p', 'preparing', { id: null })] };

  it.each([
    ['preparing', 'kitchen.bump', ['1'], { line_ids: [1], to: 'preparing' }],
    ['ready', 'kitchen.bump', ['1', 'local:p'], { line_ids: [1, '@ref:local:p'], to: 'ready' }],
    ['served', 'order.serve', ['2'], { line_ids: [2] }]
  ] as const)('"%s" sends %s for the lines it concerns', (step, action, rows, body) => {
    const op = kitchenOp(card, step, 'Table T1')!;
    expect(op.action).toBe(action);
    expect(op.body).toEqual(body);
    expect(op.label).toBe(`Table T1: ${step}`);
    expect(op.patches.map((p) => p.row_id)).toEqual(rows);
    expect(op.patches[0].values.status).toBe(step);
    if (step === 'ready') expect(op.patches[0].values.ready_at).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    if (step === 'served') expect(op.patches[0].values.served_at).toMatch(/^\d{4}-/);
  });

  it('performs nothing when no line is concerned', () => {
    expect(kitchenOp({ ...card, lines: [line('2', 'ready')] }, 'preparing', 'x')).toBeNull();
  });
});
