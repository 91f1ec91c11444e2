// Wake-up calls: the vocabulary, the time rules and the operations, shared by
// the Wake-up calls screen, the Front desk's tab and the room panel. Every
// date and time of a call belongs to the property's clock (the bootstrap's
// `vocab.wakeup.timezone`), which may differ from this PC's: a call set at
// 23:30 here may already be tomorrow morning at the property.
import type { Patch, QuerySpec, Row } from '$lib/api';
import { serverNow } from '$lib/format';
import { dateText } from '$lib/hotel_vocab.svelte';
import { refOf } from '$lib/live_query.svelte';
import { appStore } from '$lib/stores/app.svelte';

export const activeWakeupStatuses = ['scheduled', 'preflight_warn', 'ringing'] as const;
export const cancellableWakeupStatuses = ['scheduled', 'preflight_warn', 'escalated', 'no_answer'] as const;
export const attentionWakeupStatuses = ['escalated', 'no_answer', 'preflight_warn'] as const;

const TONES: Record<string, string> = {
  scheduled: 'accent',
  preflight_warn: 'warn',
  ringing: 'accent',
  confirmed: 'ok',
  no_answer: 'danger',
  escalated: 'danger'
};

function wakeupVocab(): Record<string, unknown> {
  const v = appStore.boot?.vocab;
  const w = v && typeof v === 'object' ? (v as Record<string, unknown>).wakeup : undefined;
  return w && typeof w === 'object' && !Array.isArray(w) ? (w as Record<string, unknown>) : {};
}

function pcZone(): string {
  return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
}

// Making a formatter for a zone is costly (milliseconds), and every card
// that shows a wake-up asks on each redraw: each zone is tried once.
const zoneChecked = new Map<string, boolean>();

function validZone(zone: string): boolean {
  let valid = zoneChecked.get(zone);
  if (valid === undefined) {
    try {
      new Intl.DateTimeFormat('en-US', { timeZone: zone });
      valid = true;
    } catch {
      valid = false;
    }
    zoneChecked.set(zone, valid);
  }
  return valid;
}

/** The property's time zone; this PC's when the server names none it can use. */
export function propertyTimeZone(): string {
  const zone = wakeupVocab().timezone;
  return typeof zone === 'string' && zone !== '' && validZone(zone) ? zone : pcZone();
}

/** False only when the server says it has no wake-up service set up. */
export function wakeupReady(): boolean {
  return wakeupVocab().ready !== false;
}

export function wakeupStatusLabel(status: string): string {
  const labels = wakeupVocab().labels;
  if (labels && typeof labels === 'object' && Object.prototype.hasOwnProperty.call(labels, status)) {
    const label = (labels as Record<string, unknown>)[status];
    if (typeof label === 'string' && label !== '') return label;
  }
  return status;
}

/** The pill's tone class for a status; empty for one without a tone. */
export function wakeupTone(status: string): string {
  return Object.prototype.hasOwnProperty.call(TONES, status) ? TONES[status] : '';
}

export interface ZoneNow {
  date: string;
  hm: string;
}

// Making a formatter costs far more than using one, and a list asks for a
// day label per row: one formatter per zone, kept.
const zoneClocks = new Map<string, Intl.DateTimeFormat>();
function zoneClock(zone: string): Intl.DateTimeFormat {
  let f = zoneClocks.get(zone);
  if (!f) {
    f = new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
      hourCycle: 'h23'
    });
    zoneClocks.set(zone, f);
  }
  return f;
}
let shortDate: Intl.DateTimeFormat | null = null;

// A list labels each of its rows against the same moment: the last answer
// is kept, since formatting a moment in a zone is the costly part.
let lastNow: { zone: string; now: number; at: ZoneNow } | null = null;

/** The present moment in a zone: its calendar date and its 24-hour HH:MM. */
export function zoneNow(zone: string, now: number = Date.now()): ZoneNow {
  if (lastNow && lastNow.zone === zone && lastNow.now === now) return { ...lastNow.at };
  const at = zoneNowUncached(zone, now);
  lastNow = { zone, now, at };
  return { ...at };
}

function zoneNowUncached(zone: string, now: number): ZoneNow {
  const parts = zoneClock(zone).formatToParts(new Date(now));
  const part = (type: string) => parts.find((p) => p.type === type)?.value ?? '';
  // Some engines write midnight as 24 even on the 23-hour clock.
  const hour = part('hour') === '24' ? '00' : part('hour');
  return { date: `${part('year')}-${part('month')}-${part('day')}`, hm: `${hour}:${part('minute')}` };
}

/** A date text moved by whole calendar days, counted in UTC so no clock change can shift it. */
export function addDays(date: string, n: number): string {
  const t = Date.parse(`${date.slice(0, 10)}T00:00:00Z`);
  if (!Number.isFinite(t)) return '';
  return new Date(t + n * 86_400_000).toISOString().slice(0, 10);
}

/** The date a call for HH:MM falls on: today in the zone while that time is still to come, else tomorrow. */
export function nextWakeDate(time: string, zone: string, now: number = Date.now()): string {
  const z = zoneNow(zone, now);
  return time > z.hm ? z.date : addDays(z.date, 1);
}

export const TIME_RE = /^\d{2}:\d{2}$/;

export function hhmm(time: string | null | undefined): string {
  return time ? String(time).slice(0, 5) : '';
}

/** "Today", "Tomorrow", "Yesterday" in the zone's calendar, else a short date. */
export function dayLabel(date: string | null | undefined, zone: string = propertyTimeZone(), now: number = Date.now()): string {
  const d = date == null ? '' : String(date).slice(0, 10);
  if (d.length < 10) return '—';
  const today = zoneNow(zone, now).date;
  if (d === today) return 'Today';
  if (d === addDays(today, 1)) return 'Tomorrow';
  if (d === addDays(today, -1)) return 'Yesterday';
  const t = Date.parse(`${d}T12:00:00Z`);
  if (!Number.isFinite(t)) return d;
  shortDate ??= new Intl.DateTimeFormat(undefined, { weekday: 'short', day: 'numeric', month: 'short', timeZone: 'UTC' });
  return shortDate.format(new Date(t));
}

// ------------------------------------------------------------ texts of a call

export type RoomNumbers = ReadonlyMap<string, string>;

/** Room numbers by room id, as text keys. */
export function roomNumbers(rooms: readonly Row[]): Map<string, string> {
  return new Map(rooms.map((r) => [String(r.id), String(r.room_number ?? '')]));
}

function roomOf(call: Row, rooms: RoomNumbers): string | undefined {
  return call.room_id == null ? undefined : rooms.get(String(call.room_id));
}

export function whereText(call: Row, rooms: RoomNumbers): string {
  const room = roomOf(call, rooms);
  return room !== undefined ? `Room ${room}` : `Ext ${call.extension ?? ''}`;
}

/** Whether the where-text names a room, so the extension is shown after it. */
export function namesRoom(call: Row, rooms: RoomNumbers): boolean {
  return roomOf(call, rooms) !== undefined;
}

export function setByText(call: Row): string {
  if (call.set_by === 'self') return 'The room';
  if (call.set_by === 'operator') return call.set_by_extension ? `Ext ${call.set_by_extension}` : 'Front desk';
  return 'System';
}

const QUIET_CHECKS = ['ok', 'registered'];

/** The note cell: the escalation note, else the call's notes, then any phone-check finding. */
export function noteText(call: Row): string {
  const base = call.escalation_note ?? call.notes ?? '';
  const check = call.preflight_result;
  if (check && !QUIET_CHECKS.includes(String(check))) return `${base} Phone check: ${check}`.trim();
  return String(base);
}

export function triesText(call: Row): string {
  return `${call.attempts ?? 0}/${call.max_attempts ?? 3}`;
}

export function unanswered(call: Row): boolean {
  return call.status === 'escalated' && !call.acknowledged_at;
}

export function cancellable(call: Row): boolean {
  return (cancellableWakeupStatuses as readonly string[]).includes(call.status);
}

/**
 * " on 7 Nov" for a call of another day than the property's today, else
 * empty: a call missed weeks ago never reads as this morning's.
 */
export function missedDay(call: Row, zone: string = propertyTimeZone(), now: number = Date.now()): string {
  const d = call.wake_date == null ? '' : String(call.wake_date).slice(0, 10);
  if (d.length < 10 || d === zoneNow(zone, now).date) return '';
  const text = dateText(d, now);
  return text ? ` on ${text}` : '';
}

/** "Room 305 did not answer the 07:00 wake-up call", with " on 7 Nov" when it was not today's. */
export function alertTitle(call: Row, rooms: RoomNumbers, zone: string = propertyTimeZone(), now: number = Date.now()): string {
  return `${whereText(call, rooms)} did not answer the ${hhmm(call.wake_time)} wake-up call${missedDay(call, zone, now)}`;
}

export function alertLine(call: Row): string {
  const attempts = Number(call.attempts ?? 0);
  return `${call.escalation_note || 'Please check on the guest.'} · ${attempts} attempt${attempts === 1 ? '' : 's'}`;
}

/** Rows whose where-text holds the search (any case), or whose extension holds it as typed. */
export function searchCalls(calls: readonly Row[], search: string, rooms: RoomNumbers): Row[] {
  const t = search.trim();
  if (t === '') return [...calls];
  const lower = t.toLowerCase();
  return calls.filter(
    (c) => whereText(c, rooms).toLowerCase().includes(lower) || String(c.extension ?? '').includes(search)
  );
}

// ------------------------------------------------------------ the screen's queries

export type WakeupFilter = 'upcoming' | 'attention' | 'today' | 'week' | 'all';

export const REGISTER_PERIODS = [
  { key: 'week', label: 'This week' },
  { key: 'month', label: 'This month' },
  { key: 'last30', label: 'Last 30 days' },
  { key: 'all', label: 'Everything' }
] as const;

export const TABLE_LIMIT = 3_000;

export function callsSpec(filter: WakeupFilter, today: string): QuerySpec {
  const asc = filter === 'upcoming' ? 'asc' : 'desc';
  const where: QuerySpec['where'] = [];
  if (filter === 'upcoming') where.push(['status', 'in', [...activeWakeupStatuses]]);
  // The list has no date bound, so an old call nobody saw is still found;
  // only its count (below) is limited to yesterday and today.
  if (filter === 'attention') where.push(['status', 'in', [...attentionWakeupStatuses]]);
  if (filter === 'today') where.push(['wake_date', '=', today]);
  if (filter === 'week') where.push(['wake_date', '>=', addDays(today, -6)]);
  return { where, order: [['wake_date', asc], ['wake_time', asc]], limit: TABLE_LIMIT };
}

export function alertsSpec(): QuerySpec {
  return { where: [['status', '=', 'escalated'], ['acknowledged_at', '=', null]], order: [['escalated_at', 'desc']], limit: 50 };
}

export function upcomingCountSpec(): QuerySpec {
  return { where: [['status', 'in', [...activeWakeupStatuses]]], limit: 1 };
}

export function attentionCountSpec(today: string): QuerySpec {
  return { where: [['status', 'in', [...attentionWakeupStatuses]], ['wake_date', '>=', addDays(today, -1)]], limit: 1 };
}

export function roomsSpec(): QuerySpec {
  return { limit: 5_000 };
}

/** The extension's calls still to come, which a new call replaces. */
export function extensionCallsSpec(extension: string): QuerySpec {
  const ext = extension.trim() || '-';
  return { where: [['extension', '=', ext], ['status', 'in', [...activeWakeupStatuses]]], order: [['wake_date', 'asc']], limit: 10 };
}

export function filterChipText(label: string, count: number): string {
  return count > 0 ? `${label} ${count}` : label;
}

// ------------------------------------------------------------ the form

export const NO_EXTENSION = 'Choose a room, or type the extension that should ring.';
export const NO_TIME = 'Choose a time.';

export interface RoomChoice {
  id: unknown;
  room_number: string;
  extension: string;
  guest: string;
}

/** The rooms the form offers: active ones with an extension, with their in-house guest. */
export function roomChoices(rooms: readonly Row[], stays: readonly Row[]): RoomChoice[] {
  const guests = new Map(stays.map((s) => [String(s.room_id), String(s.guest_name ?? '')]));
  return rooms
    .filter((r) => r.extension != null && String(r.extension) !== '')
    .map((r) => ({ id: r.id, room_number: String(r.room_number ?? ''), extension: String(r.extension), guest: guests.get(String(r.id)) ?? '' }));
}

export function roomOptionText(c: RoomChoice): string {
  return `${c.room_number}${c.guest ? ` · ${c.guest}` : ''} (ext ${c.extension})`;
}

export function chosenRoom(choices: readonly RoomChoice[], extension: string): RoomChoice | undefined {
  const ext = extension.trim();
  return choices.find((c) => c.extension === ext);
}

export function targetText(room: RoomChoice | undefined, extension: string): string {
  return room ? `room ${room.room_number}` : `extension ${extension.trim()}`;
}

/** The date of the new call, or empty while the time is not HH:MM. */
export function callDate(time: string, zone: string, now: number = Date.now()): string {
  return TIME_RE.test(time) ? nextWakeDate(time, zone, now) : '';
}

export function formError(extension: string, date: string): string {
  if (!/^\d{2,10}$/.test(extension.trim())) return NO_EXTENSION;
  if (!date) return NO_TIME;
  return '';
}

export function replacesText(call: Row, zone: string, now?: number): string {
  return `This replaces the call already set for ${hhmm(call.wake_time)} ${dayLabel(call.wake_date, zone, now).toLowerCase()}.`;
}

export function offlineNote(time: string): string {
  return `Not connected: it is saved on this PC and set when the connection returns — if that is after ${time}, the server refuses it rather than ringing a day late.`;
}

export interface WakeupSet {
  body: { ref: string; extension: string; time: string; date: string };
  label: string;
  patches: Patch[];
}

/** The `wakeup.set` operation: the new call, and the extension's earlier calls cancelled at once. */
export function wakeupSetOp(input: {
  ref: string;
  extension: string;
  time: string;
  date: string;
  zone: string;
  room: RoomChoice | undefined;
  replaced: readonly Row[];
  userId: unknown;
  now?: number;
}): WakeupSet {
  const extension = input.extension.trim();
  const stamp = serverNow();
  const patches: Patch[] = input.replaced.map((c) => ({ key: 'wakeup_calls', row_id: String(c._rid), values: { status: 'cancelled' } }));
  patches.push({
    key: 'wakeup_calls',
    row_id: input.ref,
    values: {
      extension,
      room_id: input.room ? input.room.id : null,
      wake_date: input.date,
      wake_time: `${input.time}:00`,
      timezone: input.zone,
      status: 'scheduled',
      attempts: 0,
      set_by: 'operator',
      set_by_user_id: input.userId ?? null,
      created_at: stamp,
      updated_at: stamp
    }
  });
  return {
    body: { ref: input.ref, extension, time: input.time, date: input.date },
    label: `Wake-up call: ${targetText(input.room, extension)} at ${input.time} (${dayLabel(input.date, input.zone, input.now)})`,
    patches
  };
}

export interface CallOp {
  action: 'wakeup.cancel' | 'wakeup.ack';
  body: { id: unknown };
  label: string;
  patches: Patch[];
}

export function cancelOp(call: Row, rooms: RoomNumbers): CallOp {
  return {
    action: 'wakeup.cancel',
    body: { id: refOf(call) },
    label: `Cancel wake-up: ${whereText(call, rooms)} ${hhmm(call.wake_time)}`,
    patches: [{ key: 'wakeup_calls', row_id: String(call._rid), values: { status: 'cancelled' } }]
  };
}

export function ackOp(call: Row, rooms: RoomNumbers): CallOp {
  return {
    action: 'wakeup.ack',
    body: { id: refOf(call) },
    label: `Seen: ${whereText(call, rooms)} ${hhmm(call.wake_time)}`,
    patches: [{ key: 'wakeup_calls', row_id: String(call._rid), values: { acknowledged_at: serverNow() } }]
  };
}

// ------------------------------------------------------------ documents

export function registerDoc(period: string) {
  const label = REGISTER_PERIODS.find((p) => p.key === period)?.label ?? period;
  return { kind: 'wakeup_register', params: { range: period }, title: `Wake-up register — ${label}`, word: 'wake-up register' };
}

export function recordDoc(call: Row, rooms: RoomNumbers) {
  return {
    kind: 'wakeup_record',
    params: { id: call.id },
    title: `Wake-up call record — ${whereText(call, rooms)} ${hhmm(call.wake_time)}`,
    word: 'wake-up record'
  };
}
