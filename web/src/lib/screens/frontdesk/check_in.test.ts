import { describe, expect, it } from 'vitest';
import type { Row } from '$lib/api';
import { NO_NAME, advanceBody, checkInError, checkInOp, freshAdvance, heading, initialGuest, scanGuestName, scanNotKept } from './check_in';

const room: Row = { _rid: '106', id: 106, room_number: '106' };
const booking: Row = {
  _rid: '800',
  id: 800,
  reference: 'R-3100',
  guest_name: 'Kofi Mensah',
  guest_phone: '+233 1',
  guest_email: 'kofi@example.com',
  adults: 2,
  children: 1,
  checkout_date: '2031-03-12'
};

describe('the check-in form', () => {
  it('a walk-in starts with 1 adult, 0 children and tomorrow', () => {
    expect(initialGuest(null, '2031-03-11')).toMatchObject({ guest_name: '', adults: 1, children: 0, expected_checkout: '2031-03-11' });
    expect(heading(null)).toBe('Walk-in check-in');
  });

  it('a booking fills in its guest and departure', () => {
    expect(initialGuest(booking, '2031-03-11')).toMatchObject({ guest_name: 'Kofi Mensah', guest_phone: '+233 1', guest_email: 'kofi@example.com', adults: 2, children: 1, expected_checkout: '2031-03-12' });
    expect(heading(booking)).toBe('Arrival — R-3100');
  });

  it.each([
    ['a walk-in without a name', '  ', null, NO_NAME],
    ['a walk-in with a name', 'Ada', null, ''],
    ['a booking without a typed name', '', booking, '']
  ])('%s: %j', (_n, name, reservation, want) => {
    expect(checkInError({ ...initialGuest(null, 'x'), guest_name: name as string }, reservation as Row | null)).toBe(want);
  });

  it.each([
    ['', {}],
    ['0', {}],
    ['50', { amount: 50, method: 'cash', reference: '' }]
  ])('an advance of %j is sent as %j', (amount, want) => {
    expect(advanceBody({ ...freshAdvance(), amount })).toEqual(want);
  });

  it('a walk-in creates the stay under its reference and occupies the room', () => {
    const guest = { ...initialGuest(null, '2031-03-11'), guest_name: 'Ada Lovelace', guest_postcode: 'typed' };
    const op = checkInOp(room, null, guest, freshAdvance(), 'local:s1');
    expect(op.action).toBe('stay.walkin');
    expect(op.body).toMatchObject({ ref: 'local:s1', room_id: 106, advance: {} });
    expect((op.body.guest as Row).guest_postcode).toBe('');
    expect(op.label).toBe('Check-in: Ada Lovelace → room 106');
    expect(op.patches.map((p) => [p.key, p.row_id])).toEqual([['hotel_stays', 'local:s1'], ['hotel_rooms', '106']]);
    expect(op.patches[0].values).toMatchObject({ room_id: 106, status: 'in_house', guest_name: 'Ada Lovelace', reservation_id: null });
  });

  it('a booked arrival also marks the booking checked in', () => {
    const op = checkInOp(room, booking, initialGuest(booking, 'x'), freshAdvance(), 'local:s2');
    expect(op.action).toBe('stay.arrive');
    expect(op.body).toMatchObject({ reservation_id: 800, room_id: 106 });
    expect(op.label).toBe('Arrival: Kofi Mensah → room 106');
    expect(op.patches[2]).toEqual({ key: 'hotel_reservations', row_id: '800', values: { status: 'checked_in' } });
  });

  it('labels the ID scan with the booking’s guest for a booked arrival, else with the name typed', () => {
    expect(scanGuestName(booking, { ...initialGuest(booking, 'x'), guest_name: 'Someone Else' })).toBe('Kofi Mensah');
    expect(scanGuestName(null, { ...initialGuest(null, 'x'), guest_name: '  Ama Owusu ' })).toBe('Ama Owusu');
  });

  it('says the guest is checked in when only the scan was refused', () => {
    expect(scanNotKept('')).toBe('');
    expect(scanNotKept('locked')).toBe('Checked in, but the ID scan was not kept: locked');
  });
});
