// The values every accounting, stock and till screen shares: the four
// vocabularies the server hands out in the bootstrap, read afresh at each
// use, and the small functions that turn row values into numbers, money,
// days, labels and tones. Amounts round to hundredths the way the server
// rounds them (x × 100 to the nearest integer, halves up, in double
// precision), so a figure worked out here is never a cent off the server's,
// and sums are added in whole hundredths so many lines never drift.
import type { Row, VocabEntry } from '$lib/api';
import { appStore } from '$lib/stores/app.svelte';

function own(obj: unknown, name: string): unknown {
  if (!obj || typeof obj !== 'object' || Array.isArray(obj)) return undefined;
  return Object.prototype.hasOwnProperty.call(obj, name) ? (obj as Record<string, unknown>)[name] : undefined;
}

function section(name: string): Record<string, unknown> {
  const s = own(own(appStore.boot, 'vocab'), name);
  return s && typeof s === 'object' && !Array.isArray(s) ? (s as Record<string, unknown>) : {};
}

/** A member of one section of the bootstrap's vocabularies; undefined when absent or null. */
export function vocabMember(sectionName: string, name: string): unknown {
  return member(sectionName, name);
}

function member(sectionName: string, name: string): unknown {
  const v = own(section(sectionName), name);
  return v === null ? undefined : v;
}

const CASH: VocabEntry[] = [{ key: 'cash', label: 'Cash' }];

/** The entries of one vocabulary list, or the fallback when the server sends none. */
export function entries(sectionName: string, name: string, fallback: VocabEntry[] = []): VocabEntry[] {
  const list = member(sectionName, name);
  if (!Array.isArray(list)) return fallback;
  return list.filter((e): e is VocabEntry => !!e && typeof e === 'object');
}

function text(sectionName: string, name: string, fallback: string): string {
  const v = member(sectionName, name);
  return typeof v === 'string' ? v : fallback;
}

export const accountingVocab = {
  get docTypes(): VocabEntry[] {
    return entries('accounting', 'doc_types');
  },
  get statuses(): VocabEntry[] {
    return entries('accounting', 'statuses');
  },
  get methods(): VocabEntry[] {
    return entries('accounting', 'methods', CASH);
  }
};

export const purchasesVocab = {
  get kinds(): VocabEntry[] {
    return entries('purchases', 'kinds');
  },
  get statuses(): VocabEntry[] {
    return entries('purchases', 'statuses');
  },
  get itcStatuses(): VocabEntry[] {
    return entries('purchases', 'itc_statuses');
  },
  get itcReasons(): VocabEntry[] {
    return entries('purchases', 'itc_reasons');
  },
  get defaultExpense(): string {
    return text('purchases', 'default_expense', '');
  },
  get methods(): VocabEntry[] {
    return entries('purchases', 'methods', CASH);
  }
};

export const ledgerVocab = {
  get kinds(): VocabEntry[] {
    return entries('ledger', 'kinds');
  },
  get hints(): VocabEntry[] {
    return entries('ledger', 'kind_hints');
  },
  get channels(): VocabEntry[] {
    return entries('ledger', 'channels');
  },
  get notYet(): string {
    return text('ledger', 'not_yet', 'not_yet');
  },
  purposes(kind: string): VocabEntry[] {
    const all = member('ledger', 'purposes');
    const list = own(all, kind);
    return Array.isArray(list) ? list.filter((e): e is VocabEntry => !!e && typeof e === 'object') : [];
  },
  get moneyAccounts(): string[] {
    const list = member('ledger', 'money_accounts');
    return Array.isArray(list) ? list.map(String) : [];
  },
  get businessDate(): string {
    return text('ledger', 'business_date', '');
  }
};

export const stockVocab = {
  get kinds(): VocabEntry[] {
    return entries('stock', 'kinds');
  },
  get categories(): VocabEntry[] {
    return entries('stock', 'categories');
  }
};

function textOf(value: unknown): string {
  return value == null ? '' : String(value);
}

/** The label of the entry keyed by the value, else the value itself as text. */
export function vocabLabel(list: readonly VocabEntry[], value: unknown): string {
  const key = textOf(value);
  const hit = list.find((e) => textOf(e.key) === key);
  return hit ? textOf(hit.label) : key;
}

const TONES: Record<string, string> = {
  paid: 'ok',
  issued: 'accent',
  recorded: 'accent',
  part_paid: 'warn',
  credited: 'warn',
  void: 'danger'
};

/** The pill tone of a document or bill status; '' for a plain pill. */
export function statusTone(status: unknown): string {
  return Object.prototype.hasOwnProperty.call(TONES, textOf(status)) ? TONES[textOf(status)] : '';
}

/**
 * The business day: the ledger's date when the server gives one, else
 * today's date in UTC, the day the server books an entry on when it names
 * none.
 */
export function businessDay(): string {
  const ledger = ledgerVocab.businessDate;
  return ledger !== '' ? ledger : new Date().toISOString().slice(0, 10);
}

// One formatter for every day shown: making one per call is what a long list pays for.
let dayFormat: Intl.DateTimeFormat | null = null;

/** A date (or date-and-time) text as a short local date; '—' for none. */
export function formatDay(value: unknown): string {
  const s = textOf(value);
  if (s.length < 10) return '—';
  const head = s.slice(0, 10);
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(head);
  if (!m) return s;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(y, mo - 1, d);
  if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d) return s;
  dayFormat ??= new Intl.DateTimeFormat(undefined, { day: 'numeric', month: 'short', year: 'numeric' });
  return dayFormat.format(date);
}

/** A row value as a number; 0 for anything that is not one. */
export function num(value: unknown): number {
  if (typeof value === 'number') return Number.isFinite(value) ? value : 0;
  if (typeof value !== 'string' || value.trim() === '') return 0;
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

/**
 * The amount in whole hundredths: x × 100 rounded to the nearest integer,
 * halves up. Works for every magnitude, exponent forms included: a float
 * residue such as 2.7755575615628914e-17 is 0, and 1e21 is 1e23.
 */
export function cents(value: unknown): number {
  const c = Math.round(num(value) * 100);
  // −0 would show as "−0.00".
  return c === 0 ? 0 : c;
}

/** Hundredths back to an amount. */
export function fromCents(c: number): number {
  return c / 100;
}

/** The amount rounded to hundredths, halves up (1.005 → 1, because 1.005 × 100 is 100.49999999999999; −0.125 → −0.12). */
export function round2(value: unknown): number {
  const x = num(value);
  // From 2^52 hundredths up every double is a whole number of hundredths:
  // rounding leaves x as it is, and dividing by 100 again would only add an
  // error (1e21 × 100 ÷ 100 is 999999999999999900000).
  if (Math.abs(x) * 100 >= 2 ** 52) return x;
  return fromCents(cents(x));
}

/** The sum of amounts, added in whole hundredths. */
export function sumMoney(values: Iterable<unknown>): number {
  let c = 0;
  for (const v of values) c += cents(v);
  return fromCents(c);
}

/** The mirror row waits for the server. */
export function isPending(row: Row | null | undefined): boolean {
  return !!row && Number(row._pending) === 1;
}

const PARTY_TABLES = ['acct_parties', 'acct_bill_parties', 'acct_ledger_parties'];

/** The mirrored table of parties this user has. */
export function partyTable(): string {
  return PARTY_TABLES.find((k) => appStore.has(k)) ?? 'acct_parties';
}
