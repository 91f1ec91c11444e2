import { describe, expect, it } from 'vitest';
import type { Row } from '$lib/api';
import { billSlips, currentLine, footerRows, kitchenTicketFailure, orderRights, orderSubtitle } from './order_screen';

const order = (over: Row = {}): Row => ({ _rid: '1100', id: 1100, status: 'billed', discount_pct: 0, service_charge_pct: 0, _pending: 0, ...over });
const line = (over: Row = {}): Row => ({ _rid: 'l1', id: 1, status: 'served', split_no: 1, qty: 1, unit_price: 26.95, is_comp: 0, ...over });
const bill = (over: Row = {}): Row => ({ _rid: 'b1', id: 9, split_no: 1, status: 'issued', number: 'INV-2041', subtotal: 26.95, tax_total: 1.35, total: 28.3, balance: 28.3, ...over });
const labels = (rows: { label: string; amount: string; note?: string }[]) => rows.map((r) => [r.label + (r.note ? ` ${r.note}` : ''), r.amount.replace(/[^\d.−-]/g, '')]);

describe('the footer', () => {
  it.each([
    ['the issued bill', order(), [line()], [bill()], [['Tax', '1.35'], ['Bill total', '28.30']]],
    ['a part-paid bill', order(), [line()], [bill({ balance: 8.3 })], [['Tax', '1.35'], ['Bill total', '28.30'], ['Still to pay', '8.30']]],
    ['a dish added after the bill was printed', order(), [line(), line({ _rid: 'l2', unit_price: 9.24, status: 'new', _pending: 1 })], [bill()], [['Total before tax', '36.19']]],
    ['an order not billed yet', order({ status: 'open' }), [line()], [], [['Total before tax', '26.95']]]
  ] as const)('%s', (_name, o, ls, bs, want) => {
    expect(labels(footerRows(o, ls as readonly Row[], bs as readonly Row[]))).toEqual(want);
  });
});

describe('printing the bill', () => {
  it('prints one slip per bill with only its own lines, a line without a bill number on bill 1', () => {
    const lines = [line({ split_no: null }), line({ _rid: 'l2', split_no: 2, unit_price: 9 }), line({ _rid: 'l3', split_no: 2, status: 'void' })];
    const bills = [bill({ _rid: 'b2', split_no: 2, number: 'INV-2042' }), bill()];
    const slips = billSlips(lines, bills);
    expect(slips.map((s) => [s.split, s.lines.map((l) => l._rid), s.bill?.number ?? null])).toEqual([
      [1, ['l1'], 'INV-2041'],
      [2, ['l2', 'l3'], 'INV-2042']
    ]);
    expect(billSlips([line()], []).map((s) => s.bill)).toEqual([null]);
  });
});

describe('the buttons', () => {
  it.each([
    ['every action', true],
    ['no action', false]
  ] as const)('follow the bootstrap: %s', (_name, want) => {
    expect(Object.values(orderRights(() => want)).every((v) => v === want)).toBe(true);
  });

  it('asks for the action of each button', () => {
    const asked: string[] = [];
    const rights = orderRights((a) => {
      asked.push(a);
      return a === 'bill.settle' || a === 'order.split';
    });
    expect(rights).toMatchObject({ pay: true, split: true, send: false, print: false, discount: false, comp: false, voidOrder: false, move: false, room: false });
    expect(asked).toEqual(expect.arrayContaining(['order.send', 'bill.print', 'bill.settle', 'order.discount', 'order.service_charge', 'order.comp', 'order.void', 'order.void_lines', 'order.move_table', 'order.set_room', 'order.split', 'order.serve']));
  });
});

describe('a tap on a line', () => {
  it('follows a line whose local row the server has replaced', () => {
    const local = line({ _rid: 'local:abc', id: undefined, status: 'new' });
    const server = line({ _rid: '77', id: 77, status: 'new', qty: 2 });
    expect(currentLine(local, [local], null)).toBe(local);
    expect(currentLine(local, [server], null)).toBeNull();
    expect(currentLine(local, [server], 77)).toBe(server);
    expect(currentLine(local, [server], '77')).toBe(server);
    expect(currentLine(local, [server], 78)).toBeNull();
  });
});

describe('texts', () => {
  it.each([
    [{ order_no: 'B-119', covers: 1 }, true, 'Order #B-119 · 1 guest'],
    [{ covers: 4, customer_name: 'Ana' }, true, 'Order number on sync · 4 guests · Ana'],
    [{ covers: 4 }, false, 'Order number on sync']
  ] as const)('subtitle of %o', (over, atTable, want) => {
    expect(orderSubtitle(order(over), atTable ? { id: 1, label: 'T2' } : null)).toBe(want);
  });

  it('says that the kitchen ticket did not print, and what to do', () => {
    expect(kitchenTicketFailure('Printing was cancelled.', 2)).toBe('The kitchen ticket did not print (printing was cancelled): tell the kitchen about the 2 dishes yourself.');
    expect(kitchenTicketFailure('The slip could not be printed.', 1)).toContain('the 1 dish yourself');
  });
});
