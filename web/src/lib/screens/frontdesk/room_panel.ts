// The room panel's rules: its queries, the folio's sums, the forms' checks
// and the bodies of the changes it sends. A stay checked in on this PC has no
// server id until the sync confirms it, so every body and outbox lookup names
// the stay through `refOf` ("@ref:" and its local id) rather than its `id`:
// a charge made before that confirmation still reaches the right folio.
import type { Patch, QuerySpec, Row } from '$lib/api';
import { serverNow } from '$lib/format';
import { formatMoney, parseAmount } from '$lib/money';
import { refOf } from '$lib/live_query.svelte';
import { activeWakeupStatuses } from '$lib/wakeups/wakeup_kit';
import { OPEN_RESERVATION, OPEN_TASK, OWED_TOLERANCE, dateOf, plural, type Op } from './front_desk';

export type PanelMode = '' | 'checkin' | 'charge' | 'payment' | 'checkout' | 'task';

// ------------------------------------------------------------ queries

/** A row's own id for a query; -1 names nothing, as for a stay not yet known. */
function idForQuery(row: Row | null | undefined): unknown {
  return row && row.id != null ? row.id : -1;
}

export function stayOfRoomSpec(room: Row): QuerySpec {
  return { where: [['room_id', '=', idForQuery(room)], ['status', '=', 'in_house']], order: [['checkin_at', 'desc']], limit: 1 };
}
export function stayFoliosSpec(stay: Row | null | undefined): QuerySpec {
  return { where: [['stay_id', '=', idForQuery(stay)]], limit: 10 };
}
export function folioLinesSpec(stay: Row | null | undefined): QuerySpec {
  return { where: [['stay_id', '=', idForQuery(stay)]], order: [['line_no', 'asc']], limit: 500 };
}
export function roomTasksSpec(room: Row): QuerySpec {
  return { where: [['room_id', '=', idForQuery(room)], ['status', 'in', OPEN_TASK]], order: [['created_at', 'desc']], limit: 50 };
}
export function itemsSpec(): QuerySpec {
  return { where: [['is_active', '=', 1]], order: [['name', 'asc']], limit: 2_000 };
}
export function panelArrivalsSpec(today: string): QuerySpec {
  return {
    where: [['status', 'in', OPEN_RESERVATION], ['checkin_date', '<=', today], ['checkout_date', '>', today]],
    order: [['checkin_date', 'asc']],
    limit: 50
  };
}
export function roomWakeupSpec(room: Row): QuerySpec {
  const ext = room.extension == null || room.extension === '' ? '-' : String(room.extension);
  return { where: [['extension', '=', ext], ['status', 'in', [...activeWakeupStatuses]]], order: [['wake_date', 'asc']], limit: 1 };
}

// ------------------------------------------------------------ the folio

const num = (v: unknown) => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};

export interface FolioSums {
  main: Row | null;
  total: number;
  paid: number;
  balance: number;
  owes: boolean;
}

export function folioSums(folios: readonly Row[]): FolioSums {
  const main = folios.find((f) => !f.window_id) ?? folios[0] ?? null;
  const balance = folios.reduce((s, f) => s + num(f.balance), 0);
  return {
    main,
    total: folios.reduce((s, f) => s + num(f.total), 0),
    paid: folios.reduce((s, f) => s + num(f.paid_total), 0),
    balance,
    owes: balance > OWED_TOLERANCE
  };
}

export function folioHeading(main: Row | null): string {
  return main && main.number ? `Folio · ${main.number}` : 'Folio';
}

export function folioDocTitle(main: Row, roomNumber: string): string {
  return `Folio — room ${roomNumber}${main.number ? ` (${main.number})` : ''}`;
}

/** "In <check-in time> · out <date> · 2 adults, 1 child"; the time is written by the caller. */
export function guestLine(stay: Row, checkinText: string, now: number = Date.now()): string {
  const adults = num(stay.adults);
  const children = num(stay.children);
  const kids = children ? `, ${plural(children, 'child', 'children')}` : '';
  return `In ${checkinText || '—'} · out ${dateOf(stay.expected_checkout, now)} · ${plural(adults, 'adult')}${kids}`;
}

// ------------------------------------------------------------ forms

export interface ChargeForm {
  item_id: string;
  description: string;
  quantity: string | number | null;
  unit_price: string | number | null;
}
export interface PaymentForm {
  amount: string | number | null;
  method: string;
  reference: string;
}
export interface TaskForm {
  kind: string;
  attendant_id: string;
  note: string;
}

export const freshCharge = (): ChargeForm => ({ item_id: '', description: '', quantity: 1, unit_price: '' });
export const freshPayment = (): PaymentForm => ({ amount: '', method: 'cash', reference: '' });
export const freshTask = (): TaskForm => ({ kind: 'clean', attendant_id: '', note: '' });

export const NO_DESCRIPTION = 'What is the charge for?';
export const NO_AMOUNT = 'How much was handed over?';

const filled = (v: unknown) => v != null && String(v).trim() !== '';

export function itemOption(item: Row): string {
  return `${item.name} — ${formatMoney(item.unit_price as number, (item.currency as string) || null)}`;
}

const cents = (n: number) => Math.round(n * 100) / 100;

/**
 * The charge to send, or the reason it cannot be. Besides the new line, the
 * main folio (when there is one) takes the charge into its total and balance
 * at once, so the folio and "Guests owe" count a charge queued offline; the
 * server's folio row replaces these figures when it answers.
 */
export function chargeOp(form: ChargeForm, items: readonly Row[], stay: Row, roomNumber: string, newRid: string, main: Row | null = null): Op | string {
  const item = form.item_id === '' ? undefined : items.find((i) => String(i.id) === form.item_id);
  const description = form.description.trim() || (item ? String(item.name ?? '') : '');
  if (description === '') return NO_DESCRIPTION;
  const unitPrice = filled(form.unit_price) ? (parseAmount(form.unit_price) ?? 0) : item ? num(item.unit_price) : 0;
  if (unitPrice < 0) return 'The price cannot be below zero.';
  const quantity = filled(form.quantity) ? num(form.quantity) : 1;
  const stayRef = refOf(stay);
  const lineTotal = unitPrice * quantity;
  const patches: Patch[] = [
    {
      key: 'hotel_folio_lines',
      row_id: newRid,
      values: { stay_id: stay.id ?? null, description, quantity, unit_price: unitPrice, line_total: lineTotal, line_no: 9999 }
    }
  ];
  if (main && main._rid != null)
    patches.push({
      key: 'hotel_folios',
      row_id: String(main._rid),
      values: { total: cents(num(main.total) + lineTotal), balance: cents(num(main.balance) + lineTotal) }
    });
  return {
    action: 'folio.charge',
    body: { stay_id: stayRef, item_id: item ? item.id : null, description, quantity, unit_price: unitPrice },
    label: `Charge ${description} → room ${roomNumber}`,
    patches
  };
}

export function paymentOp(form: PaymentForm, stay: Row, main: Row | null, roomNumber: string): Op | string {
  const amount = parseAmount(form.amount);
  if (amount == null || !(amount > 0)) return NO_AMOUNT;
  return {
    action: 'folio.payment',
    body: { stay_id: refOf(stay), window_id: main && main.window_id ? main.window_id : 0, amount, method: form.method, reference: form.reference, target: 'account' },
    label: `Payment ${formatMoney(amount)} (${form.method}) — room ${roomNumber}`,
    patches: []
  };
}

export function roomStatusOp(room: Row, key: string, label: string): Op {
  return {
    action: 'room.status',
    body: { room_id: refOf(room), status: key },
    label: `Room ${room.room_number}: ${label}`,
    patches: [{ key: 'hotel_rooms', row_id: String(room._rid), values: { status: key } }],
    baseRows: [['hotel_rooms', String(room._rid)]]
  };
}

export function taskAssignOp(form: TaskForm, room: Row, kindText: string, newRid: string): Op {
  const attendant = form.attendant_id === '' ? null : Number(form.attendant_id);
  return {
    action: 'task.assign',
    body: { room_id: refOf(room), kind: form.kind, attendant_id: attendant ?? 0, note: form.note },
    label: `${kindText} — room ${room.room_number}`,
    patches: [
      {
        key: 'hotel_room_tasks',
        row_id: newRid,
        values: { room_id: room.id, kind: form.kind, attendant_user_id: attendant, status: 'open', note: form.note, created_at: serverNow() }
      }
    ]
  };
}

export function checkoutOp(stay: Row, room: Row, settle: boolean): Op {
  const patch: Patch = { key: 'hotel_stays', row_id: String(stay._rid), values: { status: 'checked_out' } };
  return {
    action: 'stay.checkout',
    body: { room_id: refOf(room), settle },
    label: `Check-out: ${stay.guest_name} (room ${room.room_number})`,
    patches: [patch]
  };
}

/** The toggle of the folio's buttons: open the form, or close it when it is open. */
export function toggled(mode: PanelMode, want: PanelMode): PanelMode {
  return mode === want ? '' : want;
}
