// The reception screen's rules: what it asks of the mirror, the day's key
// figures, the room board's groups, the find box and the two changes the
// screen sends itself. Everything here is plain data in and out, so the
// screen only wires it to the page. Money from the server is compared with a
// tolerance of half a hundredth: a balance of 0.004 is settled, 0.006 is owed.
import { api, type Patch, type QuerySpec, type Row } from '$lib/api';
import { parseServerTime, plural, serverNow } from '$lib/format';
import { dateText } from '$lib/hotel_vocab.svelte';
import { refOf } from '$lib/live_query.svelte';
import { errorText } from '$lib/shell';
import { activeWakeupStatuses, hhmm } from '$lib/wakeups/wakeup_kit';

export const TABS = ['today', 'rooms', 'bookings', 'inhouse', 'housekeeping', 'wakeups', 'tills'] as const;
export type Tab = (typeof TABS)[number];
export const ENTRIES = ['walkin', 'newbooking'] as const;
export const TAB_STORE_KEY = 'fd_tab';
export const OWED_TOLERANCE = 0.005;

export const OPEN_RESERVATION = ['hold', 'pending', 'confirmed'];
export const OPEN_TASK = ['open', 'started'];
export type InHouseFilter = '' | 'due' | 'owing';

// ------------------------------------------------------------ queries

export function roomsSpec(): QuerySpec {
  return { where: [['is_active', '=', 1]], order: [['floor_seq', 'asc'], ['global_seq', 'asc'], ['room_number', 'asc']], limit: 5_000 };
}
export function staysSpec(): QuerySpec {
  return { where: [['status', '=', 'in_house']], limit: 5_000 };
}
export function roomTypesSpec(): QuerySpec {
  return { limit: 500 };
}
export function openTasksSpec(): QuerySpec {
  return { where: [['status', 'in', OPEN_TASK]], order: [['created_at', 'asc']], limit: 5_000 };
}
export function foliosSpec(): QuerySpec {
  return { limit: 5_000 };
}
export function arrivalsSpec(today: string): QuerySpec {
  return {
    where: [['status', 'in', OPEN_RESERVATION], ['checkin_date', '<=', today], ['checkout_date', '>', today]],
    order: [['checkin_date', 'asc'], ['guest_name', 'asc']],
    limit: 500
  };
}
export function attendantsSpec(): QuerySpec {
  return { limit: 200 };
}
export function nextCallsSpec(): QuerySpec {
  return { where: [['status', 'in', [...activeWakeupStatuses]]], order: [['wake_date', 'asc'], ['wake_time', 'asc']], limit: 8 };
}
export function unansweredSpec(): QuerySpec {
  return { where: [['status', '=', 'escalated'], ['acknowledged_at', '=', null]], order: [['escalated_at', 'desc']], limit: 20 };
}
export function myTillSpec(userId: unknown): QuerySpec {
  const id = Number(userId);
  return { where: [['user_id', '=', userId != null && Number.isFinite(id) ? id : -1]], limit: 1 };
}

// ------------------------------------------------------------ the tab

/** The tab at creation: the one navigation asked for, else the stored one, else Today. */
export function initialTab(asked: string | null, stored: string | null): Tab {
  if (asked && (TABS as readonly string[]).includes(asked)) return asked as Tab;
  if (stored && (TABS as readonly string[]).includes(stored)) return stored as Tab;
  return 'today';
}

export function readStoredTab(): string | null {
  try {
    return localStorage.getItem(TAB_STORE_KEY);
  } catch {
    return null;
  }
}

export function storeTab(tab: Tab): void {
  try {
    localStorage.setItem(TAB_STORE_KEY, tab);
  } catch {
    // A full or refused storage only costs the remembered tab.
  }
}

// ------------------------------------------------------------ derived maps

const num = (v: unknown) => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};

export function owes(balance: number): boolean {
  return balance > OWED_TOLERANCE;
}

/** Balances by stay id, summed over every folio of the stay. */
export function balancesByStay(folios: readonly Row[]): Map<string, number> {
  const out = new Map<string, number>();
  for (const f of folios) {
    if (f.stay_id == null) continue;
    const k = String(f.stay_id);
    out.set(k, (out.get(k) ?? 0) + num(f.balance));
  }
  return out;
}

export function stayByRoom(stays: readonly Row[]): Map<string, Row> {
  const out = new Map<string, Row>();
  for (const s of stays) if (s.room_id != null) out.set(String(s.room_id), s);
  return out;
}

export function byId(rows: readonly Row[]): Map<string, Row> {
  const out = new Map<string, Row>();
  for (const r of rows) if (r.id != null) out.set(String(r.id), r);
  return out;
}

export function countBy(rows: readonly Row[], col: string): Map<string, number> {
  const out = new Map<string, number>();
  for (const r of rows) {
    const k = String(r[col] ?? '');
    out.set(k, (out.get(k) ?? 0) + 1);
  }
  return out;
}

export function balanceOf(stay: Row | undefined, balances: ReadonlyMap<string, number>): number {
  return stay && stay.id != null ? (balances.get(String(stay.id)) ?? 0) : 0;
}

export function dueOut(stay: Row, today: string): boolean {
  const out = stay.expected_checkout;
  return out != null && out !== '' && String(out).slice(0, 10) <= today;
}

export function overdue(stay: Row, today: string): boolean {
  const out = stay.expected_checkout;
  return out != null && out !== '' && String(out).slice(0, 10) < today;
}

const collator = new Intl.Collator(undefined, { numeric: true });

/** Room numbers as a person reads them: 9 before 10 before 101. */
export function byRoomNumber(a: Row, b: Row): number {
  return collator.compare(String(a.room_number ?? ''), String(b.room_number ?? ''));
}

export const isRoomToClean = (r: Row) => r.status === 'dirty' || r.status === 'cleaning';

export interface Figures {
  departures: Row[];
  owing: Row[];
  owedTotal: number;
  toClean: Row[];
  perStatus: Map<string, number>;
  occupancy: number;
}

export function figures(
  rooms: readonly Row[],
  roomsTotal: number,
  stays: readonly Row[],
  staysTotal: number,
  balances: ReadonlyMap<string, number>,
  today: string
): Figures {
  const departures = stays.filter((s) => dueOut(s, today)).sort(byRoomNumber);
  const owing = stays.filter((s) => owes(balanceOf(s, balances)));
  const owedTotal = owing.reduce((sum, s) => sum + balanceOf(s, balances), 0);
  return {
    departures,
    owing,
    owedTotal,
    toClean: rooms.filter(isRoomToClean),
    perStatus: countBy(rooms, 'status'),
    occupancy: roomsTotal > 0 ? Math.round((staysTotal / roomsTotal) * 100) : 0
  };
}

export { plural };

export function inHouseList(stays: readonly Row[], filter: InHouseFilter, balances: ReadonlyMap<string, number>, today: string): Row[] {
  return stays
    .filter((s) => (filter === 'due' ? dueOut(s, today) : filter === 'owing' ? owes(balanceOf(s, balances)) : true))
    .sort(byRoomNumber);
}

// ------------------------------------------------------------ the board

const rowText = new WeakMap<Row, string>();
function textOf(row: Row): string {
  let t = rowText.get(row);
  if (t === undefined) rowText.set(row, (t = JSON.stringify(row)));
  return t;
}

/**
 * The new answer's rows, with each row that did not change replaced by the
 * object shown before: a change to one room then repaints one tile, not the
 * whole board.
 */
export function keepUnchanged(previous: readonly Row[], next: readonly Row[]): Row[] {
  if (previous.length === 0) return next as Row[];
  const before = new Map<string, Row>();
  for (const r of previous) before.set(String(r._rid), r);
  return next.map((r) => {
    const old = before.get(String(r._rid));
    return old !== undefined && textOf(old) === textOf(r) ? old : r;
  });
}

export interface FloorGroup {
  heading: string;
  rooms: Row[];
}

export function floorHeading(label: unknown): string {
  const s = label == null ? '' : String(label);
  if (s === '') return 'Rooms';
  return /^\d+$/.test(s) ? `Floor ${s}` : s;
}

/** The rooms in query order, grouped by floor in order of first appearance. */
export function boardGroups(rooms: readonly Row[], statusFilter: string): FloorGroup[] {
  const groups = new Map<string, FloorGroup>();
  for (const r of rooms) {
    if (statusFilter && r.status !== statusFilter) continue;
    const heading = floorHeading(r.floor_label);
    let g = groups.get(heading);
    if (!g) groups.set(heading, (g = { heading, rooms: [] }));
    g.rooms.push(r);
  }
  return [...groups.values()];
}

/** The filter when guests are being placed: ready rooms, when there are any. */
export function placementFilter(perStatus: ReadonlyMap<string, number>): string {
  return (perStatus.get('ready') ?? 0) > 0 ? 'ready' : '';
}

// ------------------------------------------------------------ texts

export function nightsText(n: unknown): string {
  if (n == null || n === '' || !Number.isFinite(Number(n))) return '? nights';
  return plural(Number(n), 'night');
}

export function arrivalLine(r: Row, today: string): string {
  const rooms = num(r.rooms) > 1 ? ` ×${num(r.rooms)}` : '';
  const guests = plural(num(r.adults) + num(r.children), 'guest');
  const late = r.checkin_date != null && String(r.checkin_date).slice(0, 10) < today ? ' · late' : '';
  return `${r.type_name ?? ''}${rooms} · ${nightsText(r.nights)} · ${guests}${late}`;
}

/** A task's age: 59m, 1h 0m, 23h 59m, 1d. */
export function ageText(minutes: number): string {
  const m = Math.max(0, Math.floor(minutes));
  if (m < 60) return `${m}m`;
  if (m < 1_440) return `${Math.floor(m / 60)}h ${m % 60}m`;
  return `${Math.floor(m / 1_440)}d`;
}

/** Whole minutes from a server-local time text to `now` (ms); 0 for none or a time ahead. */
export function minutesAgo(serverTime: unknown, now: number): number {
  const at = parseServerTime(serverTime == null ? '' : String(serverTime)).getTime();
  if (!Number.isFinite(at)) return 0;
  return Math.max(0, Math.floor((now - at) / 60_000));
}

/** A task's age at `now`, from when it was started, else from when it was made. */
export function taskAge(task: Row, now: number): string {
  return ageText(minutesAgo(task.started_at || task.created_at, now));
}

export function attendantName(task: Row, attendants: ReadonlyMap<string, Row>, none: string): string {
  const a = task.attendant_user_id != null ? attendants.get(String(task.attendant_user_id)) : undefined;
  return a && a.name ? String(a.name) : none;
}

export function kindLabel(kind: unknown, kinds: readonly { key: string; label: string }[]): string {
  const k = String(kind ?? '');
  return kinds.find((e) => e.key === k)?.label ?? k;
}

export function taskLine(task: Row, attendants: ReadonlyMap<string, Row>, withNote: boolean, now: number): string {
  const state = task.status === 'started' ? 'started' : 'waiting';
  const note = withNote && task.note ? ` · ${task.note}` : '';
  return `${attendantName(task, attendants, 'Anyone')} · ${state} ${taskAge(task, now)}${note}`;
}

export function guestsText(stay: Row): string {
  return plural(num(stay.adults) + num(stay.children), 'guest');
}

/** A stay's date as every hotel screen writes it ("16 Dec"), "—" without one. */
export function dateOf(v: unknown, now: number = Date.now()): string {
  return v == null || v === '' ? '—' : dateText(v, now) || '—';
}

/**
 * The strip's tail. The count comes from the query's total, not from the
 * rows read: with 25 unanswered calls and 20 rows read it says "(+24 more)".
 */
export function unansweredStrip(total: number): { more: string } | null {
  if (total <= 0) return null;
  return { more: total > 1 ? ` (+${total - 1} more)` : '' };
}

export function wakeupsFigureLine(unansweredTotal: number, next: readonly Row[]): string {
  if (unansweredTotal > 0) return `${unansweredTotal} not answered`;
  if (next.length > 0) return `next ${hhmm(next[0].wake_time as string)}`;
  return 'none set';
}

// ------------------------------------------------------------ find box

export type FindKind = 'In house' | 'Room' | 'Arrival';
export interface FindResult {
  kind: FindKind;
  icon: string;
  title: string;
  line: string;
  row: Row;
}
export const FIND_LIMIT = 12;

const has = (v: unknown, t: string) => v != null && String(v).toLowerCase().includes(t);

export function findResults(
  text: string,
  stays: readonly Row[],
  rooms: readonly Row[],
  arrivals: readonly Row[],
  staysByRoom: ReadonlyMap<string, Row>,
  statusLabel: (key: string) => string
): FindResult[] {
  const t = text.trim().toLowerCase();
  if (t === '') return [];
  const out: FindResult[] = [];
  for (const s of stays) {
    if (out.length >= FIND_LIMIT) return out;
    if (has(s.guest_name, t) || has(s.room_number, t) || has(s.guest_phone, t))
      out.push({ kind: 'In house', icon: 'bed', title: String(s.guest_name ?? ''), line: `Room ${s.room_number ?? ''} · out ${dateOf(s.expected_checkout)}`, row: s });
  }
  for (const r of rooms) {
    if (out.length >= FIND_LIMIT) return out;
    if (String(r.room_number ?? '').toLowerCase().startsWith(t) && !staysByRoom.has(String(r.id)))
      out.push({ kind: 'Room', icon: 'hash', title: `Room ${r.room_number}`, line: statusLabel(String(r.status ?? '')), row: r });
  }
  for (const a of arrivals) {
    if (out.length >= FIND_LIMIT) return out;
    if (has(a.guest_name, t) || has(a.reference, t) || has(a.guest_phone, t))
      out.push({ kind: 'Arrival', icon: 'calendar', title: String(a.guest_name ?? ''), line: `${a.reference ?? ''} · ${a.type_name ?? ''} · arriving`, row: a });
  }
  return out;
}

/** The highlighted result after an arrow key, never past either end. */
export function moveHighlight(current: number, delta: number, count: number): number {
  if (count === 0) return 0;
  return Math.min(count - 1, Math.max(0, current + delta));
}

/** "/" focuses the find box unless the user is typing somewhere. */
export function slashFocuses(key: string, target: EventTarget | null): boolean {
  if (key !== '/') return false;
  const el = target as { tagName?: string; isContentEditable?: boolean } | null;
  const tag = el?.tagName?.toUpperCase();
  return !(tag === 'INPUT' || tag === 'SELECT' || tag === 'TEXTAREA' || el?.isContentEditable);
}

// ------------------------------------------------------------ changes

export interface Op {
  action: string;
  body: Record<string, unknown>;
  label: string;
  patches: Patch[];
  baseRows?: [string, string][];
}

export function taskTransitionOp(task: Row, step: 'start' | 'done' | 'cancel', roomNumber: string, kindText: string): Op {
  const status = { start: 'started', done: 'done', cancel: 'cancelled' }[step];
  // A task started here ages from now on the server's clock, before the server's row comes back.
  const values: Record<string, unknown> = step === 'start' ? { status, started_at: serverNow() } : { status };
  return {
    action: 'task.transition',
    body: { task_id: refOf(task), action: step },
    label: `${kindText} room ${roomNumber}: ${step}`,
    patches: [{ key: 'hotel_room_tasks', row_id: String(task._rid), values }]
  };
}

/**
 * Queues a change: empty text when it is queued, else the core's refusal
 * (PIN lock, not permitted, needs a connection). A later refusal by the
 * server is set back by the sync and stays on Changes, so nothing a user
 * sent is lost when the panel or the form that sent it has gone.
 */
export async function sendOp(op: Op): Promise<string> {
  try {
    await api.perform(op.action, op.body, { label: op.label, patches: op.patches, baseRows: op.baseRows });
    return '';
  } catch (err) {
    return errorText(err);
  }
}
