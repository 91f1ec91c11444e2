import { afterEach, describe, expect, it } from 'vitest';
import type { OutboxRow } from '$lib/api';
import { formatMoney } from '$lib/money';
import { appStore } from '$lib/stores/app.svelte';
import {
  balanceStatus,
  documentChoice,
  emptyVoucher,
  journalOp,
  journalTotals,
  nextVoucher,
  offeredDocuments,
  offeredKinds,
  openBillsSpec,
  openDocumentsSpec,
  outboxPill,
  outboxVouchers,
  settleKind,
  voucherOp,
  type JournalLine,
  type Op
} from './vouchers';

afterEach(() => {
  appStore.boot = null;
});

const ledger = { vocab: { ledger: { not_yet: 'not_yet', kinds: [] } } };
const KINDS = [
  { key: 'receipt', label: 'Receipt' },
  { key: 'payment', label: 'Payment' },
  { key: 'contra', label: 'Contra' },
  { key: 'journal', label: 'Journal' }
];
const op = (x: Op | string): Op => {
  if (typeof x === 'string') throw new Error(x);
  return x;
};
const line = (account: string, debit: string, credit: string, partyId = ''): JournalLine => ({ account, partyId, debit, credit, memo: '' });
const m = (n: number) => formatMoney(n, null);

describe('the journal', () => {
  const journal = { ...emptyVoucher('journal', '2026-03-06'), narration: 'Reclassify laundry' };

  it.each([
    ['balanced', [line('5200', '100', ''), line('5900', '', '100')], null],
    ['a cent apart', [line('5200', '100', ''), line('5900', '', '99.99')], `Debits ${m(100)} and credits ${m(99.99)} must be equal.`],
    // The line without an account is not sent, so it cannot make the journal balance.
    ['balanced only by a line without an account', [line('A', '100', ''), line('B', '', '50'), line('', '', '50')], `Debits ${m(100)} and credits ${m(50)} must be equal.`],
    ['empty', [line('', '', ''), line('', '', '')], 'A voucher needs both sides: what was debited and what was credited.'],
    ['one line with an account', [line('5200', '100', ''), line('', '', '100')], 'A voucher needs both sides: what was debited and what was credited.']
  ])('%s', (_name, lines, message) => {
    const r = journalOp(journal, lines, null);
    if (message) expect(r).toBe(message);
    else expect(op(r).action).toBe('journal.post');
  });

  it('asks for a narration first', () => {
    expect(journalOp({ ...journal, narration: '  ' }, [line('5200', '1', ''), line('5900', '', '1')], null)).toBe(
      'Say what this voucher is for. It is the only record of why.'
    );
  });

  it('sends only the lines with an account and an amount, with their party', () => {
    const o = op(journalOp(journal, [line('2000', '45.5', '', '2303'), line('', '3', ''), line('5200', '', '45.50'), line('5900', '', '')], null));
    expect(o.body).toEqual({
      business_date: '2026-03-06',
      narration: 'Reclassify laundry',
      lines: [
        { account: '2000', debit: 45.5, credit: 0, party_id: 2303, memo: null },
        { account: '5200', debit: 0, credit: 45.5, party_id: null, memo: null }
      ]
    });
    expect(o.label).toBe(`Journal ${m(45.5)} — Reclassify laundry`);
  });

  it.each([
    [[line('', '', ''), line('', '', '')], '', true],
    [[line('A', '0.1', ''), line('B', '0.2', ''), line('C', '', '0.3')], 'Balanced', true],
    [[line('A', '100', ''), line('B', '', '99.99')], `Off by ${m(0.01)}`, false],
    [[line('A', '100', ''), line('B', '', '50'), line('', '', '50')], `Off by ${m(50)}`, false],
    // A line with no amount above 0 is not sent, so its minus cannot balance the rest.
    [[line('A', '100', ''), line('B', '', '150'), line('C', '', '-50')], `Off by ${m(50)}`, false]
  ])('the status cell of %j reads %j', (lines, text, ok) => {
    expect(balanceStatus(journalTotals(lines), null)).toEqual({ text, ok });
  });

  it('says "Balanced" exactly when the journal it would send balances', () => {
    const cases: JournalLine[][] = [
      [line('A', '100', ''), line('B', '', '100')],
      [line('A', '100', ''), line('B', '', '50'), line('', '', '50')],
      [line('A', '100', ''), line('B', '', '150'), line('C', '', '-50')],
      [line('A', '100', ''), line('B', '', '99.995')],
      [line('A', '0.1', ''), line('B', '0.2', ''), line('C', '', '0.3'), line('D', '0', '')]
    ];
    for (const lines of cases) {
      const balanced = balanceStatus(journalTotals(lines), null).text === 'Balanced';
      expect(typeof journalOp(journal, lines, null) !== 'string', JSON.stringify(lines)).toBe(balanced);
    }
  });
});

describe('receipts, payments and contras', () => {
  const receipt = { ...emptyVoucher('receipt', '2026-03-05'), partyId: '2005', partyName: 'Sakura Tours', amount: '50', narration: 'INV-1040 balance' };

  it.each([
    [{ narration: ' ' }, 'Say what this voucher is for. It is the only record of why.'],
    [{ amount: '' }, 'A voucher needs an amount.'],
    [{ amount: '0.004' }, 'A voucher needs an amount.'],
    [{ partyId: '' }, 'Say who the money came from.'],
    [{ partyId: '', kind: 'payment' }, 'Say who was paid.'],
    [{ partyId: '', kind: 'other' }, 'Say who the money came from.']
  ])('refuses %j', (over, message) => {
    appStore.boot = ledger as never;
    expect(voucherOp({ ...receipt, ...over }, KINDS, null)).toBe(message);
  });

  it.each([
    // kind, purpose, document, bill → document_id, bill_id, account
    ['receipt', 'document', '2103', '77', 2103, 0, ''],
    ['payment', 'document', '2103', '', 0, 0, ''],
    ['payment', 'document', '', '2407', 0, 2407, ''],
    ['receipt', 'trade', '2103', '', 0, 0, '4100'],
    ['receipt', 'deposit', '2103', '', 0, 0, '']
  ])('a %s for %s sends document %s / bill %s as %d and %d', (kind, purpose, documentId, billId, docOut, billOut, account) => {
    appStore.boot = ledger as never;
    const o = op(voucherOp({ ...receipt, kind, purpose, documentId, billId, account: '4100' }, KINDS, null));
    expect(o.body).toMatchObject({ kind, purpose, document_id: docOut, bill_id: billOut, account, party_id: 2005, amount: 50, channel: 'cash' });
  });

  it('files a voucher where nothing has moved as trade, whatever purpose was chosen', () => {
    appStore.boot = ledger as never;
    const o = op(voucherOp({ ...receipt, channel: 'not_yet', purpose: 'document', documentId: '2103', account: '4100' }, KINDS, null));
    expect(o.body).toMatchObject({ purpose: 'trade', document_id: 0, account: '4100', channel: 'not_yet' });
    expect(o.label).toBe(`Receipt ${m(50)} — Sakura Tours`);
  });

  it('sends a contra with its two accounts and no party', () => {
    const o = op(voucherOp({ ...emptyVoucher('contra', '2026-03-05'), amount: '200', narration: 'Cash to bank', fromAccount: '1000', toAccount: '1010' }, KINDS, null));
    expect(o.body).toEqual({ kind: 'contra', business_date: '2026-03-05', narration: 'Cash to bank', amount: 200, reference: '', from_account: '1000', to_account: '1010' });
    expect(o.label).toBe(`Contra ${m(200)} 1000 → 1010`);
  });

  it('keeps the kind, date and channel for the next voucher and empties the rest', () => {
    expect(nextVoucher({ ...receipt, kind: 'payment', channel: 'bank', purpose: 'document', reference: 'x' })).toEqual(emptyVoucher('payment', '2026-03-05', 'bank'));
  });
});

describe('what the form offers', () => {
  // The ledger's kinds also label the day book's sales, purchases and stock entries.
  const LEDGER_KINDS = [...KINDS, { key: 'sale', label: 'Sale' }, { key: 'purchase', label: 'Purchase' }, { key: 'stock', label: 'Stock' }];

  it.each([
    [true, true, ['receipt', 'payment', 'contra', 'journal']],
    [false, true, ['receipt', 'payment', 'contra']],
    [true, false, ['journal']],
    [false, false, []]
  ])('journal.post %s, voucher.record %s', (journal, voucher, keys) => {
    expect(offeredKinds(LEDGER_KINDS, journal, voucher).map((k) => k.key)).toEqual(keys);
  });

  it('moves to the first offered kind when the current one is not offered', () => {
    expect(settleKind('receipt', [KINDS[3]])).toBe('journal');
    expect(settleKind('contra', KINDS)).toBe('contra');
    expect(settleKind('contra', [])).toBe('contra');
  });

  it('offers issued invoices and open folios, with what is still open', () => {
    const rows = [
      { id: 1, doc_type: 'invoice', status: 'draft' },
      { id: 2, doc_type: 'folio', status: 'draft' },
      { id: 3, doc_type: 'invoice', status: 'part_paid', number: 'INV-1040', total: 300.5, paid_total: 200.2, currency: 'EUR' }
    ];
    expect(offeredDocuments(rows).map((r) => r.id)).toEqual([2, 3]);
    expect(documentChoice(rows[2])).toBe(`INV-1040 · ${formatMoney(100.3, 'EUR')}`);
    expect(documentChoice({ id: 2, total: 0, paid_total: 0 })).toMatch(/^Account #2 · /);
  });

  it('asks for no documents or bills without a party or without the table', () => {
    const nothing = { where: [['id', '=', -1]], limit: 1 };
    expect(openDocumentsSpec(true, '')).toEqual(nothing);
    expect(openBillsSpec(false, '2304')).toEqual(nothing);
    expect(openBillsSpec(true, '2304').where).toEqual([
      ['party_id', '=', 2304],
      ['doc_kind', '=', 'bill'],
      ['status', 'in', ['recorded', 'part_paid']]
    ]);
  });
});

describe('the panel of waiting vouchers', () => {
  const row = (id: number, action: string, state = 'pending'): OutboxRow =>
    ({ id, action, label: `#${id}`, state, error: null, message: null, result: null, created_at: id, updated_at: id, body: {}, op_uuid: String(id) }) as OutboxRow;

  it('keeps the last eight vouchers and journals, newest first', () => {
    const list = [row(1, 'invoice.pay'), ...Array.from({ length: 10 }, (_, i) => row(i + 2, i % 2 ? 'journal.post' : 'voucher.record')), row(12, 'purchase.pay')];
    expect(outboxVouchers(list).map((r) => r.id)).toEqual([11, 10, 9, 8, 7, 6, 5, 4]);
  });

  it.each([
    ['pending', 'warn', 'Waiting'],
    ['sending', 'warn', 'sending'],
    ['rejected', 'danger', 'rejected'],
    ['failed', 'danger', 'failed']
  ])('%s shows as %s %s', (state, tone, text) => {
    expect(outboxPill(state)).toEqual({ tone, text });
  });
});
