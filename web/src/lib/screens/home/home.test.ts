import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { QuerySpec, Row } from '$lib/api';
import { appStore } from '$lib/stores/app.svelte';
import { accountingCard, goTarget, hotelCard, phoneCard, presenceChange, restaurantCard } from './home_cards';
import {
  billFigures,
  callFigures,
  folioBalance,
  lowStock,
  methodMix,
  openByType,
  orderColumns,
  plural,
  presenceMix,
  talkTime,
  type Answer
} from './home_figures';
import { allAnswered, attentionItems, greetingLine, homeFigures, leadSentences, leadText, syncLine, whoLine, type Answers, type HomeContext } from './home_model';
import {
  COMPLETE_CAP,
  HOME_QUERY_NAMES,
  distinctIds,
  homeQueries,
  homeQuery,
  nextDay,
  queryTable,
  serverDayStart,
  type HomeQueryName
} from './home_queries';
import { QUERY_PAGE_ROWS, readAll } from '$lib/live_query_all.svelte';

const TODAY = '2031-03-12';
const answer = (rows: Row[], total = rows.length, ready = true) => ({ rows, total, ready });
const counted = (total: number) => answer([], total);
const tables = (...keys: string[]) => (t: string) => keys.includes(t);

function ctx(over: Partial<HomeContext> = {}): HomeContext {
  return {
    today: TODAY,
    nowHour: 10,
    has: tables('hotel_rooms', 'hotel_reservations', 'restaurant_orders', 'calls', 'acct_payments'),
    can: () => true,
    user: { id: 11, displayName: 'Maria Costa', extension: '204' },
    presenceStates: [
      { state: 'available', label: 'Available', colour: '#2e9d5b' },
      { state: 'busy', label: 'Busy', colour: '#d9534f' }
    ],
    ...over
  };
}

// A fixed day: 32 rooms, 16 stays of one adult each, two arrivals.
function hotelDay(): Answers {
  const rooms = Array.from({ length: 32 }, (_, i) => ({ id: i + 1, room_number: String(101 + i), status: i < 3 ? 'dirty' : 'ready' }));
  const stays = Array.from({ length: 16 }, (_, i) => ({
    id: 900 + i,
    adults: 1,
    children: 0,
    expected_checkout: i < 2 ? `${TODAY} 11:00:00` : '2031-03-15'
  }));
  return { activeRooms: answer(rooms), inHouseStays: answer(stays), arrivalsToday: counted(2) };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2031, 2, 12, 10, 30));
  appStore.boot = { locale: { currency: 'EUR' }, db_utc_offset: 0 };
});

afterEach(() => {
  vi.useRealTimers();
  appStore.boot = null;
});

describe('small texts', () => {
  it.each([
    [1, 'room', undefined, '1 room'],
    [0, 'room', undefined, '0 rooms'],
    [2, 'room', undefined, '2 rooms'],
    [3, 'dish', 'dishes', '3 dishes'],
    [1, 'person', 'people', '1 person'],
    [4, 'person', 'people', '4 people']
  ])('plural(%d, %s)', (n, word, form, out) => {
    expect(plural(n, word, form)).toBe(out);
  });

  it.each([
    [0, '0 min'],
    [29, '0 min'],
    [30, '1 min'],
    [3_569, '59 min'],
    [3_570, '1 h 0 min'],
    [3_599, '1 h 0 min'],
    [3_600, '1 h 0 min'],
    [7_170, '2 h 0 min'],
    [7_169, '1 h 59 min'],
    [37_230, '10 h 21 min']
  ])('%d s of talk is %s', (s, out) => {
    expect(talkTime(s)).toBe(out);
  });

  it('greets with the first word of the name and says who the user is', () => {
    expect(greetingLine('Good morning', 'Maria Costa')).toBe('Good morning, Maria');
    expect(greetingLine('Good evening', '')).toBe('Good evening');
    expect(whoLine('Hotel Aurora', 'aurora', '204')).toBe('Hotel Aurora · Extension 204');
    expect(whoLine('', 'aurora', '')).toBe('aurora');
  });

  it.each([
    [false, 0, 0, 'Up to date · synced just now', 'ok'],
    [true, 0, 0, 'Offline · last synced just now', 'warn'],
    [true, 2, 1, 'Offline · last synced just now · 2 changes waiting to send', 'danger'],
    [false, 1, 0, 'Up to date · synced just now · 1 change waiting to send', 'ok']
  ])('sync line offline=%s pending=%d attention=%d', (offline, pending, attention, text, tone) => {
    expect(syncLine(offline, pending, attention, 'just now')).toEqual({ text, tone });
  });

  it('starts the server day at local midnight in the server clock', () => {
    const now = new Date(2031, 2, 12, 10, 30);
    const midnight = new Date(2031, 2, 12);
    const expected = (off: number) => new Date(midnight.getTime() + off * 1000).toISOString().slice(0, 19).replace('T', ' ');
    expect(serverDayStart(0, now)).toBe(expected(0));
    expect(serverDayStart(7_200, now)).toBe(expected(7_200));
    expect(serverDayStart(7_200, now)).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  });
});

describe('the lead paragraph', () => {
  it('reads the day back from a fixed data set', () => {
    const a: Answers = {
      ...hotelDay(),
      openOrders: answer([{ order_type: 'dine_in' }]),
      callsToday: answer([], 5),
      answeredCalls: answer([{ duration: 60 }], 3),
      paymentsToday: answer([{ amount: 120.5 }, { amount: 10 }])
    };
    const s = leadSentences(homeFigures(a, ctx()), ctx().has);
    expect(leadText(s)).toBe(
      '16 guests in house, 50% of rooms occupied and 2 arrivals today. ' +
        'The restaurant has 1 open order and has billed €0.00 today. ' +
        '5 calls so far, 2 not answered. ' +
        '€130.50 received today.'
    );
    expect(s[0].filter((r) => r.bold).map((r) => r.text)).toEqual(['16 guests', '50%', '2']);
  });

  it.each([
    { name: 'no stays', a: { activeRooms: counted(10) }, text: '0 guests in house, 0% of rooms occupied and 0 arrivals today.' },
    { name: 'no active rooms', a: { inHouseStays: counted(3) }, text: '' }
  ])('with $name', ({ a, text }) => {
    const f = homeFigures(a, ctx());
    expect(leadText(leadSentences(f, tables('hotel_rooms')))).toBe(text);
  });

  it.each([
    [1, 1, '1 call so far.'],
    [1, 0, '1 call so far, 1 not answered.'],
    [0, 0, '0 calls so far.']
  ])('%d call(s) today, %d answered', (total, ans, text) => {
    const f = homeFigures({ callsToday: counted(total), answeredCalls: counted(ans) }, ctx());
    expect(leadText(leadSentences(f, tables('calls')))).toBe(text);
  });
});

describe('calls', () => {
  it('takes the answered count from its own query, not from the rows read', () => {
    // 6,000 calls today, all answered: the day's list stops at 5,000 rows.
    const day = answer(Array.from({ length: 5_000 }, () => ({ status_code: 200, duration: 30 })), 6_000);
    const yes = answer(Array.from({ length: 6_000 }, () => ({ status_code: 200, duration: 30 })), 6_000);
    expect(callFigures(day, yes)).toEqual({ answeredToday: 6_000, missedToday: 0, talkTimeToday: '50 h 0 min' });
  });
});

describe('the attention strip', () => {
  it('lists its items in order, each with its target and tone', () => {
    const rooms = [{ id: 7, room_number: '214', status: 'ready' }];
    const a: Answers = {
      activeRooms: answer(rooms),
      inHouseStays: answer([{ id: 1, expected_checkout: '2031-03-11' }]),
      missedWakeups: answer([
        { id: 1, room_id: 7, extension: '214', wake_time: '06:30:00' },
        { id: 2, room_id: null, extension: '301', wake_time: '07:15:00' }
      ]),
      linesReady: counted(3),
      openInvoices: answer([{ due_date: '2031-03-01', total: 100, paid_total: 0 }]),
      openTills: answer([{ user_id: 12, name: 'Bar' }])
    };
    const c = ctx({ has: tables('hotel_rooms', 'restaurant_orders', 'tills_shifts') });
    const items = attentionItems(homeFigures(a, c), c, { attention: 2, update: { available: true, version: '2.4.0' } });
    expect(items.map((i) => [i.text, i.target, i.tone])).toEqual([
      ['Room 214 did not answer the 06:30 wake-up call', 'wakeups', 'danger'],
      ['Ext 301 did not answer the 07:15 wake-up call', 'wakeups', 'danger'],
      ['2 changes refused by the server', 'changes', 'danger'],
      ['3 dishes ready to serve', 'restaurant:kitchen', 'ok'],
      ['1 room due to check out', 'frontdesk:inhouse', 'warn'],
      ['1 invoice past due', 'accounting:invoices', 'warn'],
      ['You have no till open', 'tills', 'accent'],
      ['Dormelux 2.4.0 is ready to install', 'settings', 'accent']
    ]);
  });

  it('lists bills the server found paid short, with what they still owe, and not bills nobody has paid yet', () => {
    const a: Answers = {
      unpaidBills: answer([
        { id: 1, status: 'part_paid', total: 28.3, paid_total: 26.95, balance: 1.35 },
        { id: 2, status: 'issued', total: 37.54, paid_total: 28.3, balance: 9.24 },
        { id: 3, status: 'issued', total: 40, paid_total: 0, balance: 40 }
      ])
    };
    const c = ctx({ has: tables('restaurant_orders') });
    const items = attentionItems(homeFigures(a, c), c, { attention: 0, update: null });
    expect(items.map((i) => [i.text, i.target])).toEqual([['2 bills paid short: €10.59 still due', 'restaurant:bills']]);
  });

  it.each([
    { name: 'the user has a till open', tills: answer([{ user_id: '11' }]), has: ['restaurant_orders', 'tills_shifts'], can: true },
    { name: 'the tills are not read yet', tills: answer([], 0, false), has: ['restaurant_orders', 'tills_shifts'], can: true },
    { name: 'no till shifts are mirrored', tills: answer([]), has: ['restaurant_orders'], can: true },
    { name: 'the user may not open one', tills: answer([]), has: ['restaurant_orders', 'tills_shifts'], can: false },
    { name: 'neither hotel nor restaurant', tills: answer([]), has: ['tills_shifts'], can: false }
  ])('has no till item when $name', ({ tills, has, can }) => {
    const c = ctx({ has: tables(...has), can: () => can });
    const items = attentionItems(homeFigures({ openTills: tills }, c), c, { attention: 0, update: null });
    expect(items).toEqual([]);
  });
});

describe('restaurant figures', () => {
  it('counts open orders by type, most first, ties in order of appearance', () => {
    appStore.boot = {
      vocab: { restaurant: { order_types: [{ key: 'dine_in', label: 'Dine in' }, { key: 'takeaway', label: 'Takeaway' }, { key: 'delivery', label: 'Delivery' }] } }
    };
    const orders = ['delivery', 'takeaway', 'dine_in', 'takeaway', 'dine_in', 'dine_in'].map((order_type) => ({ order_type }));
    expect(openByType(orders)).toBe('3 dine in · 2 takeaway · 1 delivery');
    expect(openByType([{ order_type: 'takeaway' }, { order_type: 'delivery' }])).toBe('1 takeaway · 1 delivery');
    expect(openByType([])).toBe('');
  });

  it('counts only issued bills today, and unpaid ones from half a cent owed', () => {
    const today = [
      { id: 1, order_id: 10, status: 'paid', total: 20.1, balance: 0 },
      { id: 2, order_id: 11, status: 'open', total: 15.2, balance: 15.2 },
      { id: 4, order_id: 10, status: 'draft', total: 99, balance: 99 }
    ];
    const unpaid = [
      { id: 2, order_id: 11, status: 'open', total: 15.2, balance: 15.2 },
      { id: 3, order_id: 12, status: 'open', total: 9, balance: 0.004 },
      { id: 5, order_id: 13, status: 'open', total: 5, balance: 5 }
    ];
    const f = billFigures(today, unpaid);
    expect(f.billedToday.map((b) => b.id)).toEqual([1, 2]);
    expect(f.billedTodayAmount).toBe(35.3);
    expect(f.unpaid.map((b) => b.id)).toEqual([2, 5]);
    expect(f.unpaidAmount).toBe(20.2);
  });

  it('puts orders in their local hour and dims the hours still to come', () => {
    const cols = orderColumns([{ opened_at: `${TODAY} 09:15:00` }, { opened_at: `${TODAY} 09:50:00` }, { opened_at: 'x' }], 10);
    expect(cols).toHaveLength(24);
    expect(cols[9].values).toEqual([2]);
    expect(cols[9].tip).toMatch(/: 2 orders$/);
    expect(cols.filter((c) => c.dim).map((c) => c.key)).toEqual(Array.from({ length: 13 }, (_, i) => String(i + 11)));
    expect(cols.filter((c) => c.label !== '').map((c) => c.key)).toEqual(['0', '6', '12', '18']);
  });
});

describe('money and stock figures', () => {
  it('adds only positive balances of folios whose stay is in house', () => {
    const stays = [{ id: 1 }, { id: 2 }];
    const folios = [
      { stay_id: 1, balance: 100.1 },
      { stay_id: '2', balance: 0.2 },
      { stay_id: 2, balance: -50 },
      { stay_id: 3, balance: 400 }
    ];
    expect(folioBalance(folios, stays)).toBe(100.3);
  });

  it.each([
    { n: 6, labels: ['Cash', 'Card', 'Bank transfer', 'Upi', 'Other'], other: 3 },
    { n: 5, labels: ['Cash', 'Card', 'Bank transfer', 'Upi', 'Voucher'], other: 0 }
  ])('shows $n payment methods as $labels', ({ n, labels, other }) => {
    const methods = ['cash', 'card', 'bank_transfer', 'upi', 'voucher', 'cheque'].slice(0, n);
    const payments = methods.map((method, i) => ({ method, amount: 60 - i * 10 }));
    const segs = methodMix(payments);
    expect(segs.map((s) => s.label)).toEqual(labels);
    expect(segs.map((s) => s.color)).toEqual(['var(--c1)', 'var(--c2)', 'var(--c3)', 'var(--c4)', 'var(--c5)']);
    if (other) expect(segs[4]).toMatchObject({ key: '_other', n: 20 + 10 });
    expect(segs[0].tip).toBe('Cash  €60.00');
  });

  it('counts an empty method as "other" and sums cents exactly', () => {
    const segs = methodMix([{ method: '', amount: 0.1 }, { method: null, amount: 0.2 }]);
    expect(segs).toEqual([{ key: 'other', label: 'Other', n: 0.3, color: 'var(--c1)', tip: 'Other  €0.30' }]);
  });

  it('finds items at or below their reorder level, counting every stock row', () => {
    const items = [
      { id: 1, item_name: 'Flour', reorder_level: 10 },
      { id: 2, item_name: 'Rice', reorder_level: 5 },
      { id: 3, item_name: 'Café moulu', reorder_level: 2 },
      { id: 4, item_name: 'Oil', reorder_level: 4 }
    ];
    const onHand = [
      { inventory_id: 1, on_hand: 6 },
      { inventory_id: 1, on_hand: 5 },
      { inventory_id: 2, on_hand: 5 },
      { inventory_id: '4', on_hand: 1 }
    ];
    expect(lowStock(items, onHand)).toEqual(['Rice', 'Café moulu', 'Oil']);
  });
});

describe('presence', () => {
  const states = ctx().presenceStates;

  it('counts colleagues by state, most first, an empty state as offline', () => {
    const rows = [{ presence_status: 'busy' }, { presence_status: '' }, { presence_status: 'busy' }, { presence_status: null }, { presence_status: 'available' }, { presence_status: 'dnd' }];
    expect(presenceMix(rows, states).map((s) => [s.key, s.n, s.label, s.color])).toEqual([
      ['busy', 2, 'Busy', '#d9534f'],
      ['offline', 2, 'Offline', 'var(--track-strong)'],
      ['available', 1, 'Available', '#2e9d5b'],
      ['dnd', 1, 'Offline', 'var(--track-strong)']
    ]);
  });

  it('queues the change with a patch on the user\'s directory row', () => {
    expect(presenceChange('busy', 11, 'At the desk', states)).toEqual({
      action: 'presence.set',
      body: { state: 'busy', message: 'At the desk' },
      label: 'Status: Busy',
      patches: [{ key: 'directory', row_id: '11', values: { presence_status: 'busy' } }]
    });
    expect(presenceChange('lunch', 11, '', states).label).toBe('Status: lunch');
  });
});

describe('cards', () => {
  it('gives a phone card shown only for the directory one fact and no Open button', () => {
    const c = ctx({ has: tables('directory'), user: { id: 11, displayName: 'M', extension: '' } });
    const card = phoneCard(homeFigures({ activeColleagues: answer([{ presence_status: 'available' }, { presence_status: 'busy' }]) }, c), c);
    expect(card.open).toBeNull();
    expect(card.sub).toBe('No extension on your account');
    expect(card.facts.map((f) => [f.label, f.value])).toEqual([['Colleagues available', '1 of 2']]);
    expect(card.links.map((l) => l.label)).toEqual(['Colleagues']);
  });

  it('hides tables in use without active tables, and bills without the bills table', () => {
    const c = ctx({ has: tables('restaurant_orders'), can: () => false });
    const card = restaurantCard(homeFigures({ openOrders: answer([{ table_id: 3, order_type: 'dine_in' }]) }, c), c);
    expect(card.facts.map((f) => f.label)).toEqual(['Open orders', 'Ready to serve', 'Orders today']);
    expect(card.links.map((l) => l.label)).toEqual(['Floor', 'Orders', 'Kitchen']);
  });

  it('offers new orders of the types that need no table, room service only with stays', () => {
    appStore.boot = {
      vocab: {
        restaurant: {
          order_types: [{ key: 'dine_in', label: 'Dine in' }, { key: 'takeaway', label: 'Takeaway' }, { key: 'room_service', label: 'Room service' }],
          table_order_types: ['dine_in']
        }
      }
    };
    const labels = (has: string[]) => {
      const c = ctx({ has: tables(...has) });
      return restaurantCard(homeFigures({}, c), c).links.filter((l) => l.primary).map((l) => [l.label, l.target]);
    };
    expect(labels(['restaurant_orders'])).toEqual([['New takeaway', 'restaurant:new-takeaway']]);
    expect(labels(['restaurant_orders', 'hotel_stays'])).toEqual([
      ['New takeaway', 'restaurant:new-takeaway'],
      ['New room service', 'restaurant:new-room_service']
    ]);
  });

  it('writes the wake-up fact from the missed count, else the next call', () => {
    const c = ctx({ has: tables('hotel_rooms', 'wakeup_calls') });
    const sub = (a: Answers) => hotelCard(homeFigures(a, c), c, 'UTC').facts.find((f) => f.label === 'Wake-up calls');
    expect(sub({ missedWakeups: answer([{ id: 1 }], 25) })).toMatchObject({ sub: '25 not answered', tone: 'bad' });
    expect(sub({ nextWakeup: answer([{ wake_date: '2099-01-01', wake_time: '06:45:00' }], 4) })).toMatchObject({ value: '4' });
    expect(sub({ nextWakeup: answer([{ wake_date: '2099-01-01', wake_time: '06:45:00' }], 4) })?.sub).toMatch(/^next 06:45 /);
    expect(sub({})).toMatchObject({ sub: 'none set', tone: undefined });
  });

  it('writes low stock as two names and an ellipsis, tills by name', () => {
    const c = ctx({ has: tables('stock_inventory', 'tills_open') });
    const items = ['A', 'B', 'C'].map((n, i) => ({ id: i, item_name: n, reorder_level: 1 }));
    const f = homeFigures({ reorderItems: answer(items), openTills: answer([{ name: 'Bar' }, { name: 'Lobby' }, { name: 'Pool' }]) }, c);
    const card = accountingCard(f, c);
    expect(card.open).toBe('stock');
    expect(card.facts.map((x) => [x.label, x.value, x.sub])).toEqual([
      ['Tills open', '3', 'Bar, Lobby'],
      ['Low stock', '3', 'A, B…']
    ]);
  });
});

describe('navigation', () => {
  it.each([
    ['frontdesk:inhouse', ['frontdesk', 'inhouse'], false],
    ['restaurant:new-room_service', ['restaurant', 'new-room_service'], false],
    ['calls', ['calls', ''], false],
    ['@dialer', null, true]
  ])('%s', (target, go, dialer) => {
    const store = { go: vi.fn(), dialer: false };
    goTarget(target, store);
    if (go) expect(store.go).toHaveBeenCalledWith(...go);
    else expect(store.go).not.toHaveBeenCalled();
    expect(store.dialer).toBe(dialer);
  });
});

// The core's reading of a spec over a table in insertion order: filters,
// order, a page of at most 10,000 rows, and the count of every match.
function mirror(tables: Record<string, Row[]>) {
  const cmp = (a: unknown, b: unknown) => (a == null || b == null ? NaN : a < b ? -1 : a > b ? 1 : 0);
  const holds = (r: Row, [col, op, v]: [string, string, unknown?]) => {
    const x = r[col];
    if (op === 'in') return Array.isArray(v) && v.includes(x);
    if (v === null) return op === '=' ? x == null : op === '!=' ? x != null : false;
    const c = cmp(x, v);
    return { '=': c === 0, '!=': c !== 0 && !Number.isNaN(c), '<': c < 0, '<=': c <= 0, '>': c > 0, '>=': c >= 0 }[op] ?? false;
  };
  return async <R = Row>(key: string, spec: QuerySpec): Promise<{ rows: R[]; total: number; ready: boolean }> => {
    let rows = (tables[key] ?? []).filter((r) => (spec.where ?? []).every((w) => holds(r, w as [string, string, unknown?])));
    for (const [col, dir] of [...(spec.order ?? [])].reverse()) {
      rows = [...rows].sort((a, b) => (cmp(a[col], b[col]) || 0) * (dir === 'desc' ? -1 : 1));
    }
    const offset = spec.offset ?? 0;
    const limit = Math.min(spec.limit ?? 500, QUERY_PAGE_ROWS);
    return { rows: rows.slice(offset, offset + limit) as R[], total: rows.length, ready: true };
  };
}

// Home's way of running its queries: the stays and today's orders first,
// then the queries built from their ids.
async function runHome(tables: Record<string, Row[]>): Promise<Record<HomeQueryName, Answer>> {
  const query = mirror(tables);
  const inputs = { today: TODAY, dayStart: `${TODAY} 00:00:00`, userId: 11, inHouseStayIds: [] as unknown[], todayOrderIds: [] as unknown[] };
  const run = async (name: HomeQueryName) => {
    const q = homeQuery(name, inputs);
    return q.complete ? await readAll(query, q.table, q.spec, COMPLETE_CAP) : await query(q.table, q.spec);
  };
  const answers: Answers = {};
  answers.inHouseStays = (await run('inHouseStays'))!;
  answers.todayOrders = (await run('todayOrders'))!;
  inputs.inHouseStayIds = distinctIds(answers.inHouseStays.rows);
  inputs.todayOrderIds = distinctIds(answers.todayOrders.rows);
  for (const name of HOME_QUERY_NAMES) answers[name] ??= (await run(name))!;
  return answers as Record<HomeQueryName, Answer>;
}

describe('Home reads at the size of a busy business', () => {
  // 3,205 older bills of older orders and 5,400 folios of past stays
  // written before today's: a read of the first rows would miss today.
  function busyMirror() {
    const orders: Row[] = [];
    const bills: Row[] = [];
    for (let i = 1; i <= 3_205; i++) {
      orders.push({ id: i, business_date: '2031-02-01', status: 'closed' });
      bills.push({ id: i, order_id: i, status: 'paid', total: 10, balance: 0 });
    }
    orders.push({ id: 5001, business_date: TODAY, status: 'open' }, { id: 5002, business_date: `${TODAY} 00:00:00`, status: 'void' });
    orders.push({ id: 5003, business_date: '2031-03-13', status: 'open' });
    bills.push(
      { id: 6001, order_id: 5001, status: 'issued', total: 42.35, balance: 42.35 },
      { id: 6002, order_id: 5002, status: 'paid', total: 7.1, balance: 0 },
      { id: 6003, order_id: 5001, status: 'draft', total: 99, balance: 99 },
      { id: 6004, order_id: 5003, status: 'issued', total: 3, balance: 3 }
    );
    const folios: Row[] = Array.from({ length: 5_400 }, (_, i) => ({ id: i + 1, stay_id: i + 1, balance: 50 }));
    folios.push({ id: 9001, stay_id: 8001, balance: 120.4 }, { id: 9002, stay_id: 8002, balance: -20 }, { id: 9003, stay_id: 8001, balance: 0.6 });
    const stays = [
      { id: 8001, status: 'in_house', adults: 2, children: 0 },
      { id: 8002, status: 'in_house', adults: 1, children: 0 }
    ];
    return { restaurant_orders: orders, restaurant_bills: bills, hotel_folios: folios, hotel_stays: stays };
  }

  it("finds today's bills, the unpaid ones and the in-house folios past the older rows", async () => {
    const answers = await runHome(busyMirror());
    const f = homeFigures(answers, ctx());
    expect(f.billedTodayCount).toBe(2);
    expect(f.billedTodayAmount).toBe(49.45);
    expect([f.unpaidBills, f.unpaidAmount]).toEqual([2, 45.35]);
    expect(f.folioBalance).toBe(121);
    expect(answers.billsToday.rows.map((b) => b.id)).toEqual([6001, 6002]);
  });

  it('reads nothing of a table it only needs part of', async () => {
    const answers = await runHome(busyMirror());
    expect(answers.inHouseFolios.rows.map((r) => r.id)).toEqual([9001, 9003]);
    expect(answers.todayOrders.rows.map((r) => r.id)).toEqual([5001, 5002]);
    expect(answers.unpaidBills.total).toBe(2);
  });

  it('asks for no rows by id before it knows any', () => {
    const q = homeQueries({ today: TODAY, dayStart: '', userId: 11, inHouseStayIds: [], todayOrderIds: [] });
    expect(q.billsToday.spec.where?.[0]).toEqual(['order_id', 'in', [-1]]);
    expect(q.inHouseFolios.spec.where?.[0]).toEqual(['stay_id', 'in', [-1]]);
    expect(nextDay('2031-12-31')).toBe('2032-01-01');
  });
});

describe('first answers', () => {
  // The cards wait for these: a synced mirror answers ready even when it has
  // nothing, a mirror still syncing only with what it already holds.
  const names: HomeQueryName[] = ['activeRooms', 'openTills'];
  it.each<[string, Answers, boolean]>([
    ['nothing answered yet', {}, false],
    ['one of the two', { activeRooms: answer([]) }, false],
    ['the empty answer screens start with', { activeRooms: answer([]), openTills: { rows: [], total: 0, ready: false } }, false],
    ['empty answers of a synced mirror', { activeRooms: answer([]), openTills: answer([]) }, true],
    ['a count and rows from a mirror still syncing', { activeRooms: answer([{ id: 1 }], 1, false), openTills: answer([], 3, false) }, true],
    ['both, beside others still to come', { activeRooms: answer([]), openTills: answer([]), newVoicemail: undefined }, true]
  ])('%s', (_, answers, expected) => {
    expect(allAnswered(answers, names)).toBe(expected);
  });

  it("names each query's table whatever its inputs", () => {
    const inputs = { today: TODAY, dayStart: `${TODAY} 00:00:00`, userId: 11, inHouseStayIds: [8001], todayOrderIds: [5001] };
    for (const n of HOME_QUERY_NAMES) expect(queryTable(n), n).toBe(homeQuery(n, inputs).table);
  });
});

describe('whole reads', () => {
  it('reads the lists it sums in full, in id order, and nothing else', () => {
    const q = homeQueries({ today: TODAY, dayStart: '', userId: 11, inHouseStayIds: [], todayOrderIds: [] });
    const whole = Object.entries(q).filter(([, v]) => v.complete);
    expect(whole.map(([k]) => k).sort()).toEqual([
      'answeredCalls',
      'billsToday',
      'inHouseFolios',
      'paymentsWeek',
      'stockOnHand',
      'todayOrders',
      'unpaidBills'
    ]);
    for (const [, v] of whole) expect(v.spec.order).toEqual([['id', 'asc']]);
    for (const [name, v] of Object.entries(q)) if (!v.complete) expect(v.spec.limit, name).toBeGreaterThan(0);
  });
});

describe('goTarget through the store', () => {
  it('turns wake-ups into the front desk tab when the hotel is mirrored', () => {
    appStore.boot = { tables: { hotel_rooms: {} } };
    goTarget('wakeups', appStore);
    expect([appStore.view, appStore.tab]).toEqual(['frontdesk', 'wakeups']);
    appStore.go('home');
  });
});
