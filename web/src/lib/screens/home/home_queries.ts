// What Home reads from the mirror: one query per figure group, each spec
// built from the few values it needs, so that a change of one input (the
// bootstrap's user or clock offset, the stays in house, today's orders)
// re-runs only the queries built from it. Counts come from a query's total;
// only the lists that are summed read rows. Lists whose sums must be whole
// (payments this week, stock on hand, answered calls, today's and unpaid
// bills, in-house folios) are read page by page, since one query answers at
// most a page of rows, and each asks the mirror for just the rows its figure
// sums: a read of the whole table would leave out its newest rows once the
// table outgrows the page.
import type { QuerySpec, Row } from '$lib/api';
import { localDate } from '$lib/hotel_vocab.svelte';
import { activeWakeupStatuses } from '$lib/wakeups/wakeup_kit';

/** The most rows a list read in pages holds; far beyond any day's or week's. */
export const COMPLETE_CAP = 500_000;

export interface HomeQuery {
  table: string;
  spec: QuerySpec;
  /** Read every matching row, page by page (in id order, so pages never skip a row). */
  complete?: boolean;
}

export interface QueryInputs {
  today: string;
  /** Start of the current day in the server's clock, "YYYY-MM-DD HH:MM:SS". */
  dayStart: string;
  userId: number;
  /** The ids of the stays in house. */
  inHouseStayIds: unknown[];
  /** The ids of today's orders, whatever their state. */
  todayOrderIds: unknown[];
}

/**
 * The instant of the PC's local midnight that began `now`'s day, in the
 * server's clock (`offset` seconds from UTC), as "YYYY-MM-DD HH:MM:SS".
 */
export function serverDayStart(offset: number, now: Date = new Date()): string {
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const shifted = new Date(midnight.getTime() + (Number.isFinite(offset) ? offset : 0) * 1000);
  return shifted.toISOString().slice(0, 19).replace('T', ' ');
}

const BOOKED = ['hold', 'pending', 'confirmed'];

export type HomeQueryName =
  | 'activeRooms'
  | 'inHouseStays'
  | 'arrivalsToday'
  | 'arrivalsWeek'
  | 'openRoomTasks'
  | 'inHouseFolios'
  | 'nextWakeup'
  | 'missedWakeups'
  | 'openOrders'
  | 'ordersToday'
  | 'linesNotSent'
  | 'linesCooking'
  | 'linesReady'
  | 'activeTables'
  | 'todayOrders'
  | 'billsToday'
  | 'unpaidBills'
  | 'callsToday'
  | 'answeredCalls'
  | 'newVoicemail'
  | 'activeColleagues'
  | 'myDirectoryRow'
  | 'paymentsWeek'
  | 'paymentsToday'
  | 'openInvoices'
  | 'openSupplierBills'
  | 'reorderItems'
  | 'stockOnHand'
  | 'openTills';

const WHOLE = (spec: QuerySpec): QuerySpec => ({ ...spec, order: [['id', 'asc']] });
const listOrNone = (ids: unknown[]) => (ids.length ? ids : [-1]);

/** The calendar day after a YYYY-MM-DD day, in the same form. */
export function nextDay(day: string): string {
  const [y, m, d] = day.split('-').map(Number);
  const t = new Date(y, m - 1, d + 1);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${t.getFullYear()}-${pad(t.getMonth() + 1)}-${pad(t.getDate())}`;
}

// Each query reads only the inputs it names, so a reactive caller that
// hands in getters follows just those.
const QUERIES: Record<HomeQueryName, (q: QueryInputs) => HomeQuery> = {
  activeRooms: () => ({ table: 'hotel_rooms', spec: { where: [['is_active', '=', 1]], limit: 5_000 } }),
  inHouseStays: () => ({ table: 'hotel_stays', spec: { where: [['status', '=', 'in_house']], limit: 5_000 } }),
  arrivalsToday: (q) => ({
    table: 'hotel_reservations',
    spec: { where: [['status', 'in', BOOKED], ['checkin_date', '=', q.today]], limit: 1 }
  }),
  arrivalsWeek: (q) => ({
    table: 'hotel_reservations',
    spec: {
      where: [['status', 'in', BOOKED], ['checkin_date', '>=', q.today], ['checkin_date', '<=', localDate(6)]],
      limit: 5_000
    }
  }),
  openRoomTasks: () => ({ table: 'hotel_room_tasks', spec: { where: [['status', 'in', ['open', 'started']]], limit: 1 } }),
  // Only a positive balance of a stay in house adds to what guests owe.
  inHouseFolios: (q) => ({
    table: 'hotel_folios',
    spec: WHOLE({ where: [['stay_id', 'in', listOrNone(q.inHouseStayIds)], ['balance', '>', 0]] }),
    complete: true
  }),
  nextWakeup: () => ({
    table: 'wakeup_calls',
    spec: {
      where: [['status', 'in', [...activeWakeupStatuses]]],
      order: [['wake_date', 'asc'], ['wake_time', 'asc']],
      limit: 1
    }
  }),
  missedWakeups: () => ({
    table: 'wakeup_calls',
    spec: { where: [['status', '=', 'escalated'], ['acknowledged_at', '=', null]], limit: 20 }
  }),
  openOrders: () => ({ table: 'restaurant_orders', spec: { where: [['status', 'in', ['open', 'billed']]], limit: 2_000 } }),
  ordersToday: (q) => ({
    table: 'restaurant_orders',
    spec: { where: [['business_date', '=', q.today], ['status', '!=', 'void']], limit: 5_000 }
  }),
  linesNotSent: () => ({ table: 'restaurant_order_lines', spec: { where: [['status', '=', 'new']], limit: 1 } }),
  linesCooking: () => ({ table: 'restaurant_order_lines', spec: { where: [['status', 'in', ['sent', 'preparing']]], limit: 1 } }),
  linesReady: () => ({ table: 'restaurant_order_lines', spec: { where: [['status', '=', 'ready']], limit: 1 } }),
  activeTables: () => ({ table: 'restaurant_tables', spec: { where: [['is_active', '=', 1]], limit: 1 } }),
  // Today's orders in any state (a business date written with a time too
  // is still today's): their bills are the day's bills.
  todayOrders: (q) => ({
    table: 'restaurant_orders',
    spec: WHOLE({ where: [['business_date', '>=', q.today], ['business_date', '<', nextDay(q.today)]] }),
    complete: true
  }),
  billsToday: (q) => ({
    table: 'restaurant_bills',
    spec: WHOLE({ where: [['order_id', 'in', listOrNone(q.todayOrderIds)], ['status', '!=', 'draft']] }),
    complete: true
  }),
  unpaidBills: () => ({
    table: 'restaurant_bills',
    spec: WHOLE({ where: [['status', '!=', 'draft'], ['balance', '>', 0.005]] }),
    complete: true
  }),
  callsToday: (q) => ({ table: 'calls', spec: { where: [['start_time', '>=', q.dayStart]], limit: 5_000 } }),
  // Answered calls are counted and timed on their own: the day's list is
  // read only up to its limit, and calls past it are not unanswered ones.
  answeredCalls: (q) => ({
    table: 'calls',
    spec: WHOLE({ where: [['start_time', '>=', q.dayStart], ['status_code', '=', 200]] }),
    complete: true
  }),
  newVoicemail: () => ({ table: 'voicemail', spec: { where: [['is_new', '=', 1]], limit: 1 } }),
  activeColleagues: () => ({ table: 'directory', spec: { where: [['admin_status', '=', 'active']], limit: 5_000 } }),
  myDirectoryRow: (q) => ({ table: 'directory', spec: { where: [['id', '=', q.userId]], limit: 1 } }),
  paymentsWeek: () => ({
    table: 'acct_payments',
    spec: WHOLE({ where: [['business_date', '>=', localDate(-6)]] }),
    complete: true
  }),
  paymentsToday: (q) => ({ table: 'acct_payments', spec: { where: [['received_at', '>=', q.dayStart]], limit: 3_000 } }),
  openInvoices: () => ({
    table: 'acct_documents',
    spec: { where: [['doc_type', '=', 'invoice'], ['status', 'in', ['issued', 'part_paid']]], limit: 3_000 }
  }),
  openSupplierBills: () => ({ table: 'acct_bills', spec: { where: [['status', 'in', ['recorded', 'part_paid']]], limit: 3_000 } }),
  reorderItems: () => ({
    table: 'stock_inventory',
    spec: { where: [['track_stock', '=', 1], ['is_active', '=', 1], ['reorder_level', '>', 0]], limit: 5_000 }
  }),
  stockOnHand: () => ({ table: 'stock_on_hand', spec: WHOLE({}), complete: true }),
  openTills: () => ({ table: 'tills_open', spec: { limit: 500 } })
};

export const HOME_QUERY_NAMES = Object.keys(QUERIES) as HomeQueryName[];

const NO_INPUTS: QueryInputs = { today: '', dayStart: '', userId: -1, inHouseStayIds: [], todayOrderIds: [] };

/** The table a query reads, whatever its inputs. */
export function queryTable(name: HomeQueryName): string {
  return QUERIES[name](NO_INPUTS).table;
}

/** One of Home's queries, built from the inputs it reads. */
export function homeQuery(name: HomeQueryName, q: QueryInputs): HomeQuery {
  return QUERIES[name](q);
}

/** Every query Home runs, whatever tables the workspace mirrors. */
export function homeQueries(q: QueryInputs): Record<HomeQueryName, HomeQuery> {
  return Object.fromEntries(HOME_QUERY_NAMES.map((n) => [n, homeQuery(n, q)])) as Record<HomeQueryName, HomeQuery>;
}

/** The distinct values of a column (compared as text), in the order first seen; empty ones left out. */
export function distinctIds(rows: readonly Row[], column = 'id'): unknown[] {
  const seen = new Map<string, unknown>();
  for (const r of rows) {
    const v = r[column];
    if (v == null || v === '') continue;
    const k = String(v);
    if (!seen.has(k)) seen.set(k, v);
  }
  return [...seen.values()];
}

/** Two id lists hold the same ids in the same order. */
export function sameIds(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}
