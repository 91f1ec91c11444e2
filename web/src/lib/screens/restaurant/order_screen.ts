// The order screen's ticket side: the order's title, its lines split into
// unsent and sent, what the selection bar and the More menu offer, the texts
// of a line and the totals in the footer. Plain functions over the rows the
// screen holds; the screen only wires them to the page.
import type { QuerySpec, Row } from '$lib/api';
import { plural } from '$lib/format';
import { formatMoney } from '$lib/money';
import { labelOf, modifierNames, orderTotals, splitNumbers } from '$lib/restaurant/restaurant_kit';
import { isFinalBill } from './settlement';

const num = (v: unknown): number => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};

export function billsSpec(order: Row | null | undefined): QuerySpec {
  return { where: [['order_id', '=', order?.id ?? -1]], limit: 20 };
}

export function kotsSpec(order: Row | null | undefined): QuerySpec {
  return { where: [['order_id', '=', order?.id ?? -1]], limit: 200 };
}

/** In-house stays when the workspace has them; otherwise a query that yields nothing. */
export function staysQuery(hasStays: boolean): { key: string; spec: QuerySpec } {
  if (hasStays) return { key: 'hotel_stays', spec: { where: [['status', '=', 'in_house']], order: [['room_number', 'asc']], limit: 2_000 } };
  return { key: 'restaurant_outlets', spec: { where: [['id', '=', -1]], limit: 1 } };
}

export function tableOf(order: Row, tables: readonly Row[]): Row | null {
  return tables.find((t) => order.table_id != null && String(t.id) === String(order.table_id)) ?? null;
}

export function orderTitle(order: Row, table: Row | null, orderTypes: readonly { key: string; label: string }[]): string {
  if (table) return `Table ${table.label}`;
  const type = labelOf(orderTypes, String(order.order_type ?? ''));
  return order.order_no ? `${type} #${order.order_no}` : type;
}

/** The line under the title: number, guests when at a table, the customer. */
export function orderSubtitle(order: Row, table: Row | null): string {
  let text = order.order_no ? `Order #${order.order_no}` : 'Order number on sync';
  if (table) {
    text += ` · ${plural(num(order.covers), 'guest')}`;
  }
  if (order.customer_name) text += ` · ${order.customer_name}`;
  return text;
}

export function unsentLines(lines: readonly Row[]): Row[] {
  return lines.filter((l) => l.status === 'new');
}

export function sentLines(lines: readonly Row[]): Row[] {
  return lines
    .filter((l) => l.status !== 'new')
    .sort((a, b) => {
      const x = String(a.added_at ?? '');
      const y = String(b.added_at ?? '');
      return x < y ? -1 : x > y ? 1 : 0;
    });
}

export function billableLines(lines: readonly Row[]): Row[] {
  return lines.filter((l) => l.status !== 'void');
}

export function selectable(line: Row): boolean {
  return line.status !== 'void' && line.status !== 'new' && !line.settled_as;
}

export function lineAmount(line: Row): number {
  return Math.floor(num(line.qty) * num(line.unit_price) * 100 + 0.5) / 100;
}

/** The small text under a sent line, parts joined with " · ". */
export function sentLineDetail(line: Row, kots: readonly Row[], manyBills: boolean, voidReasons: readonly { key: string; label: string }[]): string {
  const parts: string[] = [];
  const kot = line.kot_id != null ? kots.find((k) => String(k.id) === String(line.kot_id)) : undefined;
  if (kot) parts.push(`KOT ${kot.kot_no}`);
  if (manyBills) parts.push(`Bill ${num(line.split_no) || 1}`);
  const mods = modifierNames(line.modifiers_json);
  if (mods) parts.push(mods);
  if (line.note) parts.push(`“${line.note}”`);
  if (line.void_reason) parts.push(labelOf(voidReasons, String(line.void_reason)));
  return parts.join(' · ');
}

export function linePill(line: Row, statuses: readonly { key: string; label: string }[]): { text: string; tone: string } {
  if (line.settled_as) return { text: 'settled', tone: '' };
  const tone = ({ sent: 'accent', preparing: 'warn', ready: 'ok', served: '', void: 'danger' } as Record<string, string>)[String(line.status)] ?? '';
  return { text: labelOf(statuses, String(line.status)), tone };
}

export interface SelectionOffer {
  served: boolean;
  comp: 'comp' | 'charge' | null;
}

/** What the selection bar offers for the selected lines. */
export function selectionOffer(selected: readonly Row[], manager: boolean): SelectionOffer {
  const served = selected.length > 0 && selected.every((l) => ['ready', 'sent', 'preparing'].includes(String(l.status)));
  let comp: SelectionOffer['comp'] = null;
  if (manager && selected.length === 1) comp = num(selected[0].is_comp) !== 0 ? 'charge' : 'comp';
  return { served, comp };
}

export interface MoreMenu {
  serviceCharge: 'on' | 'off' | null;
  moveTable: boolean;
  guestRoom: boolean;
}

export function moreMenu(order: Row, outlet: Row | null | undefined, table: Row | null, hasStays: boolean): MoreMenu {
  const serviceCharge = num(outlet?.service_charge_pct) > 0 ? (num(order.service_charge_pct) > 0 ? 'off' : 'on') : null;
  return { serviceCharge, moveTable: table !== null, guestRoom: hasStays && (order.stay_id == null || order.stay_id === '') };
}

export interface FooterRow {
  label: string;
  amount: string;
  note?: string;
  strong?: boolean;
}

/**
 * The footer's totals: the server's bills once billed and while every bill
 * still stands for its lines, else the estimate before tax.
 */
export function footerRows(order: Row, lines: readonly Row[], bills: readonly Row[]): FooterRow[] {
  const t = orderTotals(order, lines);
  const rows: FooterRow[] = [];
  if (t.comp !== 0) rows.push({ label: 'Complimentary', amount: `−${formatMoney(t.comp)}` });
  if (t.discount !== 0) rows.push({ label: `Discount ${num(order.discount_pct)}%`, amount: `−${formatMoney(t.discount)}` });
  if (t.service !== 0) rows.push({ label: 'Service charge', amount: formatMoney(t.service) });
  if (order.status === 'billed' && bills.length && bills.every((b) => isFinalBill(b, order, lines))) {
    const sum = (k: string) => bills.reduce((s, b) => s + Math.round(num(b[k]) * 100), 0) / 100;
    const total = sum('total');
    const balance = sum('balance');
    rows.push({ label: 'Tax', amount: formatMoney(sum('tax_total')) });
    rows.push({ label: 'Bill total', amount: formatMoney(total), strong: true });
    if (Math.abs(balance - total) > 0.005) rows.push({ label: 'Still to pay', amount: formatMoney(balance), strong: true });
  } else {
    rows.push({ label: 'Total', amount: formatMoney(t.net), note: 'before tax', strong: true });
  }
  return rows;
}

/** The numbers of the bills the server has issued. */
export function issuedNumbers(bills: readonly Row[]): string {
  return bills
    .filter((b) => b.status !== 'draft' && b.number)
    .map((b) => String(b.number))
    .join(', ');
}

export function billDocTitle(bill: Row, title: string): string {
  return `Bill ${bill.number || bill.split_no || 1} — ${title}`;
}

export function manyBills(lines: readonly Row[]): boolean {
  return splitNumbers(lines).length > 1;
}

/** The slips "Print bill" prints: one per bill in use, each with its own lines and its own bill row. */
export function billSlips(lines: readonly Row[], bills: readonly Row[]): { split: number; lines: Row[]; bill: Row | null }[] {
  return splitNumbers(lines).map((split) => ({
    split,
    lines: lines.filter((l) => (num(l.split_no) || 1) === split),
    bill: bills.find((b) => (num(b.split_no) || 1) === split) ?? null
  }));
}

/** The order screen's buttons and panels that the bootstrap's actions permit. */
export interface OrderRights {
  send: boolean;
  print: boolean;
  pay: boolean;
  discount: boolean;
  serviceCharge: boolean;
  comp: boolean;
  voidOrder: boolean;
  voidLines: boolean;
  move: boolean;
  room: boolean;
  split: boolean;
  serve: boolean;
}

export function orderRights(can: (action: string) => boolean): OrderRights {
  return {
    send: can('order.send'),
    print: can('bill.print'),
    pay: can('bill.settle'),
    discount: can('order.discount'),
    serviceCharge: can('order.service_charge'),
    comp: can('order.comp'),
    voidOrder: can('order.void'),
    voidLines: can('order.void_lines'),
    move: can('order.move_table'),
    room: can('order.set_room'),
    split: can('order.split'),
    serve: can('order.serve')
  };
}

/** The line as the lines show it now: by its row id, or by the server's id once its local row was replaced. */
export function currentLine(line: Row, lines: readonly Row[], serverId: unknown): Row | null {
  const same = lines.find((l) => l._rid === line._rid);
  if (same) return same;
  if (serverId == null || serverId === '') return null;
  return lines.find((l) => l.id != null && String(l.id) === String(serverId)) ?? null;
}

/** What the order screen says when the kitchen ticket of dishes sent offline did not print. */
export function kitchenTicketFailure(failure: string, dishes: number): string {
  const why = failure.replace(/\.$/, '');
  return `The kitchen ticket did not print (${why.charAt(0).toLowerCase()}${why.slice(1)}): tell the kitchen about the ${plural(dishes, 'dish', 'dishes')} yourself.`;
}

/** Why "Pay" is disabled; empty when it is not. */
export function payBlocked(unsent: number, billable: number): string {
  if (unsent > 0) return 'Send everything to the kitchen first';
  if (billable === 0) return 'There is nothing to bill.';
  return '';
}

export type PanelKind = 'discount' | 'move' | 'room' | 'void' | 'voidLines' | 'comp';

export interface PanelForm {
  pct: number;
  reason: string;
  table: string;
  stay: string;
}

/** The form a panel opens with: the order's own discount, nothing chosen. */
export function freshForm(order: Row): PanelForm {
  return { pct: num(order.discount_pct), reason: '', table: '', stay: '' };
}

/** The order named by its `_rid`, or with none the open orders to choose from. */
export function orderViewSpec(rid: string): QuerySpec {
  if (rid) return { where: [['_rid', '=', rid]], limit: 1 };
  return { where: [['status', 'in', ['open', 'billed']]], order: [['opened_at', 'desc']], limit: 200 };
}

export function orderLinesSpec(order: Row | null | undefined): QuerySpec {
  const id = order ? (order._rid && String(order._rid).startsWith('local:') ? order._rid : order.id) : -1;
  return { where: [['order_id', '=', id ?? -1]], order: [['added_at', 'asc']], limit: 1_000 };
}

export function outletSpec(order: Row | null | undefined): QuerySpec {
  return { where: [['id', '=', order?.outlet_id ?? -1]], limit: 1 };
}

export function outletTablesSpec(order: Row | null | undefined): QuerySpec {
  return {
    where: [
      ['outlet_id', '=', order?.outlet_id ?? -1],
      ['is_active', '=', 1]
    ],
    order: [['sort_order', 'asc']],
    limit: 1_000
  };
}
