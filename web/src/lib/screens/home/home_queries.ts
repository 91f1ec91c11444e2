// What Home reads from the mirror: one query per figure group, each spec
// built from the few values fixed when the screen opens. Counts come from a
// query's total; only the lists that are summed read rows. Lists whose sums
// must be whole (payments this week, stock on hand, answered calls) are read
// page by page, since one query answers at most a page of rows.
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
  /** The distinct order ids of the bills read. */
  billOrderIds: unknown[];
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
  | 'allFolios'
  | 'nextWakeup'
  | 'missedWakeups'
  | 'openOrders'
  | 'ordersToday'
  | 'linesNotSent'
  | 'linesCooking'
  | 'linesReady'
  | 'activeTables'
  | 'allBills'
  | 'billOrders'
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

/** Every query Home runs, whatever tables the workspace mirrors. */
export function homeQueries(q: QueryInputs): Record<HomeQueryName, HomeQuery> {
  const { today, dayStart } = q;
  return {
    activeRooms: { table: 'hotel_rooms', spec: { where: [['is_active', '=', 1]], limit: 5_000 } },
    inHouseStays: { table: 'hotel_stays', spec: { where: [['status', '=', 'in_house']], limit: 5_000 } },
    arrivalsToday: {
      table: 'hotel_reservations',
      spec: { where: [['status', 'in', BOOKED], ['checkin_date', '=', today]], limit: 1 }
    },
    arrivalsWeek: {
      table: 'hotel_reservations',
      spec: {
        where: [['status', 'in', BOOKED], ['checkin_date', '>=', today], ['checkin_date', '<=', localDate(6)]],
        limit: 5_000
      }
    },
    openRoomTasks: { table: 'hotel_room_tasks', spec: { where: [['status', 'in', ['open', 'started']]], limit: 1 } },
    allFolios: { table: 'hotel_folios', spec: { limit: 5_000 } },
    nextWakeup: {
      table: 'wakeup_calls',
      spec: {
        where: [['status', 'in', [...activeWakeupStatuses]]],
        order: [['wake_date', 'asc'], ['wake_time', 'asc']],
        limit: 1
      }
    },
    missedWakeups: {
      table: 'wakeup_calls',
      spec: { where: [['status', '=', 'escalated'], ['acknowledged_at', '=', null]], limit: 20 }
    },
    openOrders: { table: 'restaurant_orders', spec: { where: [['status', 'in', ['open', 'billed']]], limit: 2_000 } },
    ordersToday: {
      table: 'restaurant_orders',
      spec: { where: [['business_date', '=', today], ['status', '!=', 'void']], limit: 5_000 }
    },
    linesNotSent: { table: 'restaurant_order_lines', spec: { where: [['status', '=', 'new']], limit: 1 } },
    linesCooking: { table: 'restaurant_order_lines', spec: { where: [['status', 'in', ['sent', 'preparing']]], limit: 1 } },
    linesReady: { table: 'restaurant_order_lines', spec: { where: [['status', '=', 'ready']], limit: 1 } },
    activeTables: { table: 'restaurant_tables', spec: { where: [['is_active', '=', 1]], limit: 1 } },
    allBills: { table: 'restaurant_bills', spec: { limit: 3_000 } },
    billOrders: {
      table: 'restaurant_orders',
      spec: { where: [['id', 'in', q.billOrderIds.length ? q.billOrderIds : [-1]]], limit: 5_000 }
    },
    callsToday: { table: 'calls', spec: { where: [['start_time', '>=', dayStart]], limit: 5_000 } },
    // Answered calls are counted and timed on their own: the day's list is
    // read only up to its limit, and calls past it are not unanswered ones.
    answeredCalls: {
      table: 'calls',
      spec: { where: [['start_time', '>=', dayStart], ['status_code', '=', 200]], order: [['id', 'asc']] },
      complete: true
    },
    newVoicemail: { table: 'voicemail', spec: { where: [['is_new', '=', 1]], limit: 1 } },
    activeColleagues: { table: 'directory', spec: { where: [['admin_status', '=', 'active']], limit: 5_000 } },
    myDirectoryRow: { table: 'directory', spec: { where: [['id', '=', q.userId]], limit: 1 } },
    paymentsWeek: {
      table: 'acct_payments',
      spec: { where: [['business_date', '>=', localDate(-6)]], order: [['id', 'asc']] },
      complete: true
    },
    paymentsToday: { table: 'acct_payments', spec: { where: [['received_at', '>=', dayStart]], limit: 3_000 } },
    openInvoices: {
      table: 'acct_documents',
      spec: { where: [['doc_type', '=', 'invoice'], ['status', 'in', ['issued', 'part_paid']]], limit: 3_000 }
    },
    openSupplierBills: { table: 'acct_bills', spec: { where: [['status', 'in', ['recorded', 'part_paid']]], limit: 3_000 } },
    reorderItems: {
      table: 'stock_inventory',
      spec: { where: [['track_stock', '=', 1], ['is_active', '=', 1], ['reorder_level', '>', 0]], limit: 5_000 }
    },
    stockOnHand: { table: 'stock_on_hand', spec: { order: [['id', 'asc']] }, complete: true },
    openTills: { table: 'tills_open', spec: { limit: 500 } }
  };
}

/** The distinct order ids of bills (compared as text), in the order first seen. */
export function billOrderIds(bills: readonly Row[]): unknown[] {
  const seen = new Map<string, unknown>();
  for (const b of bills) {
    if (b.order_id == null || b.order_id === '') continue;
    const k = String(b.order_id);
    if (!seen.has(k)) seen.set(k, b.order_id);
  }
  return [...seen.values()];
}
