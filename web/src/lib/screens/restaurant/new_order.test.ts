import { afterEach, describe, expect, it } from 'vitest';
import { appStore } from '$lib/stores/app.svelte';
import { emptyForm, newOrderError, openOrderOp, preselectedWaiter, staysQuery, type NewOrderForm } from './new_order';

afterEach(() => {
  appStore.boot = null;
});

const outlet = { id: 41, name: 'Aurora Bistro', service_charge_pct: 10 };
const stays = [{ id: 503, room_number: '204', guest_name: 'Luca Moretti', guest_phone: '+39 347' }];
const form = (over: Partial<NewOrderForm> = {}): NewOrderForm => ({ ...emptyForm(), ...over });
const op = (orderType: string, f: NewOrderForm, table: Record<string, unknown> | null = null) =>
  openOrderOp({ ref: 'local:1', outlet, orderType, table, form: f, stays, userId: 7 });

describe('new order', () => {
  it('opens a table order with its guests, waiter and note', () => {
    appStore.boot = { vocab: { restaurant: { order_types: [{ key: 'dine_in', label: 'Table' }] } } } as any;
    const o = op('dine_in', form({ covers: 4, waiter_user_id: '12', notes: ' Birthday ' }), { id: 53, label: 'T3' });
    expect(o.body).toEqual({ ref: 'local:1', fields: { outlet_id: 41, order_type: 'dine_in', covers: 4, waiter_user_id: 12, notes: 'Birthday', table_id: 53 } });
    expect(o.label).toBe('Table T3: new order');
    const row = o.patches[0];
    expect(row.row_id).toBe('local:1');
    expect(row.values).toMatchObject({ table_id: 53, open_table_id: 53, status: 'open', order_no: null, opened_by: 7, discount_pct: 0, service_charge_pct: 10, customer_name: null, covers: 4 });
  });

  it.each([
    ['an empty guests field', '', 1],
    ['zero guests', 0, 1],
    ['not a number', 'x', 1],
    ['three', '3', 3]
  ])('a table order with %s sends covers %i', (_n, covers, sent) => {
    expect(op('dine_in', form({ covers: covers as any }), { id: 1, label: 'T1' }).body.fields.covers).toBe(sent);
  });

  it('a takeaway without a customer sends no name, is labelled by its type and shows Walk-in', () => {
    appStore.boot = { vocab: { restaurant: { order_types: [{ key: 'takeaway', label: 'Takeaway' }] } } } as any;
    const o = op('takeaway', form({ covers: 6 }));
    expect(o.body.fields).toMatchObject({ covers: 1, customer_name: null, customer_phone: null, waiter_user_id: 0 });
    expect(o.body.fields).not.toHaveProperty('table_id');
    expect(o.label).toBe('Takeaway');
    expect(o.patches[0].values).toMatchObject({ customer_name: 'Walk-in', table_id: null });
    expect(op('takeaway', form({ customer_name: 'Chloé Martin' })).label).toBe('Takeaway — Chloé Martin');
  });

  it('room service takes the customer from the chosen stay', () => {
    const o = op('room_service', form({ stay_id: '503' }));
    expect(o.body.fields).toMatchObject({ customer_name: 'Luca Moretti', customer_phone: '+39 347', stay_id: 503 });
  });

  it('a delivery carries its address', () => {
    expect(op('delivery', form({ delivery_address: '12 Rue Cler' })).body.fields.delivery_address).toBe('12 Rue Cler');
  });

  it.each([
    ['room_service', form(), "Choose the guest's room."],
    ['room_service', form({ stay_id: '503' }), ''],
    ['delivery', form({ delivery_address: '   ' }), 'Where is it going?'],
    ['delivery', form({ delivery_address: 'Quay 4' }), ''],
    ['takeaway', form(), '']
  ])('%s %j: %s', (type, f, text) => {
    expect(newOrderError(type, f)).toBe(text);
  });

  it('preselects the signed-in user only when listed as a waiter', () => {
    expect(preselectedWaiter([{ id: 7 }, { id: 8 }], 7)).toBe('7');
    expect(preselectedWaiter([{ id: 8 }], 7)).toBe('');
    expect(preselectedWaiter([{ id: 8 }], undefined)).toBe('');
  });

  it('asks for no stays without the hotel', () => {
    expect(staysQuery(false)).toEqual({ key: 'restaurant_outlets', spec: { where: [['id', '=', -1]], limit: 1 } });
    expect(staysQuery(true).key).toBe('hotel_stays');
  });
});
