// The rules of the cash drawers: which tills are open (the server's list,
// plus tills started on this PC it has not confirmed yet), what each is
// expected to hold, the variance of a count, and the start, close and
// hand-over operations with their optimistic rows. The server counts the
// payments against a till and works out the expected cash.
import type { Patch, QuerySpec, Row, VocabEntry } from '$lib/api';
import { businessDay, cents, entries, fromCents, isPending, num, vocabMember } from '$lib/accounting/acct_vocab';
import { serverNow } from '$lib/format';
import { isLocalRow, refOf } from '$lib/live_query.svelte';
import { formatMoney, parseAmount } from '$lib/money';

export const tillsVocab = {
  get methods(): VocabEntry[] {
    return entries('tills', 'methods', [{ key: 'cash', label: 'Cash' }]);
  },
  get mayManage(): boolean {
    return vocabMember('tills', 'may_manage') === true;
  },
  get today(): string {
    const t = vocabMember('tills', 'today');
    return typeof t === 'string' && t !== '' ? t : businessDay();
  }
};

export const openSpec = (): QuerySpec => ({ order: [['opened_at', 'asc']], limit: 500 });
export const shiftsSpec = (): QuerySpec => ({ order: [['opened_at', 'desc']], limit: 300 });
export const staffSpec = (): QuerySpec => ({ order: [['name', 'asc']], limit: 2000 });
export const rolloverSpec = (): QuerySpec => ({ order: [['closed_at', 'desc']], limit: 20 });

export const RECENT_LIMIT = 60;
export const OFFLINE_SUFFIX = ' Saved on this PC; the server confirms it when the connection returns.';

export interface OpenTill {
  row: Row;
  id: unknown;
  userId: number;
  name: string;
  openedAt: string;
  float: number;
  expected: number | null;
  takings: Record<string, number>;
  payments: number;
  pending: boolean;
}

export interface Op {
  action: string;
  body: Record<string, unknown>;
  label: string;
  patches: Patch[];
}

export function staffName(staff: Row[], id: unknown): string {
  const s = staff.find((r) => String(r.id) === String(id));
  return s && s.name != null ? String(s.name) : `User #${id}`;
}

function parseTakings(text: unknown): Record<string, number> {
  try {
    const v = JSON.parse(String(text ?? ''));
    if (!v || typeof v !== 'object' || Array.isArray(v)) return {};
    return Object.fromEntries(Object.entries(v).map(([k, n]) => [k, num(n)]));
  } catch {
    return {};
  }
}

export function openTills(open: Row[], shifts: Row[], staff: Row[]): OpenTill[] {
  const shiftById = new Map(shifts.map((s) => [String(s.id), s]));
  const openIds = new Set(open.map((o) => String(o.id)));
  const out: OpenTill[] = [];
  for (const o of open) {
    const shift = shiftById.get(String(o.id));
    if (shift && shift.status === 'closed') continue;
    out.push({
      row: shift ?? o,
      id: o.id,
      userId: num(o.user_id),
      name: String(o.name ?? ''),
      openedAt: String(o.opened_at ?? ''),
      float: num(o.opening_float),
      expected: o.expected_cash == null ? null : num(o.expected_cash),
      takings: parseTakings(o.takings_json),
      payments: num(o.payments),
      pending: false
    });
  }
  for (const s of shifts) {
    if (s.status !== 'open' || !isPending(s) || (s.id != null && openIds.has(String(s.id)))) continue;
    out.push({
      row: s,
      id: s.id,
      userId: num(s.user_id),
      name: staffName(staff, s.user_id),
      openedAt: String(s.opened_at ?? ''),
      float: num(s.opening_float),
      expected: null,
      takings: {},
      payments: 0,
      pending: true
    });
  }
  return out;
}

export function cashInOpenTills(tills: OpenTill[]): number {
  return fromCents(tills.reduce((c, t) => c + cents(t.expected ?? t.float), 0));
}

export const closedTills = (shifts: Row[]): Row[] => shifts.filter((s) => s.status === 'closed');

/** Counted cash minus expected, in money; null while either is unknown. */
export function varianceOf(till: OpenTill, cashText: string | number): number | null {
  if (till.expected == null) return null;
  const counted = parseAmount(cashText);
  if (counted === null) return null;
  return fromCents(cents(counted) - cents(till.expected));
}

const balanced = (v: number) => Math.abs(v) < 0.005;

export function varianceLine(v: number | null): string {
  if (v === null) return '';
  if (balanced(v)) return 'Balanced.';
  return `Cash is ${formatMoney(Math.abs(v))} ${v < 0 ? 'short' : 'over'}.`;
}

export function closedNote(v: number | null): string {
  if (v === null) return 'Till closed.';
  if (balanced(v)) return 'Till closed and balanced.';
  return `Till closed. Cash is ${formatMoney(Math.abs(v))} ${v < 0 ? 'short' : 'over'}.`;
}

export function differenceCell(variance: unknown): { text: string; tone: string } {
  if (variance == null) return { text: '…', tone: '' };
  const v = num(variance);
  if (balanced(v)) return { text: 'Balanced', tone: 'ok' };
  return v < 0 ? { text: `Short ${formatMoney(-v)}`, tone: 'danger' } : { text: `Over ${formatMoney(v)}`, tone: 'warn' };
}

export function countedCash(countedJson: unknown): number {
  return parseTakings(countedJson).cash ?? 0;
}

export function withOffline(note: string, offline: boolean): string {
  return offline ? note + OFFLINE_SUFFIX : note;
}

/** Staff who could take a till: nobody holding one, and not the excluded person. */
export function freeStaff(staff: Row[], tills: OpenTill[], exclude: number): Row[] {
  const holding = new Set(tills.map((t) => t.userId));
  return staff.filter((s) => (s.open_till == null || s.open_till === '') && !holding.has(num(s.id)) && num(s.id) !== exclude);
}

function newRef(): string {
  return 'local:' + crypto.randomUUID();
}

export interface StartForm {
  float: string;
  from: string;
  forUser: string;
}

export function openOp(form: StartForm, me: number, rollover: Row[], staff: Row[], today: string): Op | string {
  const userId = form.forUser !== '' ? Number(form.forUser) : me;
  const typed = parseAmount(form.float);
  if (form.float !== '' && form.float != null && (typed === null || typed < 0)) return 'Enter the opening float as an amount of zero or more.';
  const drawer = rollover.find((r) => String(r.id) === form.from) ?? null;
  const ref = newRef();
  const float = typed ?? (drawer ? num(drawer.counted_cash) : 0);
  return {
    action: 'till.open',
    body: { ref, user_id: userId, opening_float: typed, rollover_from: drawer ? num(drawer.id) : 0 },
    label: `Start till: ${staffName(staff, userId)}`,
    patches: [
      {
        key: 'tills_shifts',
        row_id: ref,
        values: {
          user_id: userId,
          open_for_user: userId,
          status: 'open',
          business_date: today,
          opened_at: serverNow(),
          opening_float: float,
          opened_by: me,
          handed_from: drawer ? num(drawer.id) : null
        }
      }
    ]
  };
}

export interface CountForm {
  counted: Record<string, string>;
  notes: string;
  toUser: string;
  theirFloat: string;
}

/** The count form as a till is opened: non-cash takings filled in, cash left to count. */
export function countForm(till: OpenTill, methods: VocabEntry[], toUser = ''): CountForm {
  const counted: Record<string, string> = {};
  for (const m of methods) {
    const t = till.takings[m.key] ?? 0;
    counted[m.key] = m.key !== 'cash' && t !== 0 ? String(t) : '';
  }
  return { counted, notes: '', toUser, theirFloat: '' };
}

function countedAmounts(form: CountForm, methods: VocabEntry[]): Record<string, number> {
  return Object.fromEntries(methods.map((m) => [m.key, fromCents(cents(parseAmount(form.counted[m.key] ?? '') ?? 0))]));
}

function closingPatch(till: OpenTill, counted: Record<string, number>, variance: number | null): Patch {
  return {
    key: 'tills_shifts',
    row_id: String(till.row._rid ?? till.id),
    values: { status: 'closed', open_for_user: null, closed_at: serverNow(), counted_json: JSON.stringify(counted), variance }
  };
}

export function closeOp(till: OpenTill, form: CountForm, methods: VocabEntry[]): Op | string {
  const cashText = form.counted.cash ?? '';
  if (String(cashText).trim() === '') return 'Count the cash in the drawer first.';
  const counted = countedAmounts(form, methods);
  const variance = varianceOf(till, cashText);
  return {
    action: 'till.close',
    body: { shift_id: refOf(till.row), counted, notes: form.notes },
    label: `Close till: ${till.name} (cash ${formatMoney(counted.cash ?? 0)})`,
    patches: [closingPatch(till, counted, variance)]
  };
}

export function handoverOp(till: OpenTill, form: CountForm, methods: VocabEntry[], me: number, staff: Row[], today: string): Op | string {
  const cashText = form.counted.cash ?? '';
  if (String(cashText).trim() === '') return 'Count the cash in the drawer first.';
  if (form.toUser === '') return 'Who is taking over the till?';
  const counted = countedAmounts(form, methods);
  const variance = varianceOf(till, cashText);
  const toUser = Number(form.toUser);
  const theirFloat = parseAmount(form.theirFloat);
  return {
    action: 'till.handover',
    body: { shift_id: refOf(till.row), to_user: toUser, counted, notes: form.notes, opening_float: theirFloat },
    label: `Hand over till: ${till.name} → ${staffName(staff, toUser)}`,
    patches: [
      closingPatch(till, counted, variance),
      {
        key: 'tills_shifts',
        row_id: newRef(),
        values: {
          user_id: toUser,
          open_for_user: toUser,
          status: 'open',
          business_date: today,
          opened_at: serverNow(),
          opening_float: theirFloat ?? counted.cash ?? 0,
          opened_by: me,
          handed_from: isLocalRow(till.row) || till.pending ? null : till.id
        }
      }
    ]
  };
}
