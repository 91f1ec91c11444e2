import { describe, expect, it } from 'vitest';
import type { Row } from '$lib/api';
import {
  amountDue,
  billsOffered,
  changeDue,
  chosenBill,
  closesOrder,
  isFinalBill,
  issueBillFirst,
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
    expect(tendersToSend(rows as readonly TenderRow[], null).reduce((s, t) => s + t.amount, 0)).toBeGreaterThanOrEqual(
      (sent as readonly { amount: number }[]).reduce((s, t) => s + t.amount, 0)
    );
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

  // A bill of 28.30 issued for dishes of 26.95 before tax; the estimate is 26.95.
  const dishes = [line({ unit_price: 26.95 })];
  const issued = bill({ subtotal: 26.95, tax_total: 1.35, total: 28.3, balance: 28.3 });
  it.each([
    // name, order, bill, tenders, due, tenders sent, change, closes
    ['30 cash against the final bill', order(), issued, [cash('30')], 28.3, [['cash', 28.3]], 1.7, true],
    ['a part payment of the final bill', order(), issued, [cash('10')], 28.3, [['cash', 10]], 0, false],
    ['cash and card over the final bill', order(), issued, [cash('20'), card('10')], 28.3, [['cash', 20], ['card', 8.3]], 1.7, true],
    ['30 cash against the estimate', order({ status: 'open' }), null, [cash('30')], 26.95, [['cash', 30]], 3.05, true],
    ['a short payment against the estimate', order({ status: 'open' }), null, [cash('20')], 26.95, [['cash', 20]], 0, true],
    ['an issued bill that a new dish has made stale', order(), issued, [cash('40')], 26.95 + 9.24, [['cash', 40]], 3.81, true]
  ] as const)('%s', (name, o, b, rows, due, sent, change, closes) => {
    const ls = name.includes('stale') ? [...dishes, line({ _rid: 'l2', unit_price: 9.24, status: 'new', _pending: 1 })] : dishes;
    expect(amountDue(o, ls, b, 1)).toBeCloseTo(due, 2);
    const op = settleOp({ order: o, lines: ls, bill: b, split: 1, kind: 'pay', rows: rows as readonly TenderRow[], title: 'Table T2', settlements, nonce: 'n' });
    expect((op.body.tenders as { method: string; amount: number }[]).map((t) => [t.method, t.amount])).toEqual(sent);
    expect(changeDue(rows as readonly TenderRow[], amountDue(o, ls, b, 1))).toBeCloseTo(change, 2);
    expect(op.closes).toBe(closes);
    // The bill's lines count as settled, whatever the server's verdict will be.
    expect(linePatches(op).map((p) => [p.row_id, p.values?.settled_as])).toEqual(ls.map((l) => [l._rid, 'pay']));
    expect(orderPatch(op)?.values?.status).toBe(closes ? 'settled' : undefined);
  });

  it.each([
    ['pay against an estimate, connected', 'pay', false, false, false, true],
    ['pay against an estimate, not connected', 'pay', false, true, false, false],
    ['pay against an estimate of an order the server has not seen', 'pay', false, false, true, false],
    ['pay against the final bill', 'pay', true, false, false, false],
    ['a house order against an estimate', 'house', false, false, false, false]
  ] as const)('issues the bill before taking a payment: %s', (_name, kind, final, offline, local, want) => {
    expect(issueBillFirst(kind, final, offline, local)).toBe(want);
  });

  it('counts a line without a bill number on bill 1', () => {
    const lines = [line({ split_no: null, unit_price: 12.5 }), line({ _rid: 'l2', split_no: undefined, unit_price: 7.5 })];
    expect(billsOffered(lines)).toEqual([1]);
    expect(amountDue(order({ status: 'open' }), lines, null, 1)).toBe(20);
    expect(startingRows(20)).toEqual([cash('20.00')]);
    expect(settle({ order: order({ status: 'open' }), lines, bill: null, rows: [cash('20')] }).closes).toBe(true);
    expect(isFinalBill(bill({ split_no: null, subtotal: 20, balance: 21 }), order(), lines)).toBe(true);
  });

  it('closes the order only from its last open bill', () => {
    const two = [line(), line({ _rid: 'l2', split_no: 2 })];
    expect(closesOrder('pay', [cash('500')], 450, true, two, 1)).toBe(false);
    expect(closesOrder('house', [], 450, true, two, 2)).toBe(false);
    expect(closesOrder('house', [], 450, true, [line()], 1)).toBe(true);
    expect(closesOrder('pay', [cash('449.99')], 450, true, [line()], 1)).toBe(false);
    expect(closesOrder('pay', [cash('1')], 450, false, [line()], 1)).toBe(true);
  });

  it.each([
    ['nothing changed since it was issued', [line({ unit_price: 26.95 })], 0, true],
    ['a dish added since', [line({ unit_price: 26.95 }), line({ _rid: 'l2', unit_price: 9.24, status: 'new' })], 0, false],
    ['a dish cancelled since', [line({ unit_price: 26.95, status: 'void' })], 0, false],
    ['a discount given since', [line({ unit_price: 26.95 })], 10, false],
    ['a dish served since (no money moves)', [line({ unit_price: 26.95, status: 'served', _pending: 1 })], 0, true]
  ] as const)('an issued bill is final only while its lines still add up to it: %s', (_name, ls, pct, final) => {
    expect(isFinalBill(issued, order({ discount_pct: pct }), ls as readonly Row[])).toBe(final);
  });

  it('takes the estimate while the issued bill is still a draft of a pending order', () => {
    const lines = [line({ unit_price: 100 })];
    expect(amountDue(order({ _pending: 1 }), lines, bill({ status: 'draft', balance: 0 }), 1)).toBe(100);
    expect(amountDue(order(), lines, bill({ status: 'draft', balance: 105 }), 1)).toBe(105);
    expect(amountDue(order(), lines, bill({ status: 'draft', subtotal: 100, balance: 105 }), 1)).toBe(105);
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
