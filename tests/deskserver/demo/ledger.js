// The demo's general ledger: the chart of accounts, the journal (entries and
// their debit and credit lines) and each account's all-time balance, kept up
// to date with every entry posted. Areas that book something (folios, bills,
// invoices, payments, purchases, vouchers, stock) call `postEntry` while
// loading and from their handlers, so the day book and the trial balance
// always show what the other screens did. A guest's charges wait on the guest
// ledger (1150) while the stay's folio is open; the bill issued at check-out
// moves what is still owed to the customers' account (1100).
'use strict';

const { day, cents, eur, money, live } = require('./common');

const COLUMNS = {
  acct_accounts: ['id', 'code', 'name', 'type', 'is_active', 'is_control'],
  acct_journal_entries: ['id', 'business_date', 'voucher_kind', 'source_type', 'source_id', 'reverses_id', 'narration', 'created_at'],
  acct_journal_lines: ['id', 'entry_id', 'account_id', 'party_id', 'debit', 'credit', 'memo'],
  // One row per account, keyed by the account's code.
  acct_balances: ['id', 'name', 'type', 'debit', 'credit', 'contra'],
};

// [id, code, name, class, control account]
const ACCOUNTS = [
  [9001, '1000', 'Cash in hand', 'asset', 0],
  [9002, '1010', 'Bank — current account', 'asset', 0],
  [9003, '1020', 'Card settlements', 'asset', 0],
  [9004, '1100', 'Customers (receivable)', 'asset', 1],
  [9022, '1150', 'Guests in house (open folios)', 'asset', 1],
  [9005, '1200', 'Stock', 'asset', 0],
  [9006, '1300', 'Input tax', 'asset', 0],
  [9007, '2000', 'Suppliers (payable)', 'liability', 1],
  [9008, '2100', 'Output tax', 'liability', 0],
  [9009, '2200', 'Guest deposits', 'liability', 0],
  [9010, '3000', 'Owner\'s capital', 'equity', 0],
  [9011, '4000', 'Room revenue', 'revenue', 0],
  [9012, '4100', 'Food and beverage revenue', 'revenue', 0],
  [9013, '4200', 'Other revenue', 'revenue', 0],
  [9014, '5000', 'Food and beverage purchases', 'expense', 0],
  [9015, '5100', 'Utilities', 'expense', 0],
  [9016, '5200', 'Laundry and cleaning', 'expense', 0],
  [9017, '5300', 'Repairs and maintenance', 'expense', 0],
  [9018, '5400', 'Stock losses and wastage', 'expense', 0],
  [9019, '5500', 'Stock count differences', 'expense', 0],
  [9020, '5900', 'Office and sundry', 'expense', 0],
];

// Debit-side classes; the others carry their balance on the credit side.
const DEBIT_SIDE = new Set(['asset', 'expense']);

const vocab = {
  kinds: [
    { key: 'receipt', label: 'Receipt' },
    { key: 'payment', label: 'Payment' },
    { key: 'contra', label: 'Contra' },
    { key: 'journal', label: 'Journal' },
    { key: 'sale', label: 'Sale' },
    { key: 'purchase', label: 'Purchase' },
    { key: 'stock', label: 'Stock' },
  ],
  kind_hints: [
    { key: 'receipt', label: 'Money that came in: from a guest, a customer or anyone else.' },
    { key: 'payment', label: 'Money that went out: to a supplier, for an expense or to the owner.' },
    { key: 'contra', label: 'Money moved between the business\'s own cash and bank accounts.' },
    { key: 'journal', label: 'Free lines for corrections and anything else; debits and credits must be equal.' },
  ],
  channels: [
    { key: 'cash', label: 'Cash' },
    { key: 'bank', label: 'Bank transfer' },
    { key: 'card', label: 'Card' },
    { key: 'not_yet', label: 'Not yet (on credit)' },
  ],
  not_yet: 'not_yet',
  purposes: {
    receipt: [{ key: 'trade', label: 'Income' }, { key: 'document', label: 'Against an invoice' }, { key: 'deposit', label: 'Advance or deposit' }],
    payment: [{ key: 'trade', label: 'Expense' }, { key: 'document', label: 'Against a supplier bill' }, { key: 'drawings', label: 'Owner\'s drawings' }],
  },
  money_accounts: ['1000', '1010', '1020'],
  // What the day book shows beside an entry: the kind of record it came from.
  source_types: [
    { key: 'opening', label: 'Opening balances' },
    { key: 'folio', label: 'Guest folio' },
    { key: 'payment', label: 'Payment received' },
    { key: 'invoice', label: 'Invoice' },
    { key: 'credit_note', label: 'Credit note' },
    { key: 'restaurant_bill', label: 'Restaurant bill' },
    { key: 'counter', label: 'Counter sale' },
    { key: 'bill', label: 'Supplier bill' },
    { key: 'bill_payment', label: 'Supplier payment' },
    { key: 'purchase', label: 'Purchase' },
    { key: 'voucher', label: 'Voucher' },
    { key: 'stock_move', label: 'Stock move' },
    { key: 'payroll', label: 'Payroll' },
  ],
};

// Where the money a payment brings in lands, by the way it was paid (the
// front desk's "bank transfer" is the accounting screens' "bank").
const METHOD_ACCOUNT = { cash: '1000', card: '1020', upi: '1020', bank: '1010', 'bank transfer': '1010' };
const moneyAccountOf = (method) => METHOD_ACCOUNT[method] || '1010';


// Ids of rows made while loading; actions take the server's serial numbers,
// lifted above every loaded id so that a new entry has the highest id, as a
// real server's sequence gives it, and the day book lists it first of its day.
let loadIds = { entry: 0, line: 0 };
const LIVE_IDS = { entry: 1_000_000, line: 10_000_000 };

function load(d) {
  loadIds = { entry: 100000, line: 300000 };
  for (const [id, code, name, type, control] of ACCOUNTS) {
    d.add('acct_accounts', { id, code, name, type, is_active: 1, is_control: control });
    d.add('acct_balances', { id: code, name, type, debit: 0, credit: 0, contra: 0 });
  }
  d.add('acct_accounts', { id: 9099, code: '5950', name: 'Entertainment (closed)', type: 'expense', is_active: 0, is_control: 0 });
  d.add('acct_balances', { id: '5950', name: 'Entertainment (closed)', type: 'expense', debit: 0, credit: 0, contra: 0 });
  // The owner's opening capital, so the bank and cash start above nothing.
  postEntry(d, {
    business_date: day(-60), voucher_kind: 'journal', source_type: 'opening', narration: 'Opening balances',
    lines: [{ account: '1010', debit: 25000 }, { account: '1000', debit: 1500 }, { account: '3000', credit: 26500 }],
  });
}

// The account row for a code or an id, or null.
function accountOf(d, codeOrId) {
  const text = String(codeOrId ?? '');
  return d.all('acct_accounts').find((a) => a.code === text || String(a.id) === text) || null;
}


function adjustBalance(d, account, debitCents, creditCents) {
  const row = d.find('acct_balances', account.code)
    || { id: account.code, name: account.name, type: account.type, debit: 0, credit: 0, contra: 0 };
  const net = cents(row.debit) - cents(row.credit) + debitCents - creditCents;
  row.debit = net > 0 ? net / 100 : 0;
  row.credit = net < 0 ? -net / 100 : 0;
  row.contra = net !== 0 && (net > 0) !== DEBIT_SIDE.has(account.type) ? 1 : 0;
  if (live(d)) d.put('acct_balances', row);
  else if (!d.find('acct_balances', account.code)) d.add('acct_balances', row);
}

// Posts one journal entry: {business_date, voucher_kind, source_type,
// source_id, reverses_id, narration, lines: [{account (code or id), party_id,
// debit, credit, memo}]}. Returns {entry} or {error} without writing anything
// when an account is unknown or the debits and credits do not agree.
function postEntry(d, e) {
  const lines = (e.lines || []).filter((l) => cents(l.debit) || cents(l.credit));
  const accounts = [];
  for (const l of lines) {
    const a = accountOf(d, l.account);
    if (!a) return { error: `There is no account ${l.account}.` };
    accounts.push(a);
  }
  const debit = lines.reduce((s, l) => s + cents(l.debit), 0);
  const credit = lines.reduce((s, l) => s + cents(l.credit), 0);
  if (lines.length === 0) return { error: 'A journal entry needs at least one amount.' };
  if (debit !== credit) return { error: `Debits of ${money(eur(debit))} and credits of ${money(eur(credit))} do not agree.` };
  const liveMode = live(d);
  const entry = {
    id: liveMode ? LIVE_IDS.entry + d.serial() : loadIds.entry++,
    business_date: e.business_date || day(0),
    voucher_kind: e.voucher_kind || null,
    source_type: e.source_type || null,
    source_id: e.source_id ?? null,
    reverses_id: e.reverses_id ?? null,
    narration: e.narration || '',
    created_at: liveMode ? d.now() : `${e.business_date || day(0)} 09:00:00`,
  };
  if (liveMode) d.put('acct_journal_entries', entry); else d.add('acct_journal_entries', entry);
  lines.forEach((l, i) => {
    const line = {
      id: liveMode ? LIVE_IDS.line + d.serial() : loadIds.line++,
      entry_id: entry.id,
      account_id: accounts[i].id,
      party_id: l.party_id ?? null,
      debit: cents(l.debit) / 100,
      credit: cents(l.credit) / 100,
      memo: l.memo || null,
    };
    if (liveMode) d.put('acct_journal_lines', line); else d.add('acct_journal_lines', line);
    adjustBalance(d, accounts[i], cents(l.debit), cents(l.credit));
  });
  return { entry };
}

// Posts the reverse of the entry a record was first booked with (the lines
// with their sides swapped), so the books read as if it had never been.
// Returns {entry}, or {error} when the record was never in the books.
function reverseSource(d, sourceType, sourceId, e) {
  const entry = d.all('acct_journal_entries').find((x) => x.source_type === sourceType && x.source_id === sourceId && x.reverses_id == null);
  if (!entry) return { error: 'That record was never in the books.' };
  const lines = d.all('acct_journal_lines').filter((l) => l.entry_id === entry.id)
    .map((l) => ({ account: l.account_id, debit: l.credit, credit: l.debit, party_id: l.party_id, memo: l.memo }));
  return postEntry(d, { voucher_kind: entry.voucher_kind, source_type: sourceType, source_id: sourceId, reverses_id: entry.id, ...e, lines });
}

function bootstrap() { return { vocab: { ledger: vocab } }; }

module.exports = { COLUMNS, load, bootstrap, vocab, postEntry, reverseSource, accountOf, moneyAccountOf };
