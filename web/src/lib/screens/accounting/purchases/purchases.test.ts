import { afterEach, describe, expect, it } from 'vitest';
import { appStore } from '$lib/stores/app.svelte';
import {
  accountName,
  actionForm,
  addLineOp,
  canPayBill,
  debitNotesSpec,
  debitNotesTotal,
  discardOp,
  emptyBill,
  emptyBillLine,
  expenseAccountsSource,
  lineFigures,
  linesTotal,
  listSpec,
  payOp,
  pickStock,
  recordOp,
  saveOp,
  stillOwed,
  voidOp,
  type Op
} from './purchases';

afterEach(() => {
  appStore.boot = null;
});

const bill = (over: Record<string, unknown> = {}) => ({
  _rid: '2402',
  _pending: 0,
  id: 2402,
  doc_kind: 'bill',
  status: 'recorded',
  vendor_ref: 'SW-118833',
  party_id: 2302,
  party_name: 'Stadtwerke Nordhafen',
  total: 1738.8,
  paid_total: 0,
  currency: 'EUR',
  ...over
});
const op = (x: Op | string): Op => {
  if (typeof x === 'string') throw new Error(x);
  return x;
};

describe('the bill list and the figures of a bill', () => {
  it('searches the supplier, number and notes, filters by status, newest first', () => {
    expect(listSpec({ text: ' rossi ', status: 'draft' })).toEqual({
      where: [['status', '=', 'draft']],
      order: [
        ['created_at', 'desc'],
        ['id', 'desc']
      ],
      limit: 1500,
      search: { text: ' rossi ', cols: ['vendor_ref', 'party_name', 'notes'] }
    });
    expect(listSpec({ text: '  ', status: '' }).search).toBeUndefined();
  });

  it('counts only debit notes in the books, named by the local id of a bill made offline', () => {
    expect(debitNotesSpec(bill({ _rid: 'local:abc' })).where).toEqual([
      ['against_bill_id', '=', 'local:abc'],
      ['status', 'in', ['recorded', 'part_paid', 'paid']]
    ]);
    expect(debitNotesSpec(null).where?.[0]).toEqual(['against_bill_id', '=', -1]);
  });

  it.each([
    // total, paid, debit notes, still owed, Pay offered
    [761.04, 300, [30.24], 430.8, true],
    [100, 99.996, [], 0, false],
    [100, 99.99, [], 0.01, true],
    [0.3, 0.1, [0.1, 0.1], 0, false]
  ])('a bill of %d with %d paid and debit notes %j still owes %d', (total, paid, notes, owed, pay) => {
    const b = bill({ total, paid_total: paid });
    const owes = stillOwed(b, debitNotesTotal(notes.map((t) => ({ total: t }))));
    expect(owes).toBe(owed);
    expect(canPayBill(b, owes)).toBe(pay);
  });

  it.each([
    [{ doc_kind: 'debit_note' }, false],
    [{ status: 'draft' }, false],
    [{ status: 'part_paid' }, true],
    [{ status: 'void' }, false]
  ])('Pay for %j: %s', (over, pay) => {
    expect(canPayBill(bill(over), 10)).toBe(pay);
  });

  it('adds line totals in hundredths and names accounts by their code', () => {
    expect(linesTotal([{ line_total: 0.1 }, { line_total: 0.2 }, { line_total: '57.96' }])).toBe(58.26);
    expect(stillOwed(null, 0)).toBe(0);
    const accounts = [{ code: '5100', name: 'Utilities' }];
    expect([accountName(accounts, '5100'), accountName(accounts, '7777'), accountName([], null)]).toEqual(['Utilities', '7777', '']);
  });

  it('asks the bills table for nothing when this user has no chart of accounts', () => {
    expect(expenseAccountsSource(false)).toEqual({ table: 'acct_bills', spec: { where: [['id', '=', -1]], limit: 1 } });
    expect(expenseAccountsSource(true).spec.where).toEqual([
      ['type', '=', 'expense'],
      ['is_active', '=', 1]
    ]);
  });
});

describe('a new bill', () => {
  const filled = { ...emptyBill('2026-03-02'), partyId: '2301', partyName: 'Alimentari Rossi', vendorRef: '  AR-0450 ', itcStatus: 'eligible' };

  it.each([
    [{ partyId: '' }, 'Say which supplier this is from.'],
    [{ vendorRef: '   ' }, "Enter the number printed on the supplier's bill."],
    [{ itcStatus: '' }, 'Say whether the tax on this bill can be claimed back.']
  ])('refuses %j', (over, message) => {
    expect(saveOp({ ...filled, ...over })).toBe(message);
  });

  it('sends the fields and shows a draft at once', () => {
    appStore.boot = { locale: { currency: 'EUR' } } as never;
    const o = op(saveOp({ ...filled, itcReason: 'blocked' }));
    const ref = o.body.ref as string;
    expect(ref).toMatch(/^local:[0-9a-f-]{36}$/);
    expect(o.body.fields).toEqual({
      doc_kind: 'bill',
      party_id: 2301,
      vendor_ref: 'AR-0450',
      vendor_date: '2026-03-02',
      due_date: '',
      itc_status: 'eligible',
      itc_reason: '',
      notes: ''
    });
    expect(o.label).toBe('New bill AR-0450 — Alimentari Rossi');
    expect(o.patches[0]).toMatchObject({
      key: 'acct_bills',
      row_id: ref,
      values: { status: 'draft', due_date: null, itc_reason: null, received_date: '2026-03-02', total: 0, currency: 'EUR' }
    });
  });

  it('keeps the reason only for tax that cannot be claimed, and needs none', () => {
    expect(op(saveOp({ ...filled, itcStatus: 'ineligible', itcReason: 'blocked' })).body.fields).toMatchObject({ itc_reason: 'blocked' });
    expect(op(saveOp({ ...filled, itcStatus: 'ineligible' })).body.fields).toMatchObject({ itc_reason: '' });
  });
});

describe('bill lines', () => {
  const stock = [
    { id: 3401, item_name: 'Arborio rice 5 kg', uom: 'bag', default_price: 18.4, default_gst_rate: '5.00' },
    { id: 3404, item_name: 'Toilet paper', uom: 'case', default_price: null, default_gst_rate: null }
  ];

  it('takes the stock item\'s name, price and rate, and keeps typed ones where it has none', () => {
    const typed = { ...emptyBillLine('5000'), price: '9.99', tax: '18' };
    expect(pickStock({ ...typed, item: '3401' }, stock)).toMatchObject({ description: 'Arborio rice 5 kg', price: '18.4', tax: '5' });
    expect(pickStock({ ...typed, item: '3404' }, stock)).toMatchObject({ description: 'Toilet paper', price: '9.99', tax: '18' });
  });

  it.each([
    // quantity, price, tax → net, tax, total
    ['3', '18.4', '5', 55.2, 2.76, 57.96],
    ['0', '7.5', '18', 7.5, 1.35, 8.85],
    ['', '', '', 0, 0, 0],
    ['1.5', '0.335', '12.5', 0.5, 0.06, 0.56]
  ])('qty %s × %s at %s%%', (quantity, price, tax, net, taxAmount, total) => {
    expect(lineFigures({ ...emptyBillLine('5000'), quantity, price, tax })).toMatchObject({ net, taxAmount, total });
  });

  it.each([
    [{ description: '  ' }, 'Say what was bought.'],
    [{ account: '' }, 'Choose the account this cost belongs to.']
  ])('refuses %j', (over, message) => {
    expect(addLineOp(bill(), 0, { ...emptyBillLine('5000'), description: 'Rice', ...over }, stock)).toBe(message);
  });

  it('sends a stock item with its unit, a plain line as "each", against a bill made offline', () => {
    const offline = bill({ _rid: 'local:b1', status: 'draft' });
    const rice = op(addLineOp(offline, 2, { ...emptyBillLine('5000'), item: '3401', description: 'Arborio rice 5 kg', quantity: '3', price: '18.4', tax: '5' }, stock));
    expect(rice.body).toMatchObject({ bill_id: '@ref:local:b1', inventory_id: 3401, unit: 'bag', quantity: 3, unit_price: 18.4, tax_percent: 5, expense_account: '5000' });
    expect(rice.patches[0].values).toMatchObject({ bill_id: 'local:b1', line_no: 3, net_amount: 55.2, tax_amount: 2.76, line_total: 57.96, discount: 0 });
    expect(rice.label).toBe('SW-118833: + Arborio rice 5 kg');
    const plain = op(addLineOp(bill(), 0, { ...emptyBillLine('5900'), description: 'Delivery', price: '7.5' }, stock));
    expect(plain.body).toMatchObject({ bill_id: 2402, inventory_id: null, unit: 'each' });
  });
});

describe('recording, paying, voiding and discarding', () => {
  it('opens the record dialog at the total, or at the lines while the total is 0; others at what is owed', () => {
    expect(actionForm('record', bill({ total: 66.81 }), 10, 0, '2026-03-05')).toMatchObject({ amount: '66.81', method: 'bank', paid: false, date: '2026-03-05' });
    expect(actionForm('record', bill({ total: 0 }), 57.96, 0, '')).toMatchObject({ amount: '57.96' });
    expect(actionForm('pay', bill(), 0, 430.8, '').amount).toBe('430.80');
    expect(actionForm('pay', bill(), 0, -1, '').amount).toBe('');
  });

  it.each([
    // paid ticked, amount, status shown, paid total shown
    [false, '', 'recorded', undefined],
    [true, '66.81', 'paid', 66.81],
    [true, '40', 'part_paid', 40],
    [true, '70', 'paid', 70]
  ])('records with paid %s and %s as %s', (paid, amount, status, paidTotal) => {
    const o = op(recordOp(bill({ status: 'draft', total: 66.81 }), { ...actionForm('record', bill(), 0, 0, '2026-03-05'), paid, amount }, 0));
    expect(o.patches[0].values).toMatchObject({ status });
    expect(o.patches[0].values?.paid_total).toBe(paidTotal);
    expect(o.label).toBe(paid ? 'SW-118833: record and pay' : 'SW-118833: record');
    expect(o.body.pay).toEqual(paid ? { amount: Number(amount), method: 'bank', reference: '', paid_at: '2026-03-05', notes: '' } : null);
  });

  it('judges a part payment of a bill keyed offline against its lines', () => {
    const form = { ...actionForm('record', bill(), 0, 0, ''), paid: true, amount: '57.96' };
    expect(op(recordOp(bill({ status: 'draft', total: 0 }), form, 57.96)).patches[0].values).toMatchObject({ status: 'paid' });
    expect(op(recordOp(bill({ status: 'draft', total: 0 }), form, 60)).patches[0].values).toMatchObject({ status: 'part_paid' });
  });

  it.each([
    ['record', ''],
    ['record', '0'],
    ['pay', ''],
    ['pay', '-5']
  ])('%s with amount %j asks what was paid', (mode, amount) => {
    const form = { ...actionForm('pay', bill(), 0, 0, ''), paid: true, amount };
    const o = mode === 'record' ? recordOp(bill({ status: 'draft' }), form, 0) : payOp(bill(), form, []);
    expect(o).toBe('Enter what was paid.');
  });

  it('pays with a new payment row and the raised paid total', () => {
    const methods = [{ key: 'bank', label: 'Bank transfer' }];
    const o = op(payOp(bill({ paid_total: 0.1 }), { ...actionForm('pay', bill(), 0, 0, '2026-03-05'), amount: '0.2', reference: 'SEPA 9' }, methods));
    expect(o.body).toEqual({ bill_id: 2402, amount: 0.2, method: 'bank', reference: 'SEPA 9', paid_at: '2026-03-05', notes: '' });
    expect(o.patches[0]).toMatchObject({ key: 'acct_bill_payments', values: { paid_at: '2026-03-05 00:00:00', business_date: '2026-03-05', amount: 0.2, bill_id: 2402 } });
    expect(o.patches[0].row_id).toBeUndefined();
    expect(o.patches[1]).toEqual({ key: 'acct_bills', row_id: '2402', values: { paid_total: 0.3 } });
    expect(o.label).toMatch(/^SW-118833: paid .*0\.20 Bank transfer$/);
  });

  it('voids with a reason and discards a draft by deleting its row', () => {
    expect(voidOp(bill(), { ...actionForm('void', bill(), 0, 0, ''), reason: ' ' })).toBe('Say why it is void.');
    expect(op(voidOp(bill(), { ...actionForm('void', bill(), 0, 0, ''), reason: ' Meter misread ' })).body).toEqual({ bill_id: 2402, reason: 'Meter misread' });
    expect(discardOp(bill({ _rid: 'local:x', status: 'draft' }))).toEqual({
      action: 'purchase.discard',
      body: { bill_id: '@ref:local:x' },
      label: 'SW-118833: discard draft',
      patches: [{ key: 'acct_bills', row_id: 'local:x', delete: true }]
    });
  });
});
