// The demo's purchases: suppliers, their bills in every status (a draft, one
// owed, one part paid with a debit note against it, one paid, one void), the
// bills' lines and payments, the stock items a line can be tied to, and the
// purchase actions as the server applies them. Every bill recorded, paid or
// voided books through the ledger, so the day book shows what was keyed here.
'use strict';

const { at, day, rejected, cents: c, eur, money } = require('./common');
const { postEntry, reverseSource, accountOf } = require('./ledger');

const COLUMNS = {
  acct_bills: ['id', 'doc_kind', 'status', 'vendor_ref', 'vendor_date', 'received_date', 'due_date', 'party_id', 'party_name', 'party_tax_ref', 'itc_status', 'itc_reason', 'itc_total', 'void_reason', 'notes', 'subtotal', 'tax_total', 'total', 'paid_total', 'currency', 'created_at', 'updated_at', 'posted_at', 'against_bill_id'],
  acct_bill_lines: ['id', 'bill_id', 'line_no', 'inventory_id', 'description', 'expense_account', 'quantity', 'unit', 'unit_price', 'discount', 'tax_percent', 'net_amount', 'tax_amount', 'line_total', 'created_at'],
  acct_bill_payments: ['id', 'bill_id', 'party_id', 'paid_at', 'business_date', 'method', 'reference', 'amount', 'currency', 'notes', 'created_at'],
  acct_inventory: ['id', 'item_name', 'uom', 'default_price', 'default_gst_rate', 'is_active'],
};

const vocab = {
  kinds: [{ key: 'bill', label: 'Bill' }, { key: 'debit_note', label: 'Debit note' }],
  statuses: [{ key: 'draft', label: 'Draft' }, { key: 'recorded', label: 'Recorded' }, { key: 'part_paid', label: 'Part paid' }, { key: 'paid', label: 'Paid' }, { key: 'void', label: 'Void' }],
  itc_statuses: [{ key: 'eligible', label: 'Can be claimed' }, { key: 'ineligible', label: 'Cannot be claimed' }, { key: 'pending', label: 'Not decided yet' }],
  itc_reasons: [{ key: 'blocked', label: 'Blocked by law (food, drink, personal use)' }, { key: 'unregistered', label: 'Supplier not registered for tax' }, { key: 'exempt_use', label: 'Used for exempt supplies' }],
  default_expense: '5000',
  methods: [{ key: 'bank', label: 'Bank transfer' }, { key: 'cash', label: 'Cash' }, { key: 'card', label: 'Company card' }],
};

const CURRENCY = 'EUR';
// Where each payment method takes the money from.
const METHOD_ACCOUNT = { cash: '1000', bank: '1010', card: '1010' };
const PAYABLE = '2000';
const INPUT_TAX = '1300';
const IN_BOOKS = ['recorded', 'part_paid', 'paid'];


const SUPPLIERS = [
  [2301, 'Alimentari Rossi S.r.l.', 'Alimentari Rossi S.r.l.', '+39 02 8765 4321', 'ordini@rossi.example.test', 'IT01234567890'],
  [2302, 'Stadtwerke Nordhafen', 'Stadtwerke Nordhafen GmbH', '+49 40 555 0100', 'kundenservice@stadtwerke.example.test', 'DE987654321'],
  [2303, 'Blanchisserie du Lac', 'Blanchisserie du Lac SARL', '+33 4 50 12 34 56', 'contact@blanchisserie.example.test', 'FR55443322110'],
  [2304, 'Høgfjell Vedlikehold AS', 'Høgfjell Vedlikehold AS', '+47 22 33 44 55', null, null],
];

// [id, name, unit, default price, default tax rate]
const STOCK = [
  [3401, 'Arborio rice 5 kg', 'bag', 18.4, 5],
  [3402, 'Olive oil, extra virgin 5 l', 'can', 42.9, 5],
  [3403, 'Espresso beans 1 kg', 'kg', 21.75, 12],
  [3404, 'Toilet paper (case of 48)', 'case', null, null],
  [3405, 'Crème fraîche 1 l', 'tub', 4.6, 5],
];

function lineFigures(quantity, price, percent) {
  const net = c(quantity * price);
  const tax = Math.round((net * percent) / 100);
  return { net_amount: eur(net), tax_amount: eur(tax), line_total: eur(net + tax) };
}

const linesOf = (d, billId) => d.all('acct_bill_lines').filter((l) => l.bill_id === billId)
  .sort((a, b) => a.line_no - b.line_no || a.id - b.id);

function retotal(d, bill) {
  const lines = linesOf(d, bill.id);
  const sub = lines.reduce((s, l) => s + c(l.net_amount), 0);
  const tax = lines.reduce((s, l) => s + c(l.tax_amount), 0);
  const claimable = bill.itc_status === 'ineligible' ? 0 : tax;
  return { ...bill, subtotal: eur(sub), tax_total: eur(tax), itc_total: eur(claimable), total: eur(sub + tax) };
}

// The recorded debit notes against a bill, in cents.
function debitNotesOf(d, billId) {
  return d.all('acct_bills').filter((b) => b.against_bill_id === billId && IN_BOOKS.includes(b.status))
    .reduce((s, b) => s + c(b.total), 0);
}

function owedOf(d, bill) {
  return c(bill.total) - c(bill.paid_total) - debitNotesOf(d, bill.id);
}

// The status a bill in the books has after a payment or a debit note.
function settledStatus(d, bill) {
  if (owedOf(d, bill) <= 0) return 'paid';
  return c(bill.paid_total) > 0 || debitNotesOf(d, bill.id) > 0 ? 'part_paid' : 'recorded';
}

// The entry that puts a bill (or, reversed, a debit note) in the books: each
// line's cost on its account, the claimable tax on input tax, the total owed
// to the supplier. Tax that cannot be claimed back is part of the cost.
function billEntry(d, bill, when) {
  const lines = linesOf(d, bill.id);
  const claim = bill.itc_status !== 'ineligible';
  const sign = bill.doc_kind === 'debit_note' ? -1 : 1;
  const side = (account, cents, extra = {}) => (cents * sign >= 0
    ? { account, debit: eur(Math.abs(cents)), ...extra }
    : { account, credit: eur(Math.abs(cents)), ...extra });
  const out = lines.map((l) => side(l.expense_account, c(l.net_amount) + (claim ? 0 : c(l.tax_amount)), { memo: l.description }));
  if (claim) out.push(side(INPUT_TAX, lines.reduce((s, l) => s + c(l.tax_amount), 0)));
  out.push(side(PAYABLE, -c(bill.total), { party_id: bill.party_id, memo: bill.vendor_ref }));
  const kind = bill.doc_kind === 'debit_note' ? 'Debit note' : 'Bill';
  return postEntry(d, {
    business_date: when, voucher_kind: 'purchase', source_type: 'bill', source_id: bill.id,
    narration: `${kind} ${bill.vendor_ref} — ${bill.party_name}`, lines: out,
  });
}

function paymentEntry(d, bill, amountCents, method, when, reference, narration) {
  return postEntry(d, {
    business_date: when, voucher_kind: 'payment', source_type: 'bill_payment', source_id: bill.id,
    narration: narration || `Paid ${bill.party_name} for ${bill.vendor_ref}${reference ? ` (${reference})` : ''}`,
    lines: [{ account: PAYABLE, debit: eur(amountCents), party_id: bill.party_id }, { account: METHOD_ACCOUNT[method] || METHOD_ACCOUNT.bank, credit: eur(amountCents) }],
  });
}

let loadPaymentId = 0;

function load(d, opts) {
  const scale = opts.scale;
  loadPaymentId = 4800;
  for (const [id, name, company, phone, email, taxRef] of SUPPLIERS) d.add('acct_parties', { id, name, company, phone, email, tax_ref: taxRef, group_name: 'Suppliers' });
  for (const [id, name, uom, price, rate] of STOCK) d.add('acct_inventory', { id, item_name: name, uom, default_price: price, default_gst_rate: rate, is_active: 1 });
  d.add('acct_inventory', { id: 3499, item_name: 'Paper napkins (old supplier)', uom: 'pack', default_price: 2.1, default_gst_rate: 12, is_active: 0 });

  let lineId = 4600;
  const supplierOf = (id) => SUPPLIERS.find((s) => s[0] === id);
  const bill = (id, status, ref, partyId, daysAgo, lines, extra = {}) => {
    const s = supplierOf(partyId);
    lines.forEach(([description, account, qty, price, percent, inventoryId = null, unit = 'each'], i) => {
      d.add('acct_bill_lines', { id: lineId++, bill_id: id, line_no: i + 1, inventory_id: inventoryId, description, expense_account: account, quantity: qty, unit, unit_price: price, discount: 0, tax_percent: percent, created_at: at(-daysAgo, '10:00'), ...lineFigures(qty, price, percent) });
    });
    const row = retotal(d, {
      id, doc_kind: 'bill', status, vendor_ref: ref, vendor_date: day(-daysAgo - 1), received_date: day(-daysAgo), due_date: day(-daysAgo + 30),
      party_id: partyId, party_name: s[1], party_tax_ref: s[5], itc_status: 'eligible', itc_reason: null, void_reason: null, notes: null,
      paid_total: 0, currency: CURRENCY, created_at: at(-daysAgo, '09:40'), updated_at: at(-daysAgo, '10:05'), posted_at: status === 'draft' ? null : at(-daysAgo, '10:05'), against_bill_id: null, ...extra,
    });
    d.add('acct_bills', row);
    if (status !== 'draft') billEntry(d, row, day(-daysAgo));
    return row;
  };
  const pay = (row, amount, method, daysAgo, reference = null) => {
    d.add('acct_bill_payments', { id: loadPaymentId++, bill_id: row.id, party_id: row.party_id, paid_at: at(-daysAgo, '15:20'), business_date: day(-daysAgo), method, reference, amount, currency: CURRENCY, notes: null, created_at: at(-daysAgo, '15:20') });
    row.paid_total = eur(c(row.paid_total) + c(amount));
    paymentEntry(d, row, c(amount), method, day(-daysAgo), reference);
  };

  bill(2401, 'draft', 'AR-2026/0412', 2301, 0, [
    ['Arborio rice 5 kg', '5000', 6, 18.4, 5, 3401, 'bag'],
    ['Parmigiano Reggiano 24 mesi', '5000', 4.5, 23.9, 5],
  ], { notes: 'Consegna del mattino — check the cold chain slip', itc_status: 'ineligible', itc_reason: 'blocked' });
  bill(2402, 'recorded', 'SW-118833', 2302, 3, [['Electricity, last month', '5100', 1, 1284.6, 18], ['Water and drains', '5100', 1, 212.35, 5]]);
  const laundry = bill(2403, 'recorded', 'BL-7731', 2303, 9, [['Bed linen, 410 pieces', '5200', 410, 1.35, 12], ['Tablecloths, 60 pieces', '5200', 60, 2.1, 12]]);
  pay(laundry, 300, 'bank', 6, 'SEPA 55-0917');
  bill(2406, 'recorded', 'BL-7731-DN', 2303, 7, [['Torn sheets returned', '5200', 20, 1.35, 12]], { doc_kind: 'debit_note', against_bill_id: 2403 });
  laundry.status = settledStatus(d, laundry);
  const paid = bill(2404, 'recorded', 'AR-2026/0377', 2301, 12, [['Olive oil, extra virgin 5 l', '5000', 4, 42.9, 5, 3402, 'can'], ['Espresso beans 1 kg', '5000', 10, 21.75, 12, 3403, 'kg']]);
  pay(paid, paid.total, 'bank', 10, 'SEPA 55-0870');
  paid.status = 'paid';
  const voided = bill(2405, 'recorded', 'HV-0093', 2304, 15, [['Boiler service — Kjelleren', '5300', 1, 480, 25]]);
  voided.status = 'void';
  voided.void_reason = 'Keyed twice: the same service is on HV-0094';
  reverse(d, voided, day(-14));
  bill(2407, 'recorded', 'HV-0094', 2304, 14, [['Boiler service — Kjelleren', '5300', 1, 480, 25]]);

  // --demo-scale: a longer history of paid bills.
  for (let i = 0; i < (scale - 1) * 120; i++) {
    const partyId = SUPPLIERS[i % SUPPLIERS.length][0];
    const item = STOCK[i % 3];
    const row = bill(20000 + i, 'recorded', `H-${String(i + 1).padStart(5, '0')}`, partyId, 20 + (i % 300), [[item[1], '5000', 1 + (i % 5), item[3], item[4], item[0], item[2]]]);
    pay(row, row.total, i % 4 === 0 ? 'cash' : 'bank', 19 + (i % 300));
    row.status = 'paid';
  }
}

// Reverses the entry a bill was booked with.
function reverse(d, bill, when) {
  const booked = reverseSource(d, 'bill', bill.id, { business_date: when, narration: `Void ${bill.vendor_ref}: ${bill.void_reason || ''}`.trim() });
  return booked.error ? { error: 'That bill was never in the books.' } : booked;
}

function billOf(d, ref) {
  const bill = d.find('acct_bills', d.idOf(ref));
  return bill ? { bill } : { refusal: rejected('That bill no longer exists.', 'not_found') };
}

function draftOf(d, ref) {
  const { bill, refusal } = billOf(d, ref);
  if (refusal) return { refusal };
  if (bill.status !== 'draft') return { refusal: rejected(`${bill.vendor_ref} is already in the books and cannot be changed.`, 'conflict') };
  return { bill };
}

const dateOf = (text, fallback) => (/^\d{4}-\d{2}-\d{2}/.test(String(text || '')) ? String(text).slice(0, 10) : fallback);

// A payment against a bill in the books: refuses more than is still owed,
// then books it and moves the bill to part paid or paid. Returns a refusal
// or nothing. Used by the bill's own Pay and by payment vouchers.
function payBill(d, bill, p) {
  if (bill.doc_kind === 'debit_note') return rejected(`${bill.vendor_ref} is a debit note: the supplier owes it back, so it takes no payment.`, 'conflict');
  if (!['recorded', 'part_paid'].includes(bill.status)) return rejected(`${bill.vendor_ref} takes no payments while it is ${bill.status.replace('_', ' ')}.`, 'conflict');
  const amount = c(p.amount);
  if (amount <= 0) return rejected('Enter what was paid.');
  const owed = owedOf(d, bill);
  if (amount > owed) return rejected(`${money(eur(amount))} is more than the ${money(eur(owed))} still owed on ${bill.vendor_ref}.`, 'overpayment');
  const method = METHOD_ACCOUNT[p.method] ? p.method : 'bank';
  const when = dateOf(p.paid_at, d.now().slice(0, 10));
  const booked = paymentEntry(d, bill, amount, method, when, p.reference, p.narration);
  if (booked.error) return rejected(booked.error);
  d.put('acct_bill_payments', { id: d.serial(), bill_id: bill.id, party_id: bill.party_id, paid_at: `${when} ${d.now().slice(11) || '00:00:00'}`, business_date: when, method, reference: p.reference ? String(p.reference) : null, amount: eur(amount), currency: CURRENCY, notes: p.notes ? String(p.notes) : null, created_at: d.now() });
  const next = { ...bill, paid_total: eur(c(bill.paid_total) + amount), updated_at: d.now() };
  next.status = settledStatus(d, next);
  d.put('acct_bills', next);
  return undefined;
}

const handlers = {
  'purchase.save'(d, b, ids) {
    const f = b.fields && typeof b.fields === 'object' ? b.fields : {};
    const party = d.find('acct_parties', d.idOf(f.party_id));
    if (!party) return rejected('Say which supplier this is from.');
    const ref = String(f.vendor_ref || '').trim();
    if (!ref) return rejected('Enter the number printed on the supplier\'s bill.');
    if (!vocab.itc_statuses.some((s) => s.key === f.itc_status)) return rejected('Say whether the tax on this bill can be claimed back.');
    const kind = f.doc_kind === 'debit_note' ? 'debit_note' : 'bill';
    const twice = d.all('acct_bills').find((x) => x.party_id === party.id && x.vendor_ref === ref && x.doc_kind === kind && x.status !== 'void');
    if (twice) return rejected(`${party.name}'s ${ref} is already keyed in.`, 'conflict');
    const vendorDate = dateOf(f.vendor_date, d.now().slice(0, 10));
    d.put('acct_bills', {
      id: d.nextId(ids, b.ref), doc_kind: kind, status: 'draft', vendor_ref: ref, vendor_date: vendorDate, received_date: vendorDate,
      due_date: dateOf(f.due_date, null), party_id: party.id, party_name: party.name, party_tax_ref: party.tax_ref,
      itc_status: f.itc_status, itc_reason: f.itc_status === 'ineligible' && f.itc_reason ? String(f.itc_reason) : null, itc_total: 0,
      void_reason: null, notes: f.notes ? String(f.notes) : null, subtotal: 0, tax_total: 0, total: 0, paid_total: 0, currency: CURRENCY,
      created_at: d.now(), updated_at: d.now(), posted_at: null, against_bill_id: f.against_bill_id != null ? d.idOf(f.against_bill_id) : null,
    });
  },
  'purchase.add_line'(d, b, ids) {
    const { bill, refusal } = draftOf(d, b.bill_id);
    if (refusal) return refusal;
    const description = String(b.description || '').trim();
    if (!description) return rejected('Say what was bought.');
    const account = accountOf(d, b.expense_account);
    if (!account || !account.is_active) return rejected(`There is no open account ${b.expense_account || ''}.`.replace(' .', '.'));
    const item = b.inventory_id == null ? null : d.find('acct_inventory', b.inventory_id);
    if (b.inventory_id != null && !item) return rejected('That stock item is no longer kept.');
    const quantity = Number(b.quantity);
    if (!(quantity > 0)) return rejected('The quantity must be more than zero.');
    const price = Number(b.unit_price);
    if (!(price >= 0)) return rejected('The price cannot be below zero.');
    const percent = Number(b.tax_percent) || 0;
    if (percent < 0) return rejected('The tax rate cannot be below zero.');
    d.put('acct_bill_lines', {
      id: d.nextId(ids, b.ref), bill_id: bill.id, line_no: linesOf(d, bill.id).length + 1, inventory_id: item ? item.id : null, description,
      expense_account: account.code, quantity, unit: item ? item.uom : String(b.unit || 'each'), unit_price: price, discount: 0, tax_percent: percent,
      created_at: d.now(), ...lineFigures(quantity, price, percent),
    });
    d.put('acct_bills', { ...retotal(d, bill), updated_at: d.now() });
  },
  'purchase.remove_line'(d, b) {
    const { bill, refusal } = draftOf(d, b.bill_id);
    if (refusal) return refusal;
    const line = d.find('acct_bill_lines', d.idOf(b.line_id));
    if (line && line.bill_id === bill.id) d.remove('acct_bill_lines', line.id);
    d.put('acct_bills', { ...retotal(d, bill), updated_at: d.now() });
  },
  'purchase.record'(d, b) {
    const { bill, refusal } = draftOf(d, b.bill_id);
    if (refusal) return refusal;
    if (linesOf(d, bill.id).length === 0) return rejected('A bill needs at least one line before it goes in the books.');
    const pay = b.pay && typeof b.pay === 'object' ? b.pay : null;
    const totalled = retotal(d, bill);
    // Checked before anything is booked: a refused payment must not leave the bill in the books.
    if (pay && c(pay.amount) > c(totalled.total)) return rejected(`${money(pay.amount)} is more than the ${money(totalled.total)} this bill comes to.`, 'overpayment');
    if (pay && c(pay.amount) > owedOf(d, totalled)) return rejected(`${money(pay.amount)} is more than the ${money(eur(owedOf(d, totalled)))} still owed on ${totalled.vendor_ref}.`, 'overpayment');
    if (pay && c(pay.amount) <= 0) return rejected('Enter what was paid.');
    const when = dateOf(totalled.vendor_date, d.now().slice(0, 10));
    const booked = billEntry(d, totalled, when);
    if (booked.error) return rejected(booked.error);
    const recorded = { ...totalled, status: 'recorded', posted_at: d.now(), updated_at: d.now() };
    recorded.status = settledStatus(d, recorded);
    d.put('acct_bills', recorded);
    if (recorded.against_bill_id != null) {
      const original = d.find('acct_bills', recorded.against_bill_id);
      if (original && IN_BOOKS.includes(original.status)) d.put('acct_bills', { ...original, status: settledStatus(d, original), updated_at: d.now() });
    }
    if (pay && recorded.doc_kind === 'bill') return payBill(d, recorded, pay);
    return undefined;
  },
  'purchase.pay'(d, b) {
    const { bill, refusal } = billOf(d, b.bill_id);
    if (refusal) return refusal;
    return payBill(d, bill, b);
  },
  'purchase.void'(d, b) {
    const { bill, refusal } = billOf(d, b.bill_id);
    if (refusal) return refusal;
    if (!IN_BOOKS.includes(bill.status)) return rejected(`${bill.vendor_ref} is ${bill.status === 'void' ? 'already void' : 'not in the books yet'}.`, 'conflict');
    const reason = String(b.reason || '').trim();
    if (!reason) return rejected('Say why it is void.');
    if (c(bill.paid_total) > 0) return rejected(`${bill.vendor_ref} has payments against it. A paid bill is corrected with a debit note.`, 'conflict');
    const voided = { ...bill, status: 'void', void_reason: reason, updated_at: d.now() };
    const booked = reverse(d, voided, d.now().slice(0, 10));
    if (booked.error) return rejected(booked.error);
    d.put('acct_bills', voided);
    return undefined;
  },
  'purchase.discard'(d, b) {
    const { bill, refusal } = draftOf(d, b.bill_id);
    if (refusal) return refusal;
    for (const l of linesOf(d, bill.id)) d.remove('acct_bill_lines', l.id);
    d.remove('acct_bills', bill.id);
    return undefined;
  },
};

// Voiding reverses entries in the books: the server does it only while connected.
const actions = { 'purchase.save': true, 'purchase.add_line': true, 'purchase.remove_line': true, 'purchase.record': true, 'purchase.pay': true, 'purchase.void': false, 'purchase.discard': true };

function bootstrap() { return { vocab: { purchases: vocab } }; }

module.exports = { COLUMNS, bootstrap, vocab, load, handlers, actions, payBill, METHOD_ACCOUNT };
