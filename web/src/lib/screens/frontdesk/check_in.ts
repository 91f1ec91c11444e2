// The check-in form's rules: its starting values for a walk-in or a booked
// arrival, its one check, and the single change that puts the guest into the
// room. The change creates the stay in the mirror under a "local:" id and
// marks the room occupied, so a check-in made offline shows at once; later
// changes name that stay by "@ref:" and the same id.
import type { Row } from '$lib/api';
import { serverNow } from '$lib/format';
import { parseAmount } from '$lib/money';
import { refOf } from '$lib/live_query.svelte';
import type { Op } from './front_desk';

export const ID_TYPES = ['Aadhaar', 'Passport', 'Driving licence', 'Voter ID', 'PAN', 'Other'];
export const NO_NAME = "The guest's name is needed.";
export const OFFLINE_NOTE = 'Offline — the check-in is saved here and confirmed by the server when the connection returns.';

export interface Guest {
  guest_name: string;
  guest_phone: string;
  guest_email: string;
  guest_id_type: string;
  guest_id_number: string;
  guest_address: string;
  guest_city: string;
  guest_state: string;
  guest_postcode: string;
  adults: number;
  children: number;
  expected_checkout: string;
  notes: string;
}

export interface Advance {
  amount: string | number | null;
  method: string;
  reference: string;
}

const text = (v: unknown) => (v == null ? '' : String(v));
const count = (v: unknown, fallback: number) => (v != null && v !== '' && Number.isFinite(Number(v)) ? Number(v) : fallback);

export function initialGuest(reservation: Row | null, tomorrow: string): Guest {
  const r = reservation ?? {};
  return {
    guest_name: text(r.guest_name),
    guest_phone: text(r.guest_phone),
    guest_email: text(r.guest_email),
    guest_id_type: '',
    guest_id_number: '',
    guest_address: '',
    guest_city: '',
    guest_state: '',
    guest_postcode: '',
    adults: count(r.adults, 1),
    children: count(r.children, 0),
    expected_checkout: r.checkout_date ? String(r.checkout_date).slice(0, 10) : tomorrow,
    notes: ''
  };
}

export const freshAdvance = (): Advance => ({ amount: '', method: 'cash', reference: '' });

export function advanceShown(a: Advance): boolean {
  return (parseAmount(a.amount) ?? 0) > 0;
}

export function advanceBody(a: Advance): Record<string, unknown> {
  const amount = parseAmount(a.amount) ?? 0;
  return amount > 0 ? { amount, method: a.method, reference: a.reference } : {};
}

export function heading(reservation: Row | null): string {
  return reservation ? `Arrival — ${reservation.reference ?? ''}` : 'Walk-in check-in';
}

export function checkInError(guest: Guest, reservation: Row | null): string {
  return !reservation && guest.guest_name.trim() === '' ? NO_NAME : '';
}

/** The check-in change; `ref` is the new stay's local id. */
export function checkInOp(room: Row, reservation: Row | null, guest: Guest, advance: Advance, ref: string): Op {
  const g = { ...guest, guest_postcode: '' };
  const stay = {
    key: 'hotel_stays',
    row_id: ref,
    values: {
      room_id: room.id,
      room_number: room.room_number,
      reservation_id: reservation ? reservation.id : null,
      status: 'in_house',
      checkin_at: serverNow(),
      ...g
    }
  };
  const occupied = { key: 'hotel_rooms', row_id: String(room._rid), values: { status: 'occupied' } };
  if (reservation) {
    return {
      action: 'stay.arrive',
      body: { ref, reservation_id: refOf(reservation), room_id: refOf(room), guest: g, advance: advanceBody(advance) },
      label: `Arrival: ${reservation.guest_name} → room ${room.room_number}`,
      patches: [stay, occupied, { key: 'hotel_reservations', row_id: String(reservation._rid), values: { status: 'checked_in' } }]
    };
  }
  return {
    action: 'stay.walkin',
    body: { ref, room_id: refOf(room), guest: g, advance: advanceBody(advance) },
    label: `Check-in: ${g.guest_name} → room ${room.room_number}`,
    patches: [stay, occupied]
  };
}

/** The name an ID scan is labelled with: the booking's guest for a booked arrival, else the name typed. */
export function scanGuestName(reservation: Row | null, guest: Guest): string {
  return reservation ? String(reservation.guest_name ?? '') : guest.guest_name.trim();
}

/** The note left after a check-in whose ID scan the core refused; empty when it was kept (or there was none). */
export function scanNotKept(refusal: string): string {
  return refusal ? `Checked in, but the ID scan was not kept: ${refusal}` : '';
}

export function newLocalId(): string {
  return 'local:' + crypto.randomUUID();
}
