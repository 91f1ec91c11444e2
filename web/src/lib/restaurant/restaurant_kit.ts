// The rules every restaurant screen shares: the restaurant vocabularies of
// the bootstrap with their defaults, a table's floor state, an order's
// totals, its separate bills, a line's modifier names and an order's age.
// No state of its own: vocabularies are read from the bootstrap at each
// call and rows come from the caller. Money is summed in whole hundredths,
// so a bill never drifts by a cent however many lines it has.
import type { Row, VocabEntry } from '$lib/api';
import { parseServerTime } from '$lib/format';
import { appStore } from '$lib/stores/app.svelte';

function restaurant(): Record<string, unknown> {
  const vocab = appStore.boot?.vocab;
  const r = vocab && typeof vocab === 'object' ? (vocab as Record<string, unknown>).restaurant : undefined;
  return r && typeof r === 'object' && !Array.isArray(r) ? (r as Record<string, unknown>) : {};
}

function member(name: string): unknown {
  const r = restaurant();
  return Object.prototype.hasOwnProperty.call(r, name) ? r[name] : undefined;
}

function entries(name: string, fallback: VocabEntry[] = []): VocabEntry[] {
  const list = member(name);
  if (!Array.isArray(list)) return fallback;
  return list.filter((e): e is VocabEntry => !!e && typeof e === 'object');
}

/** Read-only views of the restaurant vocabularies; each read takes the current bootstrap. */
export const restaurantVocab = {
  get manager(): boolean {
    return member('is_manager') === true;
  },
  get orderTypes(): VocabEntry[] {
    return entries('order_types');
  },
  get settlements(): VocabEntry[] {
    return entries('settlements');
  },
  get tenders(): VocabEntry[] {
    return entries('tenders', [{ key: 'cash', label: 'Cash' }]);
  },
  get voidReasons(): VocabEntry[] {
    return entries('void_reasons');
  },
  get discountReasons(): VocabEntry[] {
    return entries('discount_reasons');
  },
  get compReasons(): VocabEntry[] {
    return entries('comp_reasons');
  },
  get lineStatuses(): VocabEntry[] {
    return entries('line_statuses');
  },
  get discountLimit(): number {
    const raw = member('discount_limit');
    if (raw === undefined || raw === null || raw === '') return 10;
    const n = Number(raw);
    return Number.isFinite(n) ? n : 10;
  },
  /** Whether orders of this type belong to a table. */
  tableType(orderType: string): boolean {
    const list = member('table_order_types');
    const keys = Array.isArray(list) ? list.map(String) : ['dine_in'];
    return keys.includes(orderType);
  }
};

/** The label of the first entry with that key; the key itself when none matches. */
export function labelOf(list: readonly VocabEntry[] | null | undefined, key: string): string {
  const hit = (list ?? []).find((e) => e && e.key === key);
  return hit ? String(hit.label) : key;
}

export type TableState = 'free' | 'seated' | 'unsent' | 'cooking' | 'ready' | 'billed';

/** The floor states in the order of the floor's chips, with their labels and colours. */
export const TABLE_STATES: readonly { key: TableState; label: string; color: string }[] = [
  { key: 'free', label: 'Free', color: 'var(--line)' },
  { key: 'seated', label: 'Seated', color: 'var(--info)' },
  { key: 'unsent', label: 'Not sent', color: '#6F8FC0' },
  { key: 'cooking', label: 'In the kitchen', color: 'var(--warn)' },
  { key: 'ready', label: 'Food ready', color: 'var(--ok)' },
  { key: 'billed', label: 'Bill printed', color: 'var(--accent)' }
];

/** The floor state of a table whose open order is `order` (or none). */
export function tableState(order: Row | null | undefined, lines: readonly Row[]): TableState {
  if (!order) return 'free';
  if (order.status === 'billed') return 'billed';
  const has = (...statuses: string[]) => lines.some((l) => statuses.includes(l.status));
  if (has('ready')) return 'ready';
  if (has('new')) return 'unsent';
  if (has('sent', 'preparing')) return 'cooking';
  return 'seated';
}

export interface OrderTotals {
  gross: number;
  comp: number;
  discount: number;
  service: number;
  net: number;
}

// The nearest integer, halves toward positive infinity.
function round(x: number): number {
  return Math.floor(x + 0.5);
}

function num(v: unknown): number {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
}

function splitOf(line: Row): number {
  return num(line.split_no) || 1;
}

/**
 * The order's totals over the given lines: `split` 0 counts every bill, a
 * positive number one separate bill (a line without a bill number is on
 * bill 1). A comp line stays in gross and comes
 * out as comp; the discount applies after comps and the service charge
 * after the discount.
 */
export function orderTotals(order: Row | null | undefined, lines: readonly Row[], split = 0): OrderTotals {
  let gross = 0;
  let comp = 0;
  for (const line of lines) {
    if (line.status === 'void') continue;
    if (split !== 0 && splitOf(line) !== split) continue;
    const cents = round(num(line.qty) * num(line.unit_price) * 100);
    gross += cents;
    if (num(line.is_comp) !== 0) comp += cents;
  }
  const discount = round(((gross - comp) * num(order?.discount_pct)) / 100);
  const afterDiscount = gross - comp - discount;
  const service = round((afterDiscount * num(order?.service_charge_pct)) / 100);
  return {
    gross: gross / 100,
    comp: comp / 100,
    discount: discount / 100,
    service: service / 100,
    net: (afterDiscount + service) / 100
  };
}

/** The bill numbers in use by lines that are not void, ascending; none or 0 counts as 1. */
export function splitNumbers(lines: readonly Row[]): number[] {
  const seen = new Set<number>();
  for (const line of lines) if (line.status !== 'void') seen.add(splitOf(line));
  return [...seen].sort((a, b) => a - b);
}

/** The names of a line's chosen modifiers as one text; empty for anything but a JSON list. */
export function modifierNames(json: string | null | undefined): string {
  if (json == null || json === '') return '';
  let parsed: unknown;
  try {
    parsed = JSON.parse(String(json));
  } catch {
    return '';
  }
  if (!Array.isArray(parsed)) return '';
  return parsed
    .map((m) => (m && typeof m === 'object' && 'name' in m ? (m as { name: unknown }).name : m))
    .map((n) => (typeof n === 'string' ? n : JSON.stringify(n)))
    .join(', ');
}

/** Whole minutes from a server-local time to now, never below 0. */
export function minutesSince(serverTime: string | null | undefined): number {
  const at = parseServerTime(serverTime).getTime();
  if (!Number.isFinite(at)) return 0;
  return Math.max(0, Math.round((Date.now() - at) / 60_000));
}
