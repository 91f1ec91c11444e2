import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Row } from '$lib/api';
import { appStore } from '$lib/stores/app.svelte';
import {
  ageText,
  billUnpaid,
  chosenOutlet,
  floorSections,
  followSelection,
  hubOrders,
  linesByOrder,
  linesSpec,
  minutesAt,
  newOrderTypes,
  orderName,
  recentBills,
  searchHub,
  serveOp,
  tablesById,
  todayBills,
  type HubBill
} from './hub';

const boot = (restaurant: Record<string, unknown> = {}, tables: Record<string, boolean> = {}) => {
  appStore.boot = {
    user: { id: 7 },
    tables,
    actions: {},
    db_utc_offset: 0,
    vocab: {
      restaurant: {
        order_types: [
          { key: 'dine_in', label: 'Table' },
          { key: 'takeaway', label: 'Takeaway' },
          { key: 'room_service', label: 'Room service' },
          { key: 'delivery', label: 'Delivery' }
        ],
        ...restaurant
      }
    }
  } as any;
};

afterEach(() => {
  appStore.boot = null;
  vi.useRealTimers();
});

const table = (id: number, label: string, area: number | null = 1, seats = 4): Row => ({ _rid: String(id), id, label, seats, area_id: area });
const order = (id: number | null, over: Row = {}): Row => ({
  _rid: id == null ? 'local:x' : String(id),
  id,
  outlet_id: 1,
  status: 'open',
  order_type: 'dine_in',
  table_id: null,
  order_no: id == null ? null : `B-${id}`,
  opened_at: '2031-01-01 12:00:00',
  discount_pct: 0,
  service_charge_pct: 0,
  ...over
});
const line = (orderId: unknown, status: string, over: Row = {}): Row => ({ _rid: `l${Math.random()}`, order_id: orderId, status, qty: 1, unit_price: 10, ...over });

describe('floor', () => {
  it('groups tables by area, the rest under "Other", and gives each busy table its later order', () => {
    boot();
    const tables = [table(1, 'T1', 10), table(2, 'T2', 11), table(3, 'T3', 99), table(4, 'T4', 10)];
    const orders = [order(100, { table_id: 1, opened_at: '2031-01-01 12:00:00' }), order(101, { table_id: 1, opened_at: '2031-01-01 12:30:00' })];
    const hub = hubOrders(orders, linesByOrder([line(101, 'ready')]), tablesById(tables));
    const sections = floorSections([{ id: 10, name: 'Dining room' }, { id: 11, name: 'Terrace' }, { id: 12, name: 'Empty' }], tables, hub);
    expect(sections.map((s) => [s.name, s.tiles.map((t) => t.table.label)])).toEqual([
      ['Dining room', ['T1', 'T4']],
      ['Terrace', ['T2']],
      ['Other', ['T3']]
    ]);
    const t1 = sections[0].tiles[0].order!;
    expect(t1.row.id).toBe(101);
    expect(t1.state).toBe('ready');
    expect(sections[0].tiles[1].order).toBeNull();
  });

  it('names the one section "Tables" when the outlet has no areas', () => {
    boot();
    expect(floorSections([], [table(1, 'T1', null)], []).map((s) => s.name)).toEqual(['Tables']);
  });

  it.each([
    ['not sent', ['new', 'served'], 'unsent'],
    ['cooking', ['sent', 'preparing'], 'cooking'],
    ['seated, nothing ordered', [], 'seated'],
    ['ready beats not sent', ['new', 'ready'], 'ready']
  ])('an order with lines %s is %s', (_n, statuses, state) => {
    boot();
    const lines = statuses.map((s) => line(100, s));
    expect(hubOrders([order(100, { table_id: 1 })], linesByOrder(lines), tablesById([table(1, 'T1')]))[0].state).toBe(state);
  });

  it('finds the lines of an order made on this PC by its local row id', () => {
    boot();
    const local = order(null);
    expect(linesSpec([local, order(5)]).where).toEqual([['order_id', 'in', ['local:x', 5]]]);
    expect(linesSpec([]).where).toEqual([['order_id', 'in', [-1]]]);
    const hub = hubOrders([local], linesByOrder([line('local:x', 'new')]), new Map());
    expect(hub[0].lines).toHaveLength(1);
  });
});

describe('names and ages', () => {
  it.each([
    [order(5, { table_id: 1 }), 'Table T1'],
    [order(5, { table_id: 9 }), 'Table '],
    [order(5, { order_type: 'takeaway' }), 'Takeaway #B-5'],
    [order(null, { order_type: 'delivery' }), 'Delivery']
  ])('%#: %s', (o, name) => {
    boot();
    expect(orderName(o, tablesById([table(1, 'T1')]))).toBe(name);
  });

  it.each([
    [0, '0m'],
    [5, '5m'],
    [59, '59m'],
    [60, '1h 0m'],
    [90, '1h 30m'],
    [1_439, '23h 59m'],
    [1_440, '1d'],
    [2 * 1_440 + 5, '2d']
  ])('%i minutes read %s', (m, text) => {
    expect(ageText(m)).toBe(text);
  });

  it('counts minutes against the given clock in the server time zone', () => {
    appStore.boot = { db_utc_offset: 3600 } as any;
    const now = Date.parse('2031-01-01T11:20:00Z');
    expect(minutesAt('2031-01-01 12:00:00', now)).toBe(20);
    expect(minutesAt('2031-01-01 12:30:00', now)).toBe(0);
    expect(minutesAt(null, now)).toBe(0);
  });
});

describe('search', () => {
  const label = (s: string) => s;
  const setup = () => {
    boot();
    const tables = [table(1, 'T1'), table(2, 'T12'), table(3, 'T2')];
    const orders = hubOrders(
      [order(118, { table_id: 3 }), order(119, { order_type: 'takeaway', customer_name: 'Chloé Martin', customer_phone: '+33 6 12' })],
      new Map(),
      tablesById(tables)
    );
    const bills: HubBill[] = [{ row: { _rid: 'b1', number: 'R-0118', total: 20, balance: 0, status: 'issued' }, order: order(118) }];
    return { tables, orders, bills };
  };

  it.each([
    ['#B-118', ['Order:Table T2']],
    ['b-119', ['Order:Takeaway #B-119']],
    ['chloé', ['Order:Takeaway #B-119']],
    ['+33', ['Order:Takeaway #B-119']],
    ['t1', ['New order:Table T1']],
    ['T2', ['Order:Table T2']],
    ['0118', ['Bill:R-0118']],
    ['  ', []],
    ['zzz', []]
  ])('%s finds %j', (text, found) => {
    const { tables, orders, bills } = setup();
    expect(searchHub(text, orders, tables, bills, label).map((r) => `${r.kind}:${r.label}`)).toEqual(found);
  });

  it('a free table is found only by its whole label and says it is free', () => {
    const { tables, orders, bills } = setup();
    const [hit] = searchHub('T12', orders, tables, bills, label);
    expect(hit.sub).toBe('Free · 4 seats');
    expect(hit.target).toEqual({ kind: 'table', table: tables[1] });
  });

  it('shows at most twelve results', () => {
    boot();
    const many = hubOrders(Array.from({ length: 20 }, (_, i) => order(200 + i, { order_type: 'takeaway' })), new Map(), new Map());
    expect(searchHub('b-2', many, [], [], label)).toHaveLength(12);
  });
});

describe('bills', () => {
  const bill = (date: string | null, over: Row = {}): HubBill => ({
    row: { _rid: `b${date}${over.status ?? ''}`, total: 10, balance: 0, status: 'issued', ...over },
    order: { id: 1, outlet_id: 1, business_date: date }
  });

  it('"Last 3 days" shows every bill the mirror holds, a day after the screen opened too', () => {
    const all = [bill('2031-01-06'), bill('2031-01-05'), bill('2031-01-04 00:00:00'), bill('2031-01-02'), bill(null)];
    expect(recentBills(all).map((b) => b.order.business_date)).toEqual(['2031-01-06', '2031-01-05', '2031-01-04 00:00:00', '2031-01-02', null]);
  });

  it('counts today\'s bills without drafts', () => {
    const all = [bill('2031-01-05'), bill('2031-01-05', { status: 'draft' }), bill('2031-01-04')];
    expect(todayBills(all, '2031-01-05')).toHaveLength(1);
  });

  it.each([
    [{ balance: 0.006, status: 'issued' }, true],
    [{ balance: 0.005, status: 'issued' }, false],
    [{ balance: '12.50', status: 'issued' }, true],
    [{ balance: 12.5, status: 'draft' }, false]
  ])('%j unpaid: %s', (row, unpaid) => {
    expect(billUnpaid(row)).toBe(unpaid);
  });
});

describe('outlets, order types, selection, serving', () => {
  it('falls back to the first outlet when the stored one is gone', () => {
    const outlets = [{ id: 41 }, { id: 42 }];
    expect(chosenOutlet(outlets, '42')).toBe(outlets[1]);
    expect(chosenOutlet(outlets, '99')).toBe(outlets[0]);
    expect(chosenOutlet([], '41')).toBeNull();
  });

  it('offers room service only with hotel stays, and never a table type', () => {
    boot();
    expect(newOrderTypes(false).map((t) => t.key)).toEqual(['takeaway', 'delivery']);
    expect(newOrderTypes(true).map((t) => t.key)).toEqual(['takeaway', 'room_service', 'delivery']);
  });

  it.each([
    ['local:abc', false, 'resolve'],
    ['local:abc', true, 'resolve'],
    ['118', true, 'clear'],
    ['118', false, 'wait']
  ])('a missing %s (shown before: %s) means %s', (rid, shown, kind) => {
    expect(followSelection(rid, shown).kind).toBe(kind);
  });

  it('serves only the ready lines, naming local lines by reference', () => {
    const lines = [
      { _rid: '7', id: 7, status: 'ready' },
      { _rid: 'local:n', id: null, status: 'ready' },
      { _rid: '8', id: 8, status: 'preparing' }
    ];
    const op = serveOp(lines, 'Table T1')!;
    expect(op.body).toEqual({ line_ids: [7, '@ref:local:n'] });
    expect(op.label).toBe('Table T1: served');
    expect(op.patches.map((p) => [p.row_id, p.values.status])).toEqual([['7', 'served'], ['local:n', 'served']]);
    expect(serveOp([lines[2]], 'x')).toBeNull();
  });
});
