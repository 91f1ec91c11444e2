import { describe, expect, it } from 'vitest';
import type { Row } from '$lib/api';
import { addLineOp, discountError, printBillOp, splitOp, stepLineOp } from './order_actions';

const order: Row = { _rid: '1100', id: 1100, status: 'open', discount_pct: 0 };
const line = (over: Row = {}): Row => ({ _rid: '5001', id: 5001, name: 'Tomato soup', qty: 1, status: 'new', split_no: 1, ...over });

describe('quantity steps', () => {
  it.each([
    ['+ on 1', 1, 1, 'order.update_line', { line_id: 5001, qty: 2 }, 'Table T2: Tomato soup × 2'],
    ['− on 2', 2, -1, 'order.update_line', { line_id: 5001, qty: 1 }, 'Table T2: Tomato soup × 1'],
    ['− on 1 removes the line', 1, -1, 'order.remove_line', { line_id: 5001 }, 'Table T2: − Tomato soup']
  ] as const)('%s', (_name, qty, step, action, body, label) => {
    const op = stepLineOp('Table T2', line({ qty }), step);
    expect([op.action, op.body, op.label]).toEqual([action, body, label]);
  });

  it('deletes the removed row and names a line made offline by its local id', () => {
    const op = stepLineOp('Takeaway', line({ _rid: 'local:abc', id: undefined }), -1);
    expect(op.body).toEqual({ line_id: '@ref:local:abc' });
    expect(op.patches).toEqual([{ key: 'restaurant_order_lines', row_id: 'local:abc', delete: true }]);
  });
});

describe('a new line', () => {
  it('is priced with its modifiers and keeps them as JSON; a plain dish has null', () => {
    const dish = { item_id: 75, name: 'Beef burger', price: 17 };
    const mods = [{ id: 86, name: 'Medium', price: 0 }, { id: 88, name: 'Extra cheese', price: 1.5 }];
    const op = addLineOp({ title: 'Table T2', order, dish, ref: 'local:n', modifierIds: [88, 86], modifiers: mods, extraCents: 150, userId: 11 });
    expect(op.body).toEqual({ order_id: 1100, lines: [{ ref: 'local:n', item_id: 75, qty: 1, modifier_ids: [88, 86] }] });
    expect(op.label).toBe('Table T2: + Beef burger');
    const v = op.patches[0].values!;
    expect([v.unit_price, v.status, v.split_no, v.order_id, v.added_by]).toEqual([18.5, 'new', 1, 1100, 11]);
    expect(v.modifiers_json).toBe('[{"id":86,"name":"Medium","price":0},{"id":88,"name":"Extra cheese","price":1.5}]');
    const plain = addLineOp({ title: 'T', order: { _rid: 'local:o' }, dish, ref: 'local:p', modifierIds: [], modifiers: [], extraCents: 0, userId: 11 });
    expect(plain.patches[0].values!.modifiers_json).toBeNull();
    expect(plain.body.order_id).toBe('@ref:local:o');
    expect(plain.patches[0].values!.order_id).toBe('local:o');
  });
});

describe('the discount limit', () => {
  it.each([
    ['10 % within the limit', 10, 'regular', false, ''],
    ['10.5 % needs a manager', 10.5, 'regular', false, 'Above 10% needs a manager.'],
    ['a manager may give 50 %', 50, 'regular', true, ''],
    ['a discount needs a reason', 5, '', true, 'Choose why the discount is given.'],
    ['0 % needs no reason', 0, '', false, ''],
    ['above 100 %', 120, 'regular', true, 'A discount is between 0 and 100%.'],
    ['a number that is not one', NaN, 'regular', true, 'A discount is between 0 and 100%.']
  ] as const)('%s', (_name, pct, reason, manager, text) => {
    expect(discountError(pct, reason, manager, 10)).toBe(text);
  });
});

describe('bills', () => {
  it('moves lines to the bill after the highest in use', () => {
    const lines = [line({ split_no: 1 }), line({ _rid: '2', id: 2, split_no: 2, status: 'sent' }), line({ _rid: '3', id: 3, split_no: 5, status: 'void' })];
    const op = splitOp('Table T2', order, lines, [lines[0]]);
    expect(op.body).toEqual({ order_id: 1100, line_ids: [5001], split_no: 3 });
    expect(op.label).toBe('Table T2: move to bill 3');
    expect(splitOp('T', order, [line()], [line()]).body.split_no).toBe(2);
  });

  it('keeps the first print time of a bill printed again', () => {
    expect(printBillOp('T', { ...order, bill_printed_at: '2026-01-01 12:00:00' }).patches[0].values).toEqual({ status: 'billed', bill_printed_at: '2026-01-01 12:00:00' });
  });
});
