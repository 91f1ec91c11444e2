import { describe, expect, it } from 'vitest';
import type { Row } from '$lib/api';
import { dateText } from '$lib/hotel_vocab.svelte';
import {
  NO_AMOUNT,
  NO_DESCRIPTION,
  chargeOp,
  checkoutOp,
  folioLinesSpec,
  folioSums,
  freshCharge,
  freshPayment,
  guestLine,
  paymentOp,
  roomWakeupSpec,
  stayFoliosSpec,
  taskAssignOp,
  toggled
} from './room_panel';

const items: Row[] = [{ _rid: '31', id: 31, name: 'Minibar', unit_price: 6.5, currency: 'EUR' }];
const serverStay: Row = { _rid: '500', id: 500, guest_name: 'Amelia Hart' };
const offlineStay: Row = { _rid: 'local:abc', id: null, guest_name: 'Ada Lovelace' };

describe('the folio', () => {
  it('adds every folio of the stay; the main one has no window', () => {
    const s = folioSums([
      { id: 1, window_id: 2, total: 50, paid_total: 10, balance: 40 },
      { id: 2, window_id: 0, total: 100, paid_total: 100, balance: 0.006 }
    ]);
    expect(s.main?.id).toBe(2);
    expect([s.total, s.paid]).toEqual([150, 110]);
    expect(s.balance).toBeCloseTo(40.006);
    expect(s.owes).toBe(true);
    expect(folioSums([{ id: 3, window_id: 1, balance: 0.004 }])).toMatchObject({ owes: false, main: { id: 3 } });
    expect(folioSums([]).main).toBeNull();
  });

  it('a stay not yet known to the server reads nothing rather than every row without a stay', () => {
    expect(stayFoliosSpec(offlineStay).where).toEqual([['stay_id', '=', -1]]);
    expect(folioLinesSpec(undefined).where).toEqual([['stay_id', '=', -1]]);
  });

  it.each([
    [{ adults: 2, children: 1 }, '2 adults, 1 child'],
    [{ adults: 1, children: 3 }, '1 adult, 3 children'],
    [{ adults: 2, children: 0 }, '2 adults']
  ])('guest line for %j ends in %s', (over, end) => {
    expect(guestLine({ ...over, expected_checkout: '2031-03-12' }, '9 Mar, 15:20')).toBe(`In 9 Mar, 15:20 · out ${dateText('2031-03-12')} · ${end}`);
  });

  it('a room without an extension asks for the extension "-"', () => {
    expect(roomWakeupSpec({ extension: null }).where?.[0]).toEqual(['extension', '=', '-']);
    expect(roomWakeupSpec({ extension: 2101 }).where?.[0]).toEqual(['extension', '=', '2101']);
  });
});

describe('charges', () => {
  const charge = (over: Partial<ReturnType<typeof freshCharge>>, stay = serverStay) => chargeOp({ ...freshCharge(), ...over }, items, stay, '101', 'local:line');
  it.each([
    ['free text without a price goes at 0', { description: 'Flowers' }, { item_id: null, description: 'Flowers', quantity: 1, unit_price: 0 }],
    ['an item without a price takes the item’s', { item_id: '31', quantity: 2 }, { item_id: 31, description: 'Minibar', quantity: 2, unit_price: 6.5 }],
    ['a typed price wins over the item’s', { item_id: '31', unit_price: '5' }, { item_id: 31, description: 'Minibar', quantity: 1, unit_price: 5 }],
    ['an empty quantity is 1', { description: 'Taxi', quantity: '', unit_price: '12.50' }, { item_id: null, description: 'Taxi', quantity: 1, unit_price: 12.5 }]
  ])('%s', (_n, form, want) => {
    const op = charge(form);
    expect(typeof op).toBe('object');
    if (typeof op === 'string') return;
    expect(op.body).toEqual({ stay_id: 500, ...want });
    expect(op.patches[0].values).toMatchObject({ line_total: want.unit_price * want.quantity, line_no: 9999 });
  });

  it('counts at once in the main folio’s total and balance, and patches no folio when there is none', () => {
    const main = { _rid: '77', id: 77, window_id: 0, total: 119, balance: 20.1 };
    const op = chargeOp({ ...freshCharge(), item_id: '31', quantity: 3 }, items, serverStay, '101', 'local:line', main);
    expect(typeof op !== 'string' && op.patches[1]).toEqual({ key: 'hotel_folios', row_id: '77', values: { total: 138.5, balance: 39.6 } });
    const alone = charge({ item_id: '31' });
    expect(typeof alone !== 'string' && alone.patches.map((p) => p.key)).toEqual(['hotel_folio_lines']);
  });

  it('without a description or item says what is missing', () => {
    expect(charge({ description: '  ' })).toBe(NO_DESCRIPTION);
  });

  it('a price below zero is refused, never sent as a credit', () => {
    expect(charge({ description: 'Refund', unit_price: '-5' })).toBe('The price cannot be below zero.');
  });

  it('a stay checked in offline is named by its reference, never a null id', () => {
    const op = charge({ item_id: '31' }, offlineStay);
    expect(typeof op !== 'string' && op.body.stay_id).toBe('@ref:local:abc');
    const pay = paymentOp({ ...freshPayment(), amount: '20' }, offlineStay, null, '101');
    expect(typeof pay !== 'string' && pay.body).toMatchObject({ stay_id: '@ref:local:abc', window_id: 0, amount: 20, target: 'account' });
  });
});

describe('payments, tasks and check-out', () => {
  it.each([[''], ['0'], ['abc']])('an amount of %j is refused before sending', (amount) => {
    expect(paymentOp({ ...freshPayment(), amount }, serverStay, null, '101')).toBe(NO_AMOUNT);
  });

  it('a payment goes to the main folio’s window', () => {
    const op = paymentOp({ amount: '40.5', method: 'card', reference: 'x1' }, serverStay, { window_id: 3 }, '101');
    expect(typeof op !== 'string' && op.body).toEqual({ stay_id: 500, window_id: 3, amount: 40.5, method: 'card', reference: 'x1', target: 'account' });
    expect(typeof op !== 'string' && op.patches).toEqual([]);
  });

  it('an assignment to anyone sends 0 and patches no attendant', () => {
    const op = taskAssignOp({ kind: 'clean', attendant_id: '', note: '' }, { _rid: '1', id: 101, room_number: '101' }, 'Clean', 'local:t');
    expect(op.body).toEqual({ room_id: 101, kind: 'clean', attendant_id: 0, note: '' });
    expect(op.patches[0].values).toMatchObject({ attendant_user_id: null, status: 'open' });
    expect(op.label).toBe('Clean — room 101');
  });

  it('a check-out marks the stay and leaves the room to the server', () => {
    const op = checkoutOp(serverStay, { _rid: '101', id: 101, room_number: '101' }, false);
    expect(op.body).toEqual({ room_id: 101, settle: false });
    expect(op.patches).toEqual([{ key: 'hotel_stays', row_id: '500', values: { status: 'checked_out' } }]);
  });

  it.each([
    ['', 'charge', 'charge'],
    ['charge', 'charge', ''],
    ['charge', 'payment', 'payment']
  ])('from %j pressing %s gives %j', (mode, want, out) => {
    expect(toggled(mode as never, want as never)).toBe(out);
  });
});
