// Home's figures: plain functions of the rows and totals its queries answer,
// recomputed whenever one of them answers again. Nothing here reads the page;
// vocabularies come from the bootstrap through their kits.
import type { Row } from '$lib/api';
import type { ChartCol, ChartPoint, ChartSeg } from '$lib/components/charts/chart_util';
import { parseServerTime, plural } from '$lib/format';
import { localDate, roomStatuses } from '$lib/hotel_vocab.svelte';
import { formatMoney } from '$lib/money';
import { labelOf, restaurantVocab } from '$lib/restaurant/restaurant_kit';

/** What a query answered: its rows as read and the count of all that match. */
export interface Answer {
  rows: readonly Row[];
  total: number;
  ready?: boolean;
}

export const NONE: Answer = { rows: [], total: 0, ready: false };

const num = (v: unknown): number => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};
const text = (v: unknown): string => (v == null ? '' : String(v));
const day10 = (v: unknown): string => text(v).slice(0, 10);
/** Money is summed in whole hundredths so that many rows never drift by a cent. */
const cents = (v: unknown): number => Math.round(num(v) * 100);
const sumMoney = (rows: readonly Row[], value: (r: Row) => number): number =>
  rows.reduce((s, r) => s + Math.round(value(r) * 100), 0) / 100;

// ------------------------------------------------------------ small texts

export { plural };

let hourFormat: Intl.DateTimeFormat | undefined;
/** The hour h:00 in the PC's locale, hour only ("6 AM", or "18"). */
export function hourLabel(h: number): string {
  hourFormat ??= new Intl.DateTimeFormat(undefined, { hour: 'numeric' });
  return hourFormat.format(new Date(2000, 0, 1, h));
}

let weekdayFormat: Intl.DateTimeFormat | undefined;
/** "Today" at todayIndex, else the short weekday of the date (local midnight). */
export function dayTick(date: string, index: number, todayIndex: number): string {
  if (index === todayIndex) return 'Today';
  const [y, m, d] = date.split('-').map(Number);
  weekdayFormat ??= new Intl.DateTimeFormat(undefined, { weekday: 'short' });
  return weekdayFormat.format(new Date(y, m - 1, d));
}

/** The greeting for a local hour. */
export function greeting(hour: number): string {
  if (hour < 12) return 'Good morning';
  if (hour < 17) return 'Good afternoon';
  return 'Good evening';
}

/**
 * Talk time in minutes, with hours once there is a whole hour. The seconds
 * are rounded to minutes first, so 3,599 s is one hour, not "60 min".
 */
export function talkTime(seconds: number): string {
  const minutes = Math.round(Math.max(0, num(seconds)) / 60);
  if (minutes < 60) return `${minutes} min`;
  return `${Math.floor(minutes / 60)} h ${minutes % 60} min`;
}

// ------------------------------------------------------------ hotel

export function occupancy(activeRooms: Answer, inHouse: Answer): number {
  return activeRooms.total === 0 ? 0 : Math.round((inHouse.total / activeRooms.total) * 100);
}

export function guestsInHouse(stays: readonly Row[]): number {
  return stays.reduce((s, r) => s + num(r.adults) + num(r.children), 0);
}

export function dueOut(stays: readonly Row[], today: string): number {
  return stays.filter((s) => text(s.expected_checkout) !== '' && day10(s.expected_checkout) <= today).length;
}

export function roomsToClean(rooms: readonly Row[]): number {
  return rooms.filter((r) => r.status === 'dirty' || r.status === 'cleaning').length;
}

/** What guests in house owe: positive balances of their stays' folios only. */
export function folioBalance(folios: readonly Row[], stays: readonly Row[]): number {
  const inHouse = new Set(stays.map((s) => text(s.id)));
  return sumMoney(
    folios.filter((f) => f.stay_id != null && inHouse.has(text(f.stay_id))),
    (f) => Math.max(0, num(f.balance))
  );
}

export function roomMix(rooms: readonly Row[]): ChartSeg[] {
  return roomStatuses()
    .map((s) => ({ key: s.key, label: s.label, color: s.color, n: rooms.filter((r) => r.status === s.key).length }))
    .filter((s) => s.n > 0);
}

export interface ArrivalColumns {
  cols: ChartCol[];
  rooms: number;
}

export function arrivalColumns(bookings: readonly Row[]): ArrivalColumns {
  let rooms = 0;
  const cols = [0, 1, 2, 3, 4, 5, 6].map((d) => {
    const date = localDate(d);
    const those = bookings.filter((b) => day10(b.checkin_date) === date);
    const n = those.reduce((s, b) => s + (b.rooms == null || b.rooms === '' ? 1 : num(b.rooms)), 0);
    rooms += n;
    const label = dayTick(date, d, 0);
    return { key: date, label, values: [n], tip: `${label}: ${plural(n, 'room')}, ${plural(those.length, 'booking')}` };
  });
  return { cols, rooms };
}

/** Where a wake-up call rings: its room's number when the room is known, else the extension. */
export function roomOrExtension(call: Row, rooms: readonly Row[]): string {
  if (call.room_id != null && call.room_id !== '') {
    const room = rooms.find((r) => text(r.id) === text(call.room_id));
    if (room && text(room.room_number) !== '') return `Room ${room.room_number}`;
  }
  return `Ext ${text(call.extension)}`;
}

// ------------------------------------------------------------ restaurant

/** Open orders by type, most first: "3 dine in · 1 takeaway"; empty without any. */
export function openByType(orders: readonly Row[]): string {
  const counts = new Map<string, number>();
  for (const o of orders) counts.set(text(o.order_type), (counts.get(text(o.order_type)) ?? 0) + 1);
  // Array sort is stable: equal counts keep the order they first appeared in.
  return [...counts]
    .sort((a, b) => b[1] - a[1])
    .map(([type, n]) => `${n} ${labelOf(restaurantVocab.orderTypes, type).toLowerCase()}`)
    .join(' · ');
}

export interface BillFigures {
  billedToday: Row[];
  billedTodayAmount: number;
  unpaid: Row[];
  unpaidAmount: number;
  short: Row[];
  shortAmount: number;
}

/**
 * Today's bills (those of today's orders) and the unpaid ones, each read for
 * itself; a draft is no bill yet, and a balance under half a cent is paid.
 */
export function billFigures(billsToday: readonly Row[], unpaidBills: readonly Row[]): BillFigures {
  const billedToday = billsToday.filter((b) => b.status !== 'draft');
  const unpaid = unpaidBills.filter((b) => b.status !== 'draft' && num(b.balance) > 0.005);
  const short = unpaid.filter((b) => num(b.paid_total) > 0.005);
  return {
    billedToday,
    billedTodayAmount: sumMoney(billedToday, (b) => num(b.total)),
    unpaid,
    unpaidAmount: sumMoney(unpaid, (b) => num(b.balance)),
    short,
    shortAmount: sumMoney(short, (b) => num(b.balance))
  };
}

export function tablesInUse(orders: readonly Row[]): number {
  return new Set(orders.filter((o) => text(o.table_id) !== '').map((o) => text(o.table_id))).size;
}

export function coversToday(orders: readonly Row[]): number {
  return orders.reduce((s, o) => s + num(o.covers), 0);
}

/** The PC's local hour of a server time, or -1 for a time that cannot be read. */
function localHour(serverTime: unknown): number {
  const t = parseServerTime(text(serverTime));
  return Number.isNaN(t.getTime()) ? -1 : t.getHours();
}

const HOURS = Array.from({ length: 24 }, (_, h) => h);
const hourTick = (h: number) => (h % 6 === 0 ? hourLabel(h) : '');

export function orderColumns(orders: readonly Row[], nowHour: number): ChartCol[] {
  const counts = new Array<number>(24).fill(0);
  for (const o of orders) {
    const h = localHour(o.opened_at);
    if (h >= 0) counts[h]++;
  }
  return HOURS.map((h) => ({
    key: String(h),
    label: hourTick(h),
    values: [counts[h]],
    dim: h > nowHour,
    tip: `${hourLabel(h)}: ${plural(counts[h], 'order')}`
  }));
}

export function kitchenMix(notSent: number, cooking: number, ready: number): ChartSeg[] {
  return [
    { key: 'new', label: 'Not sent', n: notSent, color: 'var(--ink-soft)' },
    { key: 'cooking', label: 'Cooking', n: cooking, color: 'var(--warn)' },
    { key: 'ready', label: 'Ready to serve', n: ready, color: 'var(--ok)' }
  ];
}

/** The order types a new order can be started with from Home (not table ones). */
export function newOrderTypes(hasStays: boolean): { key: string; label: string }[] {
  return restaurantVocab.orderTypes
    .filter((t) => !restaurantVocab.tableType(t.key))
    .filter((t) => t.key !== 'room_service' || hasStays)
    .map((t) => ({ key: t.key, label: t.label }));
}

// ------------------------------------------------------------ phone

export const answered = (call: Row): boolean => num(call.status_code) === 200;

export interface CallFigures {
  answeredToday: number;
  missedToday: number;
  talkTimeToday: string;
}

/**
 * The day's calls. The answered count is the answered query's own total, and
 * talk time is summed over all of its rows, so a long day's list cut at its
 * limit never turns answered calls into unanswered ones.
 */
export function callFigures(callsToday: Answer, answeredCalls: Answer): CallFigures {
  const answeredToday = answeredCalls.total;
  const seconds = answeredCalls.rows.reduce((s, c) => s + num(c.duration), 0);
  return {
    answeredToday,
    missedToday: Math.max(0, callsToday.total - answeredToday),
    talkTimeToday: talkTime(seconds)
  };
}

export function callColumns(calls: readonly Row[], nowHour: number): ChartCol[] {
  const yes = new Array<number>(24).fill(0);
  const no = new Array<number>(24).fill(0);
  for (const c of calls) {
    const h = localHour(c.start_time);
    if (h < 0) continue;
    if (answered(c)) yes[h]++;
    else no[h]++;
  }
  return HOURS.map((h) => ({
    key: String(h),
    label: hourTick(h),
    values: [yes[h], no[h]],
    dim: h > nowHour,
    tip: `${hourLabel(h)}: ${yes[h]} answered, ${no[h]} not answered`
  }));
}

export interface PresenceState {
  state: string;
  label: string;
  colour: string;
}

export function availableColleagues(colleagues: readonly Row[]): number {
  return colleagues.filter((c) => c.presence_status === 'available').length;
}

export function presenceMix(colleagues: readonly Row[], states: readonly PresenceState[]): ChartSeg[] {
  const counts = new Map<string, number>();
  for (const c of colleagues) {
    const key = text(c.presence_status) || 'offline';
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return [...counts]
    .map(([key, n]) => {
      const s = states.find((e) => e.state === key);
      return { key, n, label: s ? s.label : 'Offline', color: s?.colour || 'var(--track-strong)' };
    })
    .sort((a, b) => b.n - a.n);
}

export function myPresence(me: Row | undefined, states: readonly PresenceState[]): PresenceState | undefined {
  return me ? states.find((s) => s.state === me.presence_status) : undefined;
}

// ------------------------------------------------------------ accounting

export function customersOwe(invoices: readonly Row[]): number {
  return sumMoney(invoices, (r) => num(r.total) - num(r.paid_total));
}

export function overdueInvoices(invoices: readonly Row[], today: string): Row[] {
  return invoices.filter((r) => text(r.due_date) !== '' && day10(r.due_date) < today);
}

export function suppliersOwed(bills: readonly Row[]): number {
  return sumMoney(bills, (r) => num(r.total) - num(r.paid_total));
}

export function receivedToday(payments: readonly Row[]): number {
  return sumMoney(payments, (r) => num(r.amount));
}

export interface ReceivedPoints {
  pts: ChartPoint[];
  week: number;
}

export function receivedPoints(payments: readonly Row[]): ReceivedPoints {
  const byDay = new Map<string, number>();
  for (const p of payments) byDay.set(day10(p.business_date), (byDay.get(day10(p.business_date)) ?? 0) + cents(p.amount));
  let week = 0;
  const pts = [0, 1, 2, 3, 4, 5, 6].map((d) => {
    const date = localDate(d - 6);
    const value = (byDay.get(date) ?? 0) / 100;
    week += byDay.get(date) ?? 0;
    const label = dayTick(date, d, 6);
    return { key: date, label, value, tip: `${label}: ${formatMoney(value)}` };
  });
  return { pts, week: week / 100 };
}

const METHOD_COLOURS = ['var(--c1)', 'var(--c2)', 'var(--c3)', 'var(--c4)', 'var(--c5)'];

/** Money received today by method: up to five segments, the smallest folded into "Other". */
export function methodMix(payments: readonly Row[]): ChartSeg[] {
  const sums = new Map<string, number>();
  for (const p of payments) {
    const m = text(p.method) || 'other';
    sums.set(m, (sums.get(m) ?? 0) + cents(p.amount));
  }
  const groups = [...sums].sort((a, b) => b[1] - a[1]);
  const kept = groups.length > 5 ? groups.slice(0, 4) : groups;
  const rest = groups.slice(kept.length).reduce((s, g) => s + g[1], 0);
  const segs: ChartSeg[] = kept.map(([m, c], i) => {
    const label = m.replace(/_/g, ' ');
    return { key: m, label: label.charAt(0).toUpperCase() + label.slice(1), n: c / 100, color: METHOD_COLOURS[i] };
  });
  if (rest !== 0) segs.push({ key: '_other', label: 'Other', n: rest / 100, color: 'var(--c5)' });
  return segs.map((s) => ({ ...s, tip: `${s.label}  ${formatMoney(s.n)}` }));
}

/** Names of stock items at or below their reorder level, counting all their stock rows. */
export function lowStock(items: readonly Row[], onHand: readonly Row[]): string[] {
  const qty = new Map<string, number>();
  for (const r of onHand) qty.set(text(r.inventory_id), (qty.get(text(r.inventory_id)) ?? 0) + num(r.on_hand));
  return items.filter((i) => (qty.get(text(i.id)) ?? 0) <= num(i.reorder_level)).map((i) => text(i.item_name));
}
