import { describe, expect, it } from 'vitest';
import type { Row } from '$lib/api';
import {
  amountDue,
  billsOffered,
  changeDue,
  chosenBill,
  kindsOffered,
  newNonce,
  quickAmounts,
  settleOp,
  splitRow,
  startingRows,
  submitError,
  tendersToSend,
  type TenderRow
} from './settlement';

const order = (over: Row = {}): Row => ({ _rid: '1100', id: 1100, status: 'billed', discount_pct: 0, service_charge_pct: 0, _pending: 0, ...over });
const line = (over: Row = {}): Row => ({ _rid: 'l1', status: 'served', split_no: 1, qty: 1, unit_price: 450, is_comp: 0, settled_as: null, ...over });
const bill = (over: Row = {}): Row => ({ _rid: 'b1', id: 9, split_no: 1, status: 'issued', number: 'INV-2041', balance: 450, paid_total: 0, ...over });
const cash = (amount: string): TenderRow => ({ method: 'cash', amount, reference: '' });
const card = (amount: string, reference = ''): TenderRow => ({ method: 'card', amount, reference });
const settlements = [{ key: 'pay', label: 'Pay now' }, { key: 'room', label: 'Charge to room' }, { key: 'plan', label: 'Meal plan' }, { key: 'house', label: 'House' }, { key: 'company', label: 'Company' }];

function settle(over: Partial<Parameters<typeof settleOp>[0]> = {}) {
  return settleOp({ order: order(), lines: [line()], bill: bill(), split: 1, kind: 'pay', rows: [cash('450.00')], title: 'Table T2', settlements, nonce: 'n', ...over });
}
const linePatches = (op: ReturnType<typeof settleOp>) => op.patches.filter((p) => p.key === 'restaurant_order_lines');
const orderPatch = (op: ReturnType<typeof settleOp>) => op.patches.find((p) => p.key === 'restaurant_orders');

describe('tenders', () => {
  it.each([
    ['500 cash against a bill of 450', [cash('500')], 450, [{ method: 'cash', amount: 450, reference: null }], 50],
    ['cash 200 and card 300 against 450', [cash('200'), card('300', ' 4411 ')], 450, [{ method: 'cash', amount: 200, reference: null }, { method: 'card', amount: 250, reference: '4411' }], 50],
    ['a row that is not a number counts as 0', [cash('abc'), card('450')], 450, [{ method: 'card', amount: 450, reference: null }], 0],
    ['a row below zero counts as 0, never as money taken back', [cash('-50'), card('450')], 450, [{ method: 'card', amount: 450, reference: null }], 0],
    ['a part payment is sent as typed', [cash('100')], 450, [{ method: 'cash', amount: 100, reference: null }], 0],
    ['cents are kept', [cash('0.1'), card('0.2')], 0.3, [{ method: 'cash', amount: 0.1, reference: null }, { method: 'card', amount: 0.2, reference: null }], 0]
  ] as const)('%s', (_name, rows, due, sent, change) => {
    expect(tendersToSend(rows as readonly TenderRow[], due)).toEqual(sent);
    expect(changeDue(rows as readonly TenderRow[], due)).toBe(change);
  });

  it('starts with one cash row of the amount due, and none when nothing is due', () => {
    expect(startingRows(450)).toEqual([cash('450.00')]);
    expect(startingRows(0)).toEqual([]);
  });

  it('refuses a payment of a bill whose lines are all complimentary', () => {
    const comp = [line({ is_comp: 1 })];
    const due = amountDue(order({ status: 'open' }), comp, null, 1);
    expect(due).toBe(0);
    expect(startingRows(due)).toEqual([]);
    expect(submitError('pay', startingRows(due))).toBe('Enter what was paid.');
    expect(submitError('house', [])).toBe('');
  });

  it('adds a split payment for what is still missing', () => {
    expect(splitRow([cash('200')], 450, [{ key: 'cash', label: 'Cash' }, { key: 'card', label: 'Card' }])).toEqual(card('250.00'));
    expect(splitRow([cash('500')], 450, [{ key: 'cash', label: 'Cash' }, { key: 'upi', label: 'UPI' }])).toEqual({ method: 'upi', amount: '0.00', reference: '' });
  });

  it.each([
    [1234.5, [1235, 1300, 1500, 2000]],
    [100, [100, 500, 2000]],
    [0, []]
  ] as const)('quick amounts for %s', (due, want) => {
    expect(quickAmounts(due)).toEqual(want);
  });
});

describe('settling a bill', () => {
  it('pays the last bill in full: tender capped, lines settled, order closed', () => {
    const op = settle({ rows: [cash('500')] });
    expect(op.body).toMatchObject({ order_id: 1100, split: 1, kind: 'pay', tenders: [{ method: 'cash', amount: 450, reference: null }], nonce: 'n' });
    expect(op.closes).toBe(true);
    expect(linePatches(op)).toEqual([{ key: 'restaurant_order_lines', row_id: 'l1', values: { settled_as: 'pay' } }]);
    expect(orderPatch(op)?.values).toMatchObject({ status: 'settled', settlement: 'pay', open_table_id: null });
    expect(op.label).toMatch(/^Table T2: Pay now .*450/);
  });

  it('takes a part payment without settling the lines, so the rest can still be paid', () => {
    const op = settle({ rows: [cash('100')] });
    expect(op.body.tenders).toEqual([{ method: 'cash', amount: 100, reference: null }]);
    expect(op.closes).toBe(false);
    expect(linePatches(op)).toEqual([]);
    expect(orderPatch(op)).toBeUndefined();
    expect(op.patches).toEqual([{ key: 'restaurant_bills', row_id: 'b1', values: { paid_total: 100, balance: 350 } }]);
  });

  it('against an estimate: a short payment leaves the order open, an overpayment sends only what is owed', () => {
    const estimate = { order: order({ status: 'open' }), bill: null };
    const short = settle({ ...estimate, rows: [cash('400')] });
    expect(short.closes).toBe(false);
    expect(linePatches(short)).toEqual([]);
    const over = settle({ ...estimate, rows: [cash('500')] });
    expect(over.body.tenders).toEqual([{ method: 'cash', amount: 450, reference: null }]);
    expect(over.closes).toBe(true);
    expect(changeDue([cash('500')], amountDue(estimate.order, [line()], null, 1))).toBe(50);
  });

  it('takes the estimate while the issued bill is still a draft of a pending order', () => {
    const lines = [line({ unit_price: 100 })];
    expect(amountDue(order({ _pending: 1 }), lines, bill({ status: 'draft', balance: 0 }), 1)).toBe(100);
    expect(amountDue(order(), lines, bill({ status: 'draft', balance: 105 }), 1)).toBe(105);
  });

  it('with two open bills, settles bill 1 only and names it', () => {
    const lines = [line(), line({ _rid: 'l2', split_no: 2, unit_price: 20 })];
    const op = settle({ lines, kind: 'house', rows: [] });
    expect(op.closes).toBe(false);
    expect(op.body.tenders).toEqual([]);
    expect(linePatches(op).map((p) => p.row_id)).toEqual(['l1']);
    expect(op.label).toBe('Table T2: House (bill 1)');
    expect(billsOffered(lines)).toEqual([1, 2]);
    expect(chosenBill([2], 1)).toBe(2);
    expect(chosenBill([], null)).toBe(1);
  });

  it('offers room and plan only with a stay, house only to a manager, never company', () => {
    expect(kindsOffered(settlements, false, order()).map((k) => k.key)).toEqual(['pay']);
    expect(kindsOffered(settlements, true, order({ stay_id: 503 })).map((k) => k.key)).toEqual(['pay', 'room', 'plan', 'house']);
  });

  it('makes a new 20-digit hexadecimal nonce each time', () => {
    const a = newNonce();
    expect(a).toMatch(/^[0-9a-f]{20}$/);
    expect(newNonce()).not.toBe(a);
  });
});
