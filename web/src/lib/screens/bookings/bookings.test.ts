import { afterEach, describe, expect, it } from 'vitest';
import { localDate } from '$lib/hotel_vocab.svelte';
import { installFakeBridge } from '$lib/shell';
import { FakeBridge } from '$lib/shell/fake_bridge';
import { appStore } from '$lib/stores/app.svelte';
import {
  actionable,
  amountText,
  bookOp,
  bookingError,
  bookingFields,
  cancelOp,
  detailLine,
  emptyForm,
  noShowOp,
  offlineNote,
  pillText,
  reservationsSpec,
  run,
  statusTone,
  typeName,
  type BookingForm
} from './bookings';

afterEach(() => {
  installFakeBridge(null);
  appStore.boot = null;
  appStore.status = { state: 'online', message: '', server: '', last_sync: 0, pending: 0, attention: 0 };
});

const filled = (over: Partial<BookingForm> = {}): BookingForm => ({ ...emptyForm(), guest_name: 'Zoë Brandt', room_type_id: '2', ...over });

describe('the lists', () => {
  it.each([
    ['today', [['status', 'in', ['hold', 'pending', 'confirmed']], ['checkin_date', '=', '2031-05-04']], [['checkin_date', 'asc']]],
    ['upcoming', [['status', 'in', ['hold', 'pending', 'confirmed']], ['checkout_date', '>=', '2031-05-04']], [['checkin_date', 'asc']]],
    ['done', [['status', 'in', ['checked_in', 'cancelled', 'no_show', 'expired']]], [['checkin_date', 'desc']]]
  ] as const)('%s selects and orders its bookings', (list, where, order) => {
    const spec = reservationsSpec(list, '', '2031-05-04');
    expect(spec.where).toEqual(where);
    expect(spec.order).toEqual(order);
    expect(spec.limit).toBe(2000);
    expect(spec.search).toBeUndefined();
  });

  it('searches name, reference and phone for the text typed', () => {
    expect(reservationsSpec('upcoming', ' 4455', '2031-05-04').search).toEqual({ text: ' 4455', cols: ['guest_name', 'reference', 'guest_phone'] });
    expect(reservationsSpec('upcoming', '   ', '2031-05-04').search).toBeUndefined();
  });
});

describe('a booking row', () => {
  it.each([
    [{ reference: 'R-1', type_name: 'Double', nights: 1, rooms: 1 }, 'R-1 · Double · 1 night'],
    [{ reference: 'R-2', type_name: 'Double', nights: 3, rooms: 2, guest_phone: '+91 99870 44556' }, 'R-2 · Double ×2 · 3 nights · +91 99870 44556'],
    // Not yet sent: the server has not said how many nights, so the part is left out.
    [{ reference: '(pending)', type_name: 'Single', nights: null, rooms: 1 }, '(pending) · Single'],
    [{ reference: '(pending)', type_name: 'Single', rooms: 1, guest_phone: '0171' }, '(pending) · Single · 0171']
  ])('%o reads %s', (row, want) => {
    expect(detailLine(row)).toBe(want);
  });

  it.each([
    ['confirmed', 'ok'],
    ['hold', 'warn'],
    ['pending', 'warn'],
    ['checked_in', 'accent'],
    ['cancelled', 'danger'],
    ['no_show', 'danger'],
    ['expired', ''],
    ['odd', '']
  ])('status %s has tone %s', (status, tone) => {
    expect(statusTone(status)).toBe(tone);
  });

  it('names the status in words, or says it is waiting to send', () => {
    expect(pillText({ status: 'no_show', _pending: 0 })).toBe('no show');
    expect(pillText({ status: 'checked_in', _pending: 0 })).toBe('checked in');
    expect(pillText({ status: 'confirmed', _pending: 1 })).toBe('waiting to send');
  });

  it('shows the total and a deposit in the row currency, nothing without a total', () => {
    expect(amountText({ total: null, deposit_paid: 0 })).toBe('');
    const text = amountText({ total: 238.5, currency: 'EUR', deposit_paid: 50 });
    expect(text).toMatch(/238\.50/);
    expect(text).toMatch(/· paid .*50\.00/);
  });

  it.each([
    [{ _rid: '800', status: 'confirmed' }, true],
    [{ _rid: '801', status: 'hold' }, true],
    [{ _rid: 'local:x', status: 'confirmed' }, false],
    [{ _rid: '802', status: 'cancelled' }, false],
    [{ _rid: '803', status: 'checked_in' }, false]
  ])('%o offers Arrive, No-show and Cancel: %s', (row, want) => {
    expect(actionable(row)).toBe(want);
  });

  it('takes the type name from its item, else its code', () => {
    const items = [{ id: 2, name: 'Double' }];
    expect(typeName({ item_id: 2, code: 'DBL' }, items)).toBe('Double');
    expect(typeName({ item_id: 9, code: 'STE' }, items)).toBe('STE');
  });
});

describe('the new-booking form', () => {
  it('opens for one adult, tonight to tomorrow, paying on arrival', () => {
    const f = emptyForm();
    expect([f.checkin, f.checkout, f.rooms, f.adults, f.children, f.pay_on_arrival, f.advance_method]).toEqual([localDate(0), localDate(1), 1, 1, 0, true, 'cash']);
  });

  it.each([
    [{ guest_name: '   ' }, 'A name is needed for the booking.'],
    [{ room_type_id: '' }, 'Choose a room type.'],
    [{ guest_name: '', room_type_id: '' }, 'A name is needed for the booking.'],
    [{}, '']
  ])('%o is checked as %s', (over, want) => {
    expect(bookingError(filled(over))).toBe(want);
  });

  it.each([
    ['paid in advance', false, 0],
    // Ticked again after typing: the advance fields still go, with pay_on_arrival 1.
    ['paying on arrival', true, 1]
  ])('sends the advance fields when %s', (_n, payOnArrival, flag) => {
    const form = filled({ pay_on_arrival: payOnArrival, advance_amount: '80.00', advance_method: 'card' });
    expect(bookingFields(form)).toMatchObject({ pay_on_arrival: flag, advance_amount: '80.00', advance_method: 'card' });
  });

  it('books with every field and shows the row at once as pending', () => {
    const op = bookOp(filled({ rate_plan_id: '36' }), 'Double', 'local:abc');
    expect(op.action).toBe('reservation.book');
    expect(Object.keys(op.body.fields as object).sort()).toEqual(
      ['adults', 'advance_amount', 'advance_method', 'checkin', 'checkout', 'children', 'guest_email', 'guest_name', 'guest_phone', 'pay_on_arrival', 'rate_plan_id', 'room_type_id', 'rooms', 'special_requests'].sort()
    );
    expect(op.body.ref).toBe('local:abc');
    expect(op.label).toBe(`Booking: Zoë Brandt ${localDate(0)} → ${localDate(1)}`);
    expect(op.patches).toEqual([
      expect.objectContaining({ key: 'hotel_reservations', row_id: 'local:abc', values: expect.objectContaining({ room_type_id: 2, type_name: 'Double', status: 'confirmed', reference: '(pending)' }) })
    ]);
  });

  it('says the price waits for the connection while offline', () => {
    expect(offlineNote()).toBe('The price and availability are decided by the server.');
    appStore.status = { state: 'offline', message: '', server: '', last_sync: 0, pending: 0, attention: 0 };
    expect(offlineNote()).toBe('The price and availability are decided by the server when the connection returns.');
  });
});

describe('cancel and no-show', () => {
  const row = { _rid: '800', id: 800, reference: 'R-3100', guest_name: 'Oliver Brown' };

  it('cancel carries the reason, no-show an empty one, both on the row as base', () => {
    expect(cancelOp(row, 'Flight cancelled')).toEqual({
      action: 'reservation.cancel',
      body: { id: 800, reason: 'Flight cancelled' },
      label: 'Cancel: R-3100 Oliver Brown',
      patches: [{ key: 'hotel_reservations', row_id: '800', values: { status: 'cancelled' } }],
      baseRows: [['hotel_reservations', '800']]
    });
    expect(noShowOp(row)).toMatchObject({ action: 'reservation.noshow', body: { id: 800, reason: '' }, label: 'No-show: R-3100 Oliver Brown' });
  });

  it('gives the core refusal back as text', async () => {
    const bridge = new FakeBridge().refuse('perform', 'This needs a connection to the server.');
    installFakeBridge(bridge);
    expect(await run(noShowOp(row))).toBe('This needs a connection to the server.');
    installFakeBridge(new FakeBridge().answer('perform', 'uuid-1'));
    expect(await run(noShowOp(row))).toBe('');
  });
});
