// What the Day book and Accounts tabs read and how they total it: the
// queries, the lines grouped under their entries, the texts of a line, and
// the trial balance by account class. Figures are rounded once, on the
// whole sum, so "Balanced" means the two rounded totals are equal.
import type { QuerySpec, Row } from '$lib/api';
import { num, round2 } from '$lib/accounting/acct_vocab';
import { isLocalRow } from '$lib/live_query.svelte';

export const ENTRY_LIMIT = 3_000;
export const LINE_CAP = 30_000;
export const ACCOUNT_LIMIT = 5_000;
export const PARTY_CAP = 20_000;
export const DETAIL_LIMIT = 1_000;

const NONE = [-1];

export function entriesSpec(from: string, to: string, text: string): QuerySpec {
  return {
    where: [
      ['business_date', '>=', from],
      ['business_date', '<=', to]
    ],
    search: { text, cols: ['narration', 'source_type'] },
    order: [
      ['business_date', 'desc'],
      ['id', 'desc']
    ],
    limit: ENTRY_LIMIT
  };
}

/** The lines of the listed entries, in a total order so they can be read page by page. */
export function linesSpec(entries: readonly Row[]): QuerySpec {
  const ids = entries.map((e) => e.id).filter((id) => id != null);
  return { where: [['entry_id', 'in', ids.length ? ids : NONE]], order: [['id', 'asc']] };
}

export const accountsSpec = (): QuerySpec => ({ limit: ACCOUNT_LIMIT });

export function balanceListSpec(text: string): QuerySpec {
  return { search: { text, cols: ['id', 'name'] }, order: [['id', 'asc']], limit: ACCOUNT_LIMIT };
}

export const allBalancesSpec = (): QuerySpec => ({ order: [['_rid', 'asc']] });

export function accountSpec(code: string): QuerySpec {
  return { where: [['code', '=', code]], limit: 1 };
}

export function accountLinesSpec(account: Row | undefined): QuerySpec {
  return { where: [['account_id', '=', account?.id ?? -1]], order: [['id', 'desc']], limit: DETAIL_LIMIT };
}

export function lineEntriesSpec(lines: readonly Row[]): QuerySpec {
  const ids = [...new Set(lines.map((l) => l.entry_id).filter((id) => id != null))];
  return { where: [['id', 'in', ids.length ? ids : NONE]], limit: DETAIL_LIMIT };
}

/** A row made on this PC, or not yet given its id by the server, is newer than any the server numbered. */
function unnumbered(row: Row | undefined): boolean {
  return !!row && (row.id == null || isLocalRow(row));
}

/** Newer first: the later id, a row not numbered yet before any numbered one. */
function byIdNewestFirst(a: Row | undefined, b: Row | undefined): number {
  const la = unnumbered(a);
  const lb = unnumbered(b);
  if (la !== lb) return la ? -1 : 1;
  return num(b?.id) - num(a?.id);
}

const dateOf = (row: Row | undefined): string => String(row?.business_date ?? '');

/**
 * The day book's entries newest first: by business date, then by id, both
 * descending, with an entry this PC holds before the server has numbered it
 * at the top of its day. Ids compare as numbers, whatever the mirror holds.
 */
export function newestEntriesFirst(entries: readonly Row[]): Row[] {
  return [...entries].sort((a, b) => {
    const da = dateOf(a);
    const db = dateOf(b);
    if (da !== db) return da < db ? 1 : -1;
    return byIdNewestFirst(a, b);
  });
}

/** An account's lines newest first: by their entry's business date and id, then their own id. */
export function newestLinesFirst(lines: readonly Row[], entries: Map<string, Row>): Row[] {
  return [...lines].sort((a, b) => {
    const ea = entries.get(String(a.entry_id));
    const eb = entries.get(String(b.entry_id));
    const da = dateOf(ea);
    const db = dateOf(eb);
    if (da !== db) return da < db ? 1 : -1;
    if (ea !== eb) return byIdNewestFirst(ea, eb);
    return byIdNewestFirst(a, b);
  });
}

/** What the day book says with no entry to show. */
export function emptyDayBook(ready: boolean, search: string): string {
  if (!ready) return 'Downloading the day book…';
  return search.trim() === '' ? 'Nothing was posted in these dates.' : 'Nothing in these dates matches the search.';
}

/** Rows by their `id` as text. */
export function byId(rows: readonly Row[]): Map<string, Row> {
  const m = new Map<string, Row>();
  for (const r of rows) m.set(String(r.id), r);
  return m;
}

/** The lines under each entry's id (as text), in the order they came. */
export function groupLines(lines: readonly Row[]): Map<string, Row[]> {
  const m = new Map<string, Row[]>();
  for (const l of lines) {
    const k = String(l.entry_id);
    const list = m.get(k);
    if (list) list.push(l);
    else m.set(k, [l]);
  }
  return m;
}

export interface Totals {
  debit: number;
  credit: number;
}

/** Debits and credits, each rounded once on its whole sum. */
export function totals(rows: readonly Row[]): Totals {
  let debit = 0;
  let credit = 0;
  for (const r of rows) {
    debit += num(r.debit);
    credit += num(r.credit);
  }
  return { debit: round2(debit), credit: round2(credit) };
}

export function balanced(t: Totals): boolean {
  return t.debit === t.credit;
}

/** The account cell's code: "?" for an account the mirror lacks. */
export function accountCode(line: Row, accounts: Map<string, Row>): string {
  const a = accounts.get(String(line.account_id));
  return a ? String(a.code ?? '') : '?';
}

/** What follows a line's main text: the party and the memo. */
export function lineExtras(line: Row, parties: Map<string, Row>): string {
  let s = '';
  if (line.party_id != null) {
    const p = parties.get(String(line.party_id));
    s += ' · ' + (p ? String(p.name ?? '') : '#' + String(line.party_id));
  }
  if (line.memo != null && line.memo !== '') s += ' — ' + String(line.memo);
  return s;
}

/** A day book line's account text: the account's name (or number), the party and the memo. */
export function accountText(line: Row, accounts: Map<string, Row>, parties: Map<string, Row>): string {
  const a = accounts.get(String(line.account_id));
  return (a ? String(a.name ?? '') : 'Account ' + String(line.account_id)) + lineExtras(line, parties);
}

/** An amount cell: empty for nought. */
export function amountCell(value: unknown, format: (n: number) => string): string {
  return num(value) === 0 ? '' : format(num(value));
}

export const CLASSES = [
  { key: 'asset', label: 'Assets' },
  { key: 'liability', label: 'Liabilities' },
  { key: 'equity', label: 'Equity' },
  { key: 'revenue', label: 'Income' },
  { key: 'expense', label: 'Expenses' }
] as const;

export interface ClassGroup {
  key: string;
  label: string;
  rows: Row[];
}

/** The balances by class in display order; empty classes and unknown types left out. */
export function groupByClass(rows: readonly Row[]): ClassGroup[] {
  return CLASSES.map((c) => ({ key: c.key, label: c.label, rows: rows.filter((r) => r.type === c.key) })).filter((g) => g.rows.length > 0);
}

/** The side a balance sits on and its amount: debit when it has one, else credit (nought included). */
export function balanceSide(row: Row): { side: 'Dr' | 'Cr'; amount: number } {
  return num(row.debit) !== 0 ? { side: 'Dr', amount: num(row.debit) } : { side: 'Cr', amount: num(row.credit) };
}

export function isContra(row: Row): boolean {
  return num(row.contra) !== 0;
}
