// What the Stock screen reads and sends: its queries, the on-hand and
// waiting sums per item under the store filter, the stock value, and the
// changes (opening, wastage, transfer, counts) with their checks, labels and
// the rows they add on this PC until the server answers.
import type { Patch, QuerySpec, Row } from '$lib/api';
import { businessDay, num, round2 } from '$lib/accounting/acct_vocab';
import { serverNow } from '$lib/format';
import { idOf, refOf } from '$lib/live_query.svelte';
import { parseAmount } from '$lib/money';

export const ON_HAND_CAP = 50_000;

export const storesSpec = (): QuerySpec => ({
  where: [['is_active', '=', 1]],
  order: [
    ['is_default', 'desc'],
    ['name', 'asc']
  ],
  limit: 200
});

export function itemsSpec(text: string): QuerySpec {
  return { where: [['is_active', '=', 1]], search: { text, cols: ['item_name', 'category'] }, order: [['item_name', 'asc']], limit: 10_000 };
}

/** Every on-hand row, in a total order so they can be read page by page. */
export const onHandSpec = (): QuerySpec => ({ order: [['_rid', 'asc']] });

export const waitingSpec = (): QuerySpec => ({ where: [['_pending', '=', 1]], limit: 5_000 });

export function movesSpec(item: string): QuerySpec {
  const n = Number(item);
  return {
    where: item !== '' && Number.isFinite(n) ? [['inventory_id', '=', n]] : [],
    order: [
      ['created_at', 'desc'],
      ['id', 'desc']
    ],
    limit: 1_500
  };
}

export const countsSpec = (): QuerySpec => ({ order: [['created_at', 'desc']], limit: 200 });

export function countLinesSpec(count: Row | null): QuerySpec {
  return { where: [['count_id', '=', count ? idOf(count) : -1]], limit: 5_000 };
}

export function byId(rows: readonly Row[]): Map<string, Row> {
  const m = new Map<string, Row>();
  for (const r of rows) m.set(String(r.id), r);
  return m;
}

export function storeName(stores: readonly Row[], id: unknown): string {
  const s = stores.find((r) => String(r.id) === String(id));
  return s ? String(s.name ?? '') : `Store ${id}`;
}

export function itemName(items: Map<string, Row>, id: unknown): string {
  const i = items.get(String(id));
  return i ? String(i.item_name ?? '') : `Item ${id}`;
}

export function unitOf(item: Row | undefined | null): string {
  if (!item) return '';
  return String(item.base_unit || item.uom || '');
}

export function tracked(item: Row): boolean {
  return num(item.track_stock) === 1;
}

/** Sums a column of the rows that pass the store filter, by item id (as text). */
export function sumByItem(rows: readonly Row[], store: string, column: string): Map<string, number> {
  const m = new Map<string, number>();
  for (const r of rows) {
    if (store !== '' && String(r.store_id) !== store) continue;
    const k = String(r.inventory_id);
    m.set(k, (m.get(k) ?? 0) + num(r[column]));
  }
  return m;
}

export function listedItems(items: readonly Row[], includeUntracked: boolean): Row[] {
  return includeUntracked ? items.slice() : items.filter(tracked);
}

export function itemValue(item: Row, onHand: number): number {
  return round2(onHand * num(item.avg_cost));
}

export function stockValue(listed: readonly Row[], onHand: Map<string, number>): number {
  let sum = 0;
  for (const item of listed) sum += (onHand.get(String(item.id)) ?? 0) * num(item.avg_cost);
  return round2(sum);
}

export function isLow(item: Row, onHand: number): boolean {
  return tracked(item) && item.reorder_level != null && onHand <= num(item.reorder_level);
}

/**
 * "+2 waiting", "-1.5 waiting"; empty when nothing waits. Judged on the
 * rounded sum: moves that cancel out leave a float residue (0.3 − 0.1 − 0.2
 * is 2.8e-17), which is nothing.
 */
export function waitingText(sum: number): string {
  const shown = round2(sum);
  if (shown === 0) return '';
  return (shown > 0 ? '+' : '') + shown + ' waiting';
}

/** A quantity as the Moves tab shows it: a sign when positive, and the unit. */
export function qtyText(qty: unknown, unit: string): string {
  const q = round2(qty);
  return (q > 0 ? '+' : '') + q + (unit ? ' ' + unit : '');
}

export type MoveMode = 'opening' | 'wastage' | 'transfer';

// Number inputs bound to the form hand back numbers, or null when emptied.
type Typed = string | number | null | undefined;

export interface MoveForm {
  store: string;
  to: string;
  quantity: Typed;
  cost: Typed;
  reason: string;
}

const typedText = (v: Typed): string => (v == null ? '' : String(v).trim());

export const MOVE_TITLES: Record<MoveMode, string> = { opening: 'Opening stock', wastage: 'Wastage', transfer: 'Move between stores' };

/** The dialog's starting form for an item. */
export function openForm(item: Row, storeFilter: string, stores: readonly Row[]): MoveForm {
  const store = storeFilter !== '' ? storeFilter : stores.length ? String(stores[0].id) : '';
  const other = stores.find((s) => String(s.id) !== store);
  const avg = num(item.avg_cost);
  return { store, to: other ? String(other.id) : '', quantity: '', cost: avg !== 0 ? String(round2(avg)) : '', reason: '' };
}

export interface Op {
  action: string;
  body: Record<string, unknown>;
  label: string;
  patches: Patch[];
}

function moveRow(item: Row, store: number, kind: string, qty: number, unitCost: number | null, note: string | null): Patch {
  return {
    key: 'stock_moves',
    values: {
      inventory_id: item.id,
      store_id: store,
      kind,
      qty,
      unit_cost: unitCost,
      value: unitCost == null ? null : round2(qty * unitCost),
      ref_type: 'manual',
      business_date: businessDay(),
      note,
      created_at: serverNow()
    }
  };
}

/** The change the dialog's Record sends, or the text that says what is missing. */
export function moveOp(mode: MoveMode, item: Row, form: MoveForm, stores: readonly Row[]): Op | string {
  const qty = parseAmount(typedText(form.quantity));
  if (qty == null || !(qty > 0)) return 'Enter a quantity.';
  const unit = unitOf(item);
  const what = `${qty}${unit ? ' ' + unit : ''} ${item.item_name ?? ''}`;
  const store = Number(form.store);
  if (mode === 'opening') {
    if (typedText(form.cost) === '') return 'Opening stock needs a cost.';
    const cost = parseAmount(typedText(form.cost));
    if (cost == null || cost < 0) return 'Give the cost as a number of zero or more.';
    return {
      action: 'stock.opening',
      body: { inventory_id: item.id, store_id: store, qty, unit_cost: cost },
      label: `Opening ${what}`,
      patches: [moveRow(item, store, 'opening', qty, cost, null)]
    };
  }
  if (mode === 'wastage') {
    const reason = form.reason.trim();
    if (reason === '') return 'Wastage needs a reason.';
    return {
      action: 'stock.wastage',
      body: { inventory_id: item.id, store_id: store, qty, reason },
      label: `Wastage ${what}`,
      patches: [moveRow(item, store, 'wastage', -qty, null, reason)]
    };
  }
  if (form.to === '' || form.to === form.store) return 'Pick two different stores.';
  const to = Number(form.to);
  return {
    action: 'stock.transfer',
    body: { inventory_id: item.id, from_store: store, to_store: to, qty },
    label: `Move ${what}: ${storeName(stores, form.store)} → ${storeName(stores, form.to)}`,
    patches: [moveRow(item, store, 'transfer_out', -qty, null, null), moveRow(item, to, 'transfer_in', qty, null, null)]
  };
}

export function countStartOp(storeId: string, stores: readonly Row[]): Op {
  const ref = 'local:' + crypto.randomUUID();
  return {
    action: 'stock.count_start',
    body: { ref, store_id: Number(storeId) },
    label: `Start count: ${storeName(stores, storeId)}`,
    patches: [{ key: 'stock_counts', row_id: ref, values: { store_id: Number(storeId), count_date: businessDay(), status: 'draft', created_at: serverNow() } }]
  };
}

/** The typed counts of the sheet's lines as numbers, or the text that says what is wrong. */
export function countSaveOp(count: Row, lines: readonly Row[], typed: Record<string, string>, store: string): Op | string {
  const counted: Record<string, number> = {};
  const patches: Patch[] = [];
  for (const line of lines) {
    const key = String(line.inventory_id);
    const text = Object.prototype.hasOwnProperty.call(typed, key) ? String(typed[key]).trim() : '';
    if (text === '') continue;
    const q = parseAmount(text);
    if (q == null) return `Give the counted quantity of each item as a number.`;
    if (q < 0) return 'A counted quantity cannot be below zero.';
    counted[key] = q;
    patches.push({ key: 'stock_count_lines', row_id: String(line._rid), values: { counted: q } });
  }
  const n = patches.length;
  if (n === 0) return 'Type at least one counted quantity.';
  return { action: 'stock.count_save', body: { count_id: refOf(count), counted }, label: `Count ${store}: ${n} item(s)`, patches };
}

export function countPostOp(count: Row, store: string): Op {
  return {
    action: 'stock.count_post',
    body: { count_id: refOf(count) },
    label: `Post count ${store}`,
    patches: [{ key: 'stock_counts', row_id: String(count._rid), values: { status: 'posted', posted_at: serverNow() } }]
  };
}

/**
 * The counted value a sheet line shows: the typed text, else the stored
 * count, 0 for a line never counted.
 */
export function shownCount(line: Row, typed: Record<string, string>): string {
  const key = String(line.inventory_id);
  if (Object.prototype.hasOwnProperty.call(typed, key)) return typed[key];
  return String(num(line.counted));
}

/** Counted less expected, empty when they agree; a line never counted differs by all that was expected. */
export function difference(line: Row, shown: string): string {
  const d = round2(num(shown) - num(line.expected));
  return d === 0 ? '' : String(d);
}
