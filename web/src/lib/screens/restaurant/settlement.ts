// The rules of settling one bill of an order: which bills and settlement
// kinds are offered, what is due (the server's issued bill, else the order's
// own estimate), the tenders sent and the change, and the one `bill.settle`
// operation with its patches. Amounts are reckoned in whole hundredths.
//
// Against a final bill an overpayment is never sent: the rest is the change.
// Against an estimate every tender goes as typed, since the server adds the
// tax and gives back what is over as change. Settling marks the bill's lines
// settled; the server's verdict sets them back when a balance is left.
import type { Patch, Row, VocabEntry } from '$lib/api';
import { serverNow } from '$lib/format';
import { refOf } from '$lib/live_query.svelte';
import { formatMoney, parseAmount } from '$lib/money';
import { labelOf, orderTotals } from '$lib/restaurant/restaurant_kit';

export interface TenderRow {
  method: string;
  amount: string;
  reference: string;
}

export interface Tender {
  method: string;
  amount: number;
  reference: string | null;
}

const num = (v: unknown): number => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};
const cents = (x: number): number => Math.round(x * 100);
const splitOf = (l: Row): number => num(l.split_no) || 1;

export function openLines(lines: readonly Row[]): Row[] {
  return lines.filter((l) => l.status !== 'void' && !l.settled_as);
}

/** The bill numbers of the open lines, ascending. */
export function billsOffered(lines: readonly Row[]): number[] {
  return [...new Set(openLines(lines).map(splitOf))].sort((a, b) => a - b);
}

/** The chosen bill, moved back to the first when it is no longer offered. */
export function chosenBill(offered: readonly number[], chosen: number | null): number {
  if (chosen !== null && offered.includes(chosen)) return chosen;
  return offered.length ? offered[0] : 1;
}

export function kindsOffered(settlements: readonly VocabEntry[], manager: boolean, order: Row): VocabEntry[] {
  const hasStay = order.stay_id != null && order.stay_id !== '';
  return settlements.filter(
    (e) => e.key !== 'company' && (e.key !== 'house' || manager) && ((e.key !== 'room' && e.key !== 'plan') || hasStay)
  );
}

export function billRowOf(bills: readonly Row[], split: number): Row | null {
  return bills.find((b) => splitOf(b) === split) ?? null;
}

/**
 * Whether the bill's figures still stand for its lines: its subtotal (before
 * tax) is what the lines, discount and service charge now come to. A dish
 * added, cancelled or moved since it was issued makes it stale, on this PC
 * at once and before the server has refigured it.
 */
export function billMatchesLines(bill: Row, order: Row, lines: readonly Row[]): boolean {
  if (bill.subtotal === null || bill.subtotal === undefined || bill.subtotal === '') return true;
  const split = splitOf(bill);
  const net = orderTotals(order, lines.filter((l) => l.status !== 'void' && splitOf(l) === split), split).net;
  return cents(num(bill.subtotal)) === cents(net);
}

/** A bill the server has issued and nothing has changed on since: its balance is what is owed. */
export function isFinalBill(bill: Row | null, order: Row, lines: readonly Row[]): boolean {
  if (!bill) return false;
  const issued = bill.status !== 'draft' || (order.status === 'billed' && !num(order._pending));
  return issued && billMatchesLines(bill, order, lines);
}

export function amountDue(order: Row, lines: readonly Row[], bill: Row | null, split: number): number {
  if (isFinalBill(bill, order, lines)) return num(bill!.balance);
  return orderTotals(order, openLines(lines).filter((l) => splitOf(l) === split), split).net;
}

/** The first tender row: cash for the whole amount due; none when nothing is due. */
export function startingRows(due: number): TenderRow[] {
  return due > 0 ? [{ method: 'cash', amount: due.toFixed(2), reference: '' }] : [];
}

// A tender is money handed over: a negative one counts as nothing.
const amountOf = (row: TenderRow): number => Math.max(0, parseAmount(row.amount) ?? 0);

export function tendered(rows: readonly TenderRow[]): number {
  return rows.reduce((s, r) => s + cents(amountOf(r)), 0) / 100;
}

export function changeDue(rows: readonly TenderRow[], due: number): number {
  return Math.max(0, cents(tendered(rows)) - cents(due)) / 100;
}

/** The tenders sent: each positive row in order, capped at what is still owed; `cap` null sends them as typed. */
export function tendersToSend(rows: readonly TenderRow[], cap: number | null): Tender[] {
  let left = cap === null ? Infinity : cents(cap);
  const out: Tender[] = [];
  for (const row of rows) {
    const amount = cents(amountOf(row));
    if (amount <= 0) continue;
    const take = Math.min(amount, left);
    left -= take;
    if (take <= 0) continue;
    out.push({ method: row.method, amount: take / 100, reference: row.reference.trim() === '' ? null : row.reference.trim() });
  }
  return out;
}

/**
 * Whether settling the chosen bill closes the order: only the last open bill
 * does, and a payment against a final bill only when it covers the bill.
 * Any other kind, and a payment against an estimate, always closes it.
 */
export function closesOrder(kind: string, rows: readonly TenderRow[], due: number, final: boolean, lines: readonly Row[], split: number): boolean {
  if (openLines(lines).some((l) => splitOf(l) !== split)) return false;
  if (kind !== 'pay' || !final) return true;
  return cents(tendered(rows)) >= cents(due);
}

/** Buttons for the amount due rounded up to a whole unit, 100, 500 and 2,000. */
export function quickAmounts(due: number): number[] {
  const c = cents(due);
  if (c <= 0) return [];
  const seen: number[] = [];
  for (const unit of [100, 10_000, 50_000, 200_000]) {
    const v = (Math.ceil(c / unit) * unit) / 100;
    if (v > 0 && !seen.includes(v)) seen.push(v);
  }
  return seen;
}

/** The tender a split payment adds: the amount still missing, on a second method. */
export function splitRow(rows: readonly TenderRow[], due: number, tenders: readonly VocabEntry[]): TenderRow {
  const keys = tenders.map((t) => t.key);
  const method = keys.includes('upi') ? 'upi' : (keys.find((k) => k !== 'cash') ?? keys[0] ?? 'cash');
  const missing = Math.max(0, cents(due) - cents(tendered(rows))) / 100;
  return { method, amount: missing.toFixed(2), reference: '' };
}

/**
 * Whether "Take payment" first has the server issue the bill: a payment
 * against an estimate while connected, for an order the server knows, so
 * that what is due, the cap and the change are the bill's with its tax.
 */
export function issueBillFirst(kind: string, final: boolean, offline: boolean, localOrder: boolean): boolean {
  return kind === 'pay' && !final && !offline && !localOrder;
}

export function newNonce(): string {
  return crypto.randomUUID().replace(/-/g, '').slice(0, 20);
}

export function submitError(kind: string, rows: readonly TenderRow[]): string {
  if (kind === 'pay' && tendered(rows) <= 0) return 'Enter what was paid.';
  return '';
}

export function dueLabel(bill: Row | null, final: boolean): string {
  if (final && bill?.number) return `Bill ${bill.number}`;
  if (final) return 'Bill total';
  return 'Estimate before tax';
}

export interface SettleInput {
  order: Row;
  lines: readonly Row[];
  bill: Row | null;
  split: number;
  kind: string;
  rows: readonly TenderRow[];
  title: string;
  settlements: readonly VocabEntry[];
  nonce: string;
}

export interface SettleOp {
  body: Record<string, unknown>;
  label: string;
  patches: Patch[];
  closes: boolean;
}

export function settleOp(input: SettleInput): SettleOp {
  const { order, lines, bill, split, kind, rows } = input;
  const final = isFinalBill(bill, order, lines);
  const due = amountDue(order, lines, bill, split);
  const tenders = kind === 'pay' ? tendersToSend(rows, final ? due : null) : [];
  const closes = closesOrder(kind, rows, due, final, lines, split);
  const many = billsOffered(lines).length > 1;

  let label = `${input.title}: ${labelOf(input.settlements, kind)}`;
  if (kind === 'pay') label += ` ${formatMoney(tenders.reduce((s, t) => s + cents(t.amount), 0) / 100)}`;
  if (many) label += ` (bill ${split})`;

  const patches: Patch[] = [];
  for (const l of openLines(lines)) {
    if (splitOf(l) === split) patches.push({ key: 'restaurant_order_lines', row_id: String(l._rid), values: { settled_as: kind } });
  }
  if (final && bill && kind === 'pay') {
    const paid = tenders.reduce((s, t) => s + cents(t.amount), 0);
    patches.push({
      key: 'restaurant_bills',
      row_id: String(bill._rid),
      values: { paid_total: (cents(num(bill.paid_total)) + paid) / 100, balance: (cents(num(bill.balance)) - paid) / 100 }
    });
  }
  if (closes) {
    patches.push({
      key: 'restaurant_orders',
      row_id: String(order._rid),
      values: { status: 'settled', settlement: kind, open_table_id: null, closed_at: serverNow() }
    });
  }
  return { body: { order_id: refOf(order), split, kind, tenders, nonce: input.nonce }, label, patches, closes };
}

/** The line about where the settlement goes, for kinds other than a payment. */
export function kindNote(kind: string, stay: Row | null): string {
  const who = stay ? `room ${stay.room_number} ${stay.guest_name}` : 'the guest’s room';
  if (kind === 'room') return `Goes on the folio of ${who}.`;
  if (kind === 'plan') return `Counted against the meal plan of ${who}.`;
  return 'No bill and no revenue: recorded as a staff meal or house order.';
}
