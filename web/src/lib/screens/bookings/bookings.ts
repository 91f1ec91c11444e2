// The Bookings tab's rules: which reservations each list holds, how a row
// reads, the new-booking form's check and body, and the three operations.
// Prices, availability and references are the server's; a booking made here
// carries only what the guest asked for.
import type { Patch, QuerySpec, Row } from '$lib/api';
import { plural } from '$lib/format';
import { dateText, localDate } from '$lib/hotel_vocab.svelte';
import { formatMoney } from '$lib/money';
import { sendOp } from '$lib/screens/frontdesk/front_desk';
import { appStore } from '$lib/stores/app.svelte';

export type BookingList = 'today' | 'upcoming' | 'done';

export const LISTS: { key: BookingList; label: string }[] = [
  { key: 'today', label: 'Arriving today' },
  { key: 'upcoming', label: 'Upcoming' },
  { key: 'done', label: 'Past' }
];

export const OPEN_STATUSES = ['hold', 'pending', 'confirmed'];
const CLOSED_STATUSES = ['checked_in', 'cancelled', 'no_show', 'expired'];
const SEARCH_COLS = ['guest_name', 'reference', 'guest_phone'];

export function reservationsSpec(list: BookingList, search: string, today: string): QuerySpec {
  const spec: QuerySpec = { limit: 2000 };
  if (list === 'today') {
    spec.where = [['status', 'in', OPEN_STATUSES], ['checkin_date', '=', today]];
    spec.order = [['checkin_date', 'asc']];
  } else if (list === 'upcoming') {
    spec.where = [['status', 'in', OPEN_STATUSES], ['checkout_date', '>=', today]];
    spec.order = [['checkin_date', 'asc']];
  } else {
    spec.where = [['status', 'in', CLOSED_STATUSES]];
    spec.order = [['checkin_date', 'desc']];
  }
  if (search.trim()) spec.search = { text: search, cols: SEARCH_COLS };
  return spec;
}

export const roomTypesSpec = (): QuerySpec => ({ where: [['is_bookable', '=', 1]], order: [['sort_order', 'asc']], limit: 200 });
export const itemsSpec = (): QuerySpec => ({ limit: 5000 });
export const ratePlansSpec = (): QuerySpec => ({ where: [['is_active', '=', 1]], order: [['sort_order', 'asc']], limit: 100 });

/** A room type's name: its item's name, else its code. */
export function typeName(type: Row, items: Row[]): string {
  const item = items.find((i) => i.id != null && i.id === type.item_id);
  return item && item.name ? String(item.name) : String(type.code ?? '');
}

const TONES: Record<string, string> = {
  confirmed: 'ok',
  pending: 'warn',
  hold: 'warn',
  checked_in: 'accent',
  cancelled: 'danger',
  no_show: 'danger'
};

export const statusTone = (status: string): string => TONES[status] ?? '';

export function pillText(row: Row): string {
  return row._pending ? 'waiting to send' : String(row.status ?? '').replace('_', ' ');
}

/** A booking's date as the hotel screens write it ("20 Dec", with the year when not this one). */
export const bookingDate = (date: unknown, now: number = Date.now()) => dateText(date, now) || '—';

/**
 * "<reference> · <type> · <n> nights · <phone>". A booking not yet sent has
 * no nights from the server: that part is left out rather than written empty.
 */
export function detailLine(row: Row): string {
  let type = String(row.type_name ?? '');
  if (Number(row.rooms) > 1) type += ` ×${row.rooms}`;
  const parts = [String(row.reference ?? ''), type];
  const nights = row.nights == null || row.nights === '' ? NaN : Number(row.nights);
  if (Number.isFinite(nights)) parts.push(plural(nights, 'night'));
  if (row.guest_phone) parts.push(String(row.guest_phone));
  return parts.join(' · ');
}

export function amountText(row: Row): string {
  let text = row.total != null && row.total !== '' ? formatMoney(row.total, row.currency) : '';
  if (Number(row.deposit_paid) > 0) text += `${text ? ' ' : ''}· paid ${formatMoney(row.deposit_paid, row.currency)}`;
  return text;
}

/** Arrive, No-show and Cancel are for open bookings the server already knows. */
export function actionable(row: Row): boolean {
  return OPEN_STATUSES.includes(String(row.status)) && !String(row._rid ?? '').startsWith('local:');
}

// --- The new-booking form ---------------------------------------------------

export interface BookingForm {
  guest_name: string;
  guest_phone: string;
  guest_email: string;
  room_type_id: string;
  rate_plan_id: string;
  checkin: string;
  checkout: string;
  rooms: number;
  adults: number;
  children: number;
  special_requests: string;
  pay_on_arrival: boolean;
  advance_amount: string;
  advance_method: string;
}

export function emptyForm(): BookingForm {
  return {
    guest_name: '',
    guest_phone: '',
    guest_email: '',
    room_type_id: '',
    rate_plan_id: '',
    checkin: localDate(0),
    checkout: localDate(1),
    rooms: 1,
    adults: 1,
    children: 0,
    special_requests: '',
    pay_on_arrival: true,
    advance_amount: '',
    advance_method: 'cash'
  };
}

export function bookingError(form: BookingForm): string {
  if (!form.guest_name.trim()) return 'A name is needed for the booking.';
  if (!form.room_type_id) return 'Choose a room type.';
  return '';
}

/**
 * The form as sent: every field, the advance included whether or not "pays
 * on arrival" is ticked; the server reads `pay_on_arrival` to know whether
 * the advance counts.
 */
export function bookingFields(form: BookingForm): Record<string, unknown> {
  return {
    room_type_id: form.room_type_id,
    checkin: form.checkin,
    checkout: form.checkout,
    rooms: form.rooms,
    adults: form.adults,
    children: form.children,
    guest_name: form.guest_name,
    guest_phone: form.guest_phone,
    guest_email: form.guest_email,
    rate_plan_id: form.rate_plan_id,
    special_requests: form.special_requests,
    pay_on_arrival: form.pay_on_arrival ? 1 : 0,
    advance_amount: form.advance_amount,
    advance_method: form.advance_method
  };
}

export interface Op {
  action: string;
  body: Record<string, unknown>;
  label: string;
  patches: Patch[];
  baseRows: [string, string][];
}

export function bookOp(form: BookingForm, chosenTypeName: string, ref: string): Op {
  return {
    action: 'reservation.book',
    body: { ref, fields: bookingFields(form) },
    label: `Booking: ${form.guest_name} ${form.checkin} → ${form.checkout}`,
    patches: [
      {
        key: 'hotel_reservations',
        row_id: ref,
        values: {
          guest_name: form.guest_name,
          guest_phone: form.guest_phone,
          room_type_id: Number(form.room_type_id),
          type_name: chosenTypeName,
          checkin_date: form.checkin,
          checkout_date: form.checkout,
          rooms: form.rooms,
          adults: form.adults,
          children: form.children,
          status: 'confirmed',
          reference: '(pending)'
        }
      }
    ],
    baseRows: []
  };
}

function statusOp(action: string, row: Row, reason: string, status: string, word: string): Op {
  const rid = String(row._rid);
  return {
    action,
    body: { id: row.id, reason },
    label: `${word}: ${row.reference ?? ''} ${row.guest_name ?? ''}`,
    patches: [{ key: 'hotel_reservations', row_id: rid, values: { status } }],
    baseRows: [['hotel_reservations', rid]]
  };
}

export const cancelOp = (row: Row, reason: string) => statusOp('reservation.cancel', row, reason, 'cancelled', 'Cancel');
export const noShowOp = (row: Row) => statusOp('reservation.noshow', row, '', 'no_show', 'No-show');

export const cancelPrompt = (row: Row) => `Cancel ${row.guest_name ?? ''}'s booking — reason?`;

/** '' when queued, else the core's refusal; the server's refusal later is on Changes. */
export const run = (op: Op): Promise<string> => sendOp(op);

export function offlineNote(): string {
  return `The price and availability are decided by the server${appStore.offline ? ' when the connection returns' : ''}.`;
}

/**
 * Arrive when Bookings is shown without a Front desk around it. The Front
 * desk passes its own hand-off (pick a room, then the check-in form); on
 * its own this screen cannot place a guest in a room, so it says so.
 */
export const NO_CHECKIN_FORM = 'The check-in form is not available yet: check the guest in from the Front desk.';
export function arriveWithoutFrontDesk(_row: Row): string {
  return NO_CHECKIN_FORM;
}
