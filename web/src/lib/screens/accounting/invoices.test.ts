import { afterEach, describe, expect, it } from 'vitest';
import { appStore } from '$lib/stores/app.svelte';
import {
  addLineOp,
  createOp,
  credited,
  creditDocsSpec,
  displayNumber,
  emptyLine,
  issueOp,
  listSpec,
  linesSpec,
  payOp,
  pickItem,
  stillOwed,
  visibleDocs,
  voidOp,
  waitingBeforeTax,
  actionForm,
  type Op
} from './invoices';

afterEach(() => {
  appStore.boot = null;
});

const doc = (over: Record<string, unknown> = {}) => ({
  _rid: '2102',
  _pending: 0,
  id: 2102,
  doc_type: 'invoice',
  status: 'issued',
  number: 'INV-1041',
  party_id: 2003,
  party_name: 'Chloé Martin',
  total: 517.1,
  paid_total: 0,
  currency: 'EUR',
  ...over
});
const asOp = (o: Op | string): Op => {
  if (typeof o === 'string') throw new Error(o);
  return o;
};

describe('the document list', () => {
  it('asks for the filters, the typed text and the newest first', () => {
    expect(listSpec({ text: 'INV', docType: 'invoice', status: 'paid' })).toEqual({
      where: [
        ['status', '=', 'paid'],
        ['doc_type', '=', 'invoice']
      ],
      search: { text: 'INV', cols: ['number', 'party_name'] },
      order: [
        ['created_at', 'desc'],
        ['id', 'desc']
      ],
      limit: 1500
    });
    expect(listSpec({ text: ' ', docType: '', status: '' }).search).toBeUndefined();
  });

  it('hides draft folios unless folios are asked for', () => {
    const rows = [doc({ doc_type: 'folio', status: 'draft', _rid: 'a' }), doc({ doc_type: 'folio', _rid: 'b' }), doc({ status: 'draft', _rid: 'c' })];
    expect(visibleDocs(rows, '').map((r) => r._rid)).toEqual(['b', 'c']);
    expect(visibleDocs(rows, 'folio').map((r) => r._rid)).toEqual(['a', 'b', 'c']);
  });

  it.each([
    [{ number: 'INV-7' }, 'INV-7'],
    [{ number: null, _rid: 'local:x', id: null }, 'Pending'],
    [{ number: null, _pending: 1 }, 'Pending'],
    [{ number: null, status: 'draft', id: 12 }, 'Draft #12'],
    [{ number: '', status: 'issued', id: 12 }, '#12']
  ])('the number of %j is %s', (over, want) => {
    expect(displayNumber(doc(over))).toBe(want);
  });

  it('files the lines of a document made on this PC under its local id', () => {
    expect(linesSpec(doc({ _rid: 'local:abc', id: null })).where).toEqual([['document_id', '=', 'local:abc']]);
    expect(linesSpec(null).where).toEqual([['document_id', '=', -1]]);
    expect(creditDocsSpec([]).where![0]).toEqual(['id', 'in', []]);
  });
});

describe('the document figures', () => {
  it('owes the total less payments and issued credit notes, in whole cents', () => {
    const c = credited([{ total: 100.1 }, { total: 0.2 }]);
    expect(c).toBe(100.3);
    expect(stillOwed(doc({ total: 517.1, paid_total: 200.05 }), c)).toBe(216.75);
    expect(stillOwed(doc({ total: '10.10', paid_total: '10.1' }), 0)).toBe(0);
    expect(stillOwed(null, 0)).toBe(0);
  });

  it('adds up only the lines still waiting for the server, before tax', () => {
    const lines = [
      { _pending: 1, quantity: 3, unit_price: 0.335, discount: 0 },
      { _pending: 1, quantity: '2', unit_price: '18.50', discount: '1.00' },
      { _pending: 0, quantity: 5, unit_price: 100 }
    ];
    expect(waitingBeforeTax(lines)).toBe(37.01);
  });
});

describe('new invoice', () => {
  it('needs a customer', () => {
    expect(createOp({ partyId: '', partyName: '', dueDate: '', notes: '' })).toBe('Choose who the invoice is for.');
  });

  it('makes a draft row under the same local id it sends', () => {
    appStore.boot = { locale: { currency: 'EUR' } };
    const op = asOp(createOp({ partyId: '2002', partyName: 'Nordlicht Reisen GmbH', dueDate: '', notes: ' Früh ' }));
    expect(op.body).toMatchObject({ party_id: 2002, due_date: null, notes: 'Früh' });
    expect(String(op.body.ref)).toMatch(/^local:[0-9a-f-]{36}$/);
    expect(op.patches[0]).toMatchObject({ key: 'acct_documents', row_id: op.body.ref });
    expect(op.patches[0].values).toMatchObject({ status: 'draft', doc_type: 'invoice', total: 0, paid_total: 0, currency: 'EUR', party_name: 'Nordlicht Reisen GmbH' });
    expect(op.label).toBe('New invoice — Nordlicht Reisen GmbH');
  });
});

describe('adding a line', () => {
  const draft = doc({ status: 'draft', number: null, _rid: 'local:d1', id: null });
  const items = [{ id: 3002, name: 'Breakfast buffet', unit_price: 18.5 }, { id: 3010, name: 'Free map', unit_price: null }];

  it('takes the name and price of the chosen item', () => {
    expect(pickItem({ ...emptyLine(), item: '3002' }, items)).toMatchObject({ description: 'Breakfast buffet', price: '18.5' });
    expect(pickItem({ ...emptyLine(), item: '3010' }, items).price).toBe('');
    const typed = { ...emptyLine(), description: 'Typed' };
    expect(pickItem(typed, items)).toBe(typed);
  });

  it.each([
    ['0', 1],
    ['', 1],
    ['abc', 1],
    ['2.5', 2.5]
  ])('a quantity of %j sends %s', (quantity, want) => {
    const op = asOp(addLineOp(draft, 0, { ...emptyLine(), description: 'Late checkout', quantity, price: '10' }));
    expect(op.body.quantity).toBe(want);
  });

  it.each([
    [{ description: '  ', item: '' }, 'Say what is being charged.'],
    [{ description: 'Refund', quantity: '-1', price: '10' }, 'The quantity cannot be below zero. To take something off, issue a credit note.'],
    [{ description: 'Thing', price: '12,5,0' }, 'Enter the price as a number, like 12.50.'],
    [{ description: 'Thing', price: '-4' }, 'The price cannot be below zero.']
  ])('refuses %j', (over, text) => {
    expect(addLineOp(draft, 0, { ...emptyLine(), ...over })).toBe(text);
  });

  it('sends an empty price as none, while the waiting row shows zero and no tax yet', () => {
    const op = asOp(addLineOp(draft, 2, { ...emptyLine('12'), item: '3002', description: 'Breakfast buffet', quantity: '3' }));
    expect(op.body).toMatchObject({ document_id: '@ref:local:d1', item_id: 3002, quantity: 3, unit_price: null, tax_percent: 12 });
    expect(op.patches[0].values).toMatchObject({ document_id: 'local:d1', line_no: 3, unit_price: 0, line_total: 0, tax_amount: null });
    expect(op.label).toBe('Pending: + Breakfast buffet');
  });

  it('rounds the waiting amount to cents', () => {
    const op = asOp(addLineOp(doc({ status: 'draft' }), 0, { ...emptyLine(), description: 'Tea', quantity: '3', price: '0.335' }));
    expect(op.patches[0].values).toMatchObject({ document_id: 2102, line_total: 1.01, net_amount: 1.01 });
  });
});

describe('issue, pay and void', () => {
  it('marks paid in full with the whole total paid at once', () => {
    const form = { ...actionForm('2026-03-10', 517.1), paidInFull: true, method: 'card', reference: ' V-1 ' };
    const op = issueOp(doc({ status: 'draft', number: null, id: 2101, _rid: '2101' }), form);
    expect(op.body).toEqual({ document_id: 2101, issue_date: '2026-03-10', paid_method: 'card', reference: 'V-1' });
    expect(op.patches[0].values).toEqual({ status: 'paid', issue_date: '2026-03-10', paid_total: 517.1 });
    expect(op.label).toBe('Draft #2101: issue and mark paid');
    const plain = issueOp(doc({ status: 'draft' }), actionForm('2026-03-10', 0));
    expect(plain.patches[0].values).toEqual({ status: 'issued', issue_date: '2026-03-10' });
    expect(plain.body.paid_method).toBeNull();
  });

  it('starts the payment form at what is still owed', () => {
    expect(actionForm('2026-03-10', 216.75).amount).toBe('216.75');
    expect(actionForm('2026-03-10', 0).amount).toBe('');
    expect(actionForm('2026-03-10', -3).amount).toBe('');
  });

  it.each([['0'], [''], ['-5'], ['abc']])('refuses a payment of %j', (amount) => {
    expect(payOp(doc(), { ...actionForm('', 0), amount }, [])).toBe('Enter the amount received.');
  });

  it('adds the payment to what was paid, in cents', () => {
    const op = asOp(payOp(doc({ paid_total: 0.1 }), { ...actionForm('', 0), amount: '0.2', method: 'card' }, [{ key: 'card', label: 'Card' }]));
    expect(op.body).toMatchObject({ document_id: 2102, amount: 0.2, method: 'card', reference: null, notes: null });
    expect(op.patches[1].values).toEqual({ paid_total: 0.3 });
    expect(op.patches[0].row_id).toBeUndefined();
    expect(op.label).toMatch(/^INV-1041: .*0\.20 Card$/);
  });

  it('needs a reason to void', () => {
    expect(voidOp(doc(), { ...actionForm('', 0), reason: '  ' })).toBe('Say why it is void.');
    expect(asOp(voidOp(doc(), { ...actionForm('', 0), reason: 'Twice' })).body).toEqual({ document_id: 2102, reason: 'Twice' });
  });
});
