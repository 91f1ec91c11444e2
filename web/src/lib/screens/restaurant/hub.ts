// The restaurant hub's rules: what it asks of the mirror, how it names and
// ages orders, the floor's sections, the day's figures, the quick search and
// the "Served" operation. Everything here is computed from rows the screen
// passes in; ages take the clock as an argument so the screen can move them
// on with a minute timer even when no row changes.
import type { QuerySpec, Row } from '$lib/api';
import { formatMoney } from '$lib/money';
import { labelOf, orderTotals, restaurantVocab, tableState, type TableState } from '$lib/restaurant/restaurant_kit';
import { parseServerTime, serverNow } from '$lib/format';
import { refOf } from '$lib/live_query.svelte';

export const HUB_TABS = ['floor', 'orders', 'kitchen', 'bills', 'tills'] as const;
export type HubTab = (typeof HUB_TABS)[number];
export type BillsFilter = 'unpaid' | 'all';

const MONEY_TOLERANCE = 0.005;

// ---- queries ----

export const outletsSpec = (): QuerySpec => ({
  where: [['is_active', '=', 1]],
  order: [['sort_order', 'asc'], ['id', 'asc']],
  limit: 100
});

const outletKey = (outlet: Row | null | undefined): unknown => (outlet ? outlet.id : -1);

export const areasSpec = (outlet: Row | null | undefined): QuerySpec => ({
  where: [['outlet_id', '=', outletKey(outlet)], ['is_active', '=', 1]],
  order: [['sort_order', 'asc']],
  limit: 200
});

export const tablesSpec = (outlet: Row | null | undefined): QuerySpec => ({
  where: [['outlet_id', '=', outletKey(outlet)], ['is_active', '=', 1]],
  order: [['sort_order', 'asc'], ['label', 'asc']],
  limit: 1_000
});

export const openOrdersSpec = (): QuerySpec => ({
  where: [['status', 'in', ['open', 'billed']]],
  order: [['opened_at', 'asc']],
  limit: 2_000
});

/** An order's key among lines: its server id, or its local row id while it has none. */
export function orderKey(order: Row): string {
  return order.id != null ? String(order.id) : String(order._rid);
}

export function linesSpec(orders: readonly Row[]): QuerySpec {
  const ids = orders.map((o) => (o.id != null ? o.id : o._rid));
  return { where: [['order_id', 'in', ids.length ? ids : [-1]]], limit: 20_000 };
}

export const billsSpec = (): QuerySpec => ({ order: [['id', 'desc']], limit: 3_000 });

export function billOrdersSpec(bills: readonly Row[]): QuerySpec {
  const ids = [...new Set(bills.map((b) => b.order_id).filter((id) => id != null))];
  return { where: [['id', 'in', ids.length ? ids : [-1]]], limit: 5_000 };
}

export const tillSpec = (userId: unknown): QuerySpec => ({
  where: [['user_id', '=', userId ?? -1]],
  limit: 1
});

// ---- outlet, orders, lines ----

export function chosenOutlet(outlets: readonly Row[], id: unknown): Row | null {
  return outlets.find((o) => id != null && String(o.id) === String(id)) ?? outlets[0] ?? null;
}

export function outletOrders(orders: readonly Row[], outlet: Row | null): Row[] {
  if (!outlet) return [];
  return orders.filter((o) => String(o.outlet_id) === String(outlet.id));
}

/** Lines grouped by the order they belong to (by `orderKey`). */
export function linesByOrder(lines: readonly Row[]): Map<string, Row[]> {
  const map = new Map<string, Row[]>();
  for (const l of lines) {
    const k = String(l.order_id);
    const list = map.get(k);
    if (list) list.push(l);
    else map.set(k, [l]);
  }
  return map;
}

/** For each table id, its open order; the later opened one when two name it. */
export function ordersAtTables(orders: readonly Row[]): Map<string, Row> {
  const map = new Map<string, Row>();
  for (const o of orders) {
    if (o.table_id == null) continue;
    const k = String(o.table_id);
    const had = map.get(k);
    if (!had || String(o.opened_at ?? '') >= String(had.opened_at ?? '')) map.set(k, o);
  }
  return map;
}

export function tablesById(tables: readonly Row[]): Map<string, Row> {
  return new Map(tables.map((t) => [String(t.id), t]));
}

export function orderNumberText(order: Row): string {
  return order.order_no ? `#${order.order_no}` : '#…';
}

export function orderName(order: Row, tables: Map<string, Row>): string {
  if (order.table_id != null) return `Table ${tables.get(String(order.table_id))?.label ?? ''}`;
  const type = labelOf(restaurantVocab.orderTypes, String(order.order_type ?? ''));
  return order.order_no ? `${type} #${order.order_no}` : type;
}

/** The badge of an order: its table's label, or its number. */
export function orderBadge(order: Row, tables: Map<string, Row>): string {
  const t = order.table_id != null ? tables.get(String(order.table_id)) : undefined;
  return t ? String(t.label) : orderNumberText(order);
}

/** Whole minutes from a server-local time to `now` (ms), never below 0. */
export function minutesAt(serverTime: string | null | undefined, now: number): number {
  const at = parseServerTime(serverTime).getTime();
  if (!Number.isFinite(at)) return 0;
  return Math.max(0, Math.round((now - at) / 60_000));
}

export function ageText(minutes: number): string {
  if (minutes < 60) return `${minutes}m`;
  if (minutes < 1_440) return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
  return `${Math.floor(minutes / 1_440)}d`;
}

export function itemCountText(lines: readonly Row[]): string {
  let n = 0;
  for (const l of lines) {
    if (l.status === 'void') continue;
    const q = l.qty == null || l.qty === '' ? 1 : Number(l.qty);
    n += Number.isFinite(q) ? q : 1;
  }
  return `${n} ${n === 1 ? 'item' : 'items'}`;
}

function qtySum(lines: readonly Row[]): number {
  return lines.reduce((s, l) => {
    const q = l.qty == null || l.qty === '' ? 1 : Number(l.qty);
    return s + (Number.isFinite(q) ? q : 1);
  }, 0);
}

export const isPendingRow = (row: Row): boolean => row._pending === 1 || row._pending === true;

/** One open order with what every part of the hub shows of it. */
export interface HubOrder {
  row: Row;
  rid: string;
  lines: Row[];
  state: TableState;
  net: number;
  name: string;
  badge: string;
  ready: Row[];
  unsent: Row[];
}

export function hubOrders(orders: readonly Row[], lines: Map<string, Row[]>, tables: Map<string, Row>): HubOrder[] {
  return orders.map((row) => {
    const own = lines.get(orderKey(row)) ?? [];
    return {
      row,
      rid: String(row._rid),
      lines: own,
      state: tableState(row, own),
      net: orderTotals(row, own).net,
      name: orderName(row, tables),
      badge: orderBadge(row, tables),
      ready: own.filter((l) => l.status === 'ready'),
      unsent: own.filter((l) => l.status === 'new')
    };
  });
}

export function readyText(o: HubOrder): string {
  const n = qtySum(o.ready);
  const who = o.row.customer_name ? ` · ${o.row.customer_name}` : '';
  return `${n} ${n === 1 ? 'dish' : 'dishes'} at the pass${who}`;
}

// ---- the floor ----

export interface FloorTile {
  table: Row;
  order: HubOrder | null;
}

export interface FloorSection {
  name: string;
  tiles: FloorTile[];
}

export function floorSections(areas: readonly Row[], tables: readonly Row[], orders: readonly HubOrder[]): FloorSection[] {
  const byTable = new Map<string, HubOrder>();
  const atTables = ordersAtTables(orders.map((o) => o.row));
  for (const o of orders) if (o.row.table_id != null && atTables.get(String(o.row.table_id)) === o.row) byTable.set(String(o.row.table_id), o);
  const tile = (t: Row): FloorTile => ({ table: t, order: byTable.get(String(t.id)) ?? null });
  const known = new Set(areas.map((a) => String(a.id)));
  const sections: FloorSection[] = areas.map((a) => ({
    name: String(a.name),
    tiles: tables.filter((t) => String(t.area_id) === String(a.id)).map(tile)
  }));
  const rest = tables.filter((t) => t.area_id == null || !known.has(String(t.area_id)));
  sections.push({ name: areas.length ? 'Other' : 'Tables', tiles: rest.map(tile) });
  return sections.filter((s) => s.tiles.length > 0);
}

export function stateCounts(states: readonly TableState[]): Map<TableState, number> {
  const m = new Map<TableState, number>();
  for (const s of states) m.set(s, (m.get(s) ?? 0) + 1);
  return m;
}

export function newOrderTypes(hasStays: boolean): { key: string; label: string }[] {
  return restaurantVocab.orderTypes.filter(
    (t) => !restaurantVocab.tableType(t.key) && (t.key !== 'room_service' || hasStays)
  );
}

export function orderIcon(orderType: unknown): string {
  if (orderType === 'room_service') return 'bed';
  if (orderType === 'delivery') return 'move';
  if (orderType === 'takeaway') return 'box';
  return 'utensils';
}

// ---- bills ----

export const billUnpaid = (bill: Row): boolean => Number(bill.balance) > MONEY_TOLERANCE && bill.status !== 'draft';

export interface HubBill {
  row: Row;
  order: Row;
}

export function outletBills(bills: readonly Row[], billOrders: readonly Row[], outlet: Row | null): HubBill[] {
  if (!outlet) return [];
  const orders = new Map(billOrders.map((o) => [String(o.id), o]));
  const out: HubBill[] = [];
  for (const row of bills) {
    const order = orders.get(String(row.order_id));
    if (order && String(order.outlet_id) === String(outlet.id)) out.push({ row, order });
  }
  return out;
}

const businessDay = (order: Row): string => String(order.business_date ?? '').slice(0, 10);

/**
 * The bills of the chip "Last 3 days": every bill the mirror holds (the
 * server sends only its recent days). No date window of the screen's own,
 * so a screen left open past midnight shows the new day's bills too.
 */
export function recentBills(bills: readonly HubBill[]): HubBill[] {
  return [...bills];
}

export function todayBills(bills: readonly HubBill[], today: string): HubBill[] {
  return bills.filter((b) => businessDay(b.order) === today && b.row.status !== 'draft');
}

export function sumOf(rows: readonly Row[], col: string): number {
  return Math.round(rows.reduce((s, r) => s + Math.round((Number(r[col]) || 0) * 100), 0)) / 100;
}

export function billTitle(bill: HubBill, tables: Map<string, Row>): string {
  const number = bill.row.number ? String(bill.row.number) : `Draft bill ${bill.row.split_no ?? 1}`;
  const who = bill.order.customer_name ? ` · ${bill.order.customer_name}` : '';
  return `${number} · ${orderName(bill.order, tables)}${who}`;
}

export function billLine(bill: HubBill): string {
  const parts: string[] = [];
  if (bill.order.business_date) parts.push(businessDay(bill.order));
  if (bill.order.settlement) parts.push(labelOf(restaurantVocab.settlements, String(bill.order.settlement)));
  const cur = bill.row.currency;
  parts.push(`tax ${formatMoney(bill.row.tax_total, cur)} · paid ${formatMoney(bill.row.paid_total, cur)}`);
  return parts.join(' · ');
}

// ---- figures ----

export interface LineCounts {
  unsent: number;
  kitchen: number;
  ready: number;
}

export function lineCounts(orders: readonly HubOrder[]): LineCounts {
  const c = { unsent: 0, kitchen: 0, ready: 0 };
  for (const o of orders)
    for (const l of o.lines) {
      if (l.status === 'new') c.unsent++;
      else if (l.status === 'sent' || l.status === 'preparing') c.kitchen++;
      else if (l.status === 'ready') c.ready++;
    }
  return c;
}

export const plural = (n: number, one: string, many: string): string => `${n} ${n === 1 ? one : many}`;

// ---- search ----

export type SearchTarget = { kind: 'order'; rid: string } | { kind: 'table'; table: Row } | { kind: 'bill' };

export interface SearchResult {
  key: string;
  label: string;
  sub: string;
  kind: 'Order' | 'New order' | 'Bill';
  icon: string;
  target: SearchTarget;
}

export const SEARCH_LIMIT = 12;
export const NO_MATCH = 'No open order, free table or bill matches.';

export function searchQuery(text: string): string {
  return text.trim().toLowerCase().replace(/^#/, '');
}

export function searchHub(
  text: string,
  orders: readonly HubOrder[],
  tables: readonly Row[],
  bills: readonly HubBill[],
  stateLabel: (s: TableState) => string
): SearchResult[] {
  const q = searchQuery(text);
  if (!q) return [];
  const has = (v: unknown) => v != null && String(v).toLowerCase().includes(q);
  const byId = tablesById(tables);
  const out: SearchResult[] = [];
  const busy = new Set<string>();
  for (const o of orders) {
    if (o.row.table_id != null) busy.add(String(o.row.table_id));
    const label = o.row.table_id != null ? byId.get(String(o.row.table_id))?.label : undefined;
    if (!(has(o.row.order_no) || has(o.row.customer_name) || has(o.row.customer_phone) || has(label))) continue;
    const who = o.row.customer_name ? ` · ${o.row.customer_name}` : '';
    out.push({
      key: 'o:' + o.rid,
      label: o.name,
      sub: `${stateLabel(o.state)} · ${formatMoney(o.net)}${who}`,
      kind: 'Order',
      icon: orderIcon(o.row.order_type),
      target: { kind: 'order', rid: o.rid }
    });
  }
  for (const t of tables) {
    if (String(t.label ?? '').toLowerCase() !== q || busy.has(String(t.id))) continue;
    out.push({
      key: 't:' + t.id,
      label: `Table ${t.label}`,
      sub: `Free · ${t.seats} seats`,
      kind: 'New order',
      icon: 'utensils',
      target: { kind: 'table', table: t }
    });
  }
  for (const b of bills) {
    if (!has(b.row.number)) continue;
    out.push({
      key: 'b:' + b.row._rid,
      label: String(b.row.number),
      sub: `${formatMoney(b.row.total, b.row.currency)} · ${billUnpaid(b.row) ? 'unpaid' : 'paid'}`,
      kind: 'Bill',
      icon: 'receipt',
      target: { kind: 'bill' }
    });
  }
  return out.slice(0, SEARCH_LIMIT);
}

// ---- following an order that changes identity ----

export type Follow = { kind: 'wait' } | { kind: 'clear' } | { kind: 'resolve'; local: string };

/**
 * What to do about a selected order that is not among the open orders once
 * they have been read: a server order that had been shown was settled or
 * cancelled; a local one may have been given its server id meanwhile.
 */
export function followSelection(rid: string, shownBefore: boolean): Follow {
  if (rid.startsWith('local:')) return { kind: 'resolve', local: rid };
  return shownBefore ? { kind: 'clear' } : { kind: 'wait' };
}

// ---- serving ----

export interface LinesOp {
  action: string;
  body: Record<string, unknown>;
  label: string;
  patches: { key: string; row_id: string; values: Record<string, unknown> }[];
}

/** Marks the given lines served; null when there is none. */
export function serveOp(lines: readonly Row[], name: string): LinesOp | null {
  const ready = lines.filter((l) => l.status === 'ready');
  if (!ready.length) return null;
  const at = serverNow();
  return {
    action: 'order.serve',
    body: { line_ids: ready.map(refOf) },
    label: `${name}: served`,
    patches: ready.map((l) => ({ key: 'restaurant_order_lines', row_id: String(l._rid), values: { status: 'served', served_at: at } }))
  };
}
