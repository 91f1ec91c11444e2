// The demo's books: customers, invoices in every status (a draft, issued,
// part paid, paid, void and credited), a folio billed at an earlier
// check-out (the front desk keeps the folios of the guests in house), their
// lines, payments and a credit note, the items and tax rates, and the
// invoice actions as the server applies them: it numbers an invoice when it
// is issued, works out each line's tax and the totals, refuses a payment
// larger than what is still owed, and books it all: an issued invoice puts
// its total on the customer's account against revenue and output tax, a
// credit note takes it off again, a payment moves it into a money account,
// and a void reverses the invoice's entry.
'use strict';

const { at, day, rejected, unchanged, cents: c, eur, money } = require('./common');
const { postEntry, reverseSource } = require('./ledger');
const { takePayment } = require('./payments');

const COLUMNS = {
  acct_parties: ['id', 'name', 'company', 'phone', 'email', 'tax_ref', 'group_name'],
  acct_documents: ['id', 'doc_type', 'status', 'number', 'party_id', 'party_name', 'party_tax_ref', 'issue_date', 'due_date', 'created_at', 'updated_at', 'subtotal', 'tax_total', 'round_off', 'total', 'paid_total', 'currency', 'notes', 'void_reason'],
  acct_document_lines: ['id', 'document_id', 'line_no', 'item_id', 'description', 'quantity', 'unit', 'unit_price', 'discount', 'net_amount', 'tax_percent', 'tax_amount', 'line_total', 'created_at'],
  // `restaurant_bill_id`: the restaurant bill a payment settles; `till_id`:
  // the till it was counted against; `taken_by`: the user who took it.
  acct_payments: ['id', 'document_id', 'party_id', 'restaurant_bill_id', 'till_id', 'taken_by', 'received_at', 'business_date', 'method', 'reference', 'amount', 'currency', 'notes', 'created_at'],
  acct_credit_notes: ['id', 'original_doc_id', 'credit_doc_id'],
  acct_items: ['id', 'name', 'unit', 'unit_price', 'tax_percent', 'is_active'],
  acct_tax_rates: ['id', 'name', 'percent', 'is_active'],
};

const vocab = {
  doc_types: [{ key: 'invoice', label: 'Invoice' }, { key: 'folio', label: 'Folio' }, { key: 'credit_note', label: 'Credit note' }],
  statuses: [{ key: 'draft', label: 'Draft' }, { key: 'issued', label: 'Issued' }, { key: 'part_paid', label: 'Part paid' }, { key: 'paid', label: 'Paid' }, { key: 'void', label: 'Void' }, { key: 'credited', label: 'Credited' }],
  methods: [{ key: 'cash', label: 'Cash' }, { key: 'card', label: 'Card' }, { key: 'bank', label: 'Bank transfer' }, { key: 'upi', label: 'UPI' }],
};

const CURRENCY = 'EUR';

const ITEMS = [
  [3001, 'Room night — Deluxe', 'night', 145, 12],
  [3002, 'Breakfast buffet', 'cover', 18.5, 5],
  [3003, 'Airport transfer', 'trip', 42, 18],
  [3004, 'Conference room — half day', 'session', 260, 18],
  [3005, 'Spa massage (60 min)', 'session', 75.9, 18],
  [3006, 'Laundry', 'piece', 3.25, 12],
];

// Where an item's sale is booked: rooms, food and drink, everything else.
const REVENUE = { 3001: '4000', 3002: '4100' };
const revenueOf = (line) => REVENUE[line.item_id] || '4200';
const RECEIVABLE = '1100';
const OUTPUT_TAX = '2100';

// The entry that puts an issued document in the books: its total on the
// customer's account, each line's net on its revenue account and the tax on
// output tax; a credit note the other way round.
function postIssue(d, docRow, when) {
  const lines = d.all('acct_document_lines').filter((l) => l.document_id === docRow.id);
  const sign = docRow.doc_type === 'credit_note' ? -1 : 1;
  const side = (account, cents, extra = {}) => (cents * sign >= 0 ? { account, debit: eur(Math.abs(cents)), ...extra } : { account, credit: eur(Math.abs(cents)), ...extra });
  const out = [side(RECEIVABLE, c(docRow.total), { party_id: docRow.party_id, memo: docRow.number })];
  const byAccount = new Map();
  for (const l of lines) byAccount.set(revenueOf(l), (byAccount.get(revenueOf(l)) || 0) + c(l.line_total));
  for (const [account, net] of byAccount) out.push(side(account, -net));
  out.push(side(OUTPUT_TAX, -lines.reduce((s, l) => s + c(l.tax_amount), 0)));
  const kind = docRow.doc_type === 'credit_note' ? 'Credit note' : docRow.doc_type === 'folio' ? 'Folio' : 'Invoice';
  return postEntry(d, { business_date: when, voucher_kind: 'sale', source_type: docRow.doc_type, source_id: docRow.id, narration: `${kind} ${docRow.number} — ${docRow.party_name || 'no customer'}`, lines: out });
}

// A payment received against an issued invoice or bill of a stay, off the customer's account.
function payDocument(d, docRow, amount, p) {
  return takePayment(d, {
    ...p, amount, document_id: docRow.id, party_id: docRow.party_id,
    narration: p.narration || `Payment received for ${docRow.number}${docRow.party_name ? ` — ${docRow.party_name}` : ''}`,
    against: [{ account: RECEIVABLE, amount, party_id: docRow.party_id, memo: docRow.number }],
  });
}

function lineFigures(quantity, price, discount, percent) {
  const net = c(quantity * price) - c(discount);
  const tax = Math.round((net * percent) / 100);
  return { net_amount: eur(net), tax_amount: eur(tax), line_total: eur(net) };
}

function load(d, opts) {
  const scale = opts.scale;
  const parties = [
    [2001, 'Amelia Hart', null, '+44 7700 900101', 'amelia.hart@example.test', null, 'Guests'],
    [2002, 'Nordlicht Reisen GmbH', 'Nordlicht Reisen GmbH', '+49 30 1234 5678', 'buchung@nordlicht.example.test', 'DE123456789', 'Agents'],
    [2003, 'Chloé Martin', 'Atelier Lumière', '+33 6 12 34 56 78', 'chloe@lumiere.example.test', 'FR40123456824', 'Corporate'],
    [2004, 'Jonas Weber', null, '+49 151 2345 6789', null, null, 'Guests'],
    [2005, 'Sakura Tours 株式会社', 'Sakura Tours 株式会社', '+81 3 1234 5678', 'desk@sakura.example.test', 'JP7000012050002', 'Agents'],
  ];
  for (const [id, name, company, phone, email, taxRef, group] of parties) d.add('acct_parties', { id, name, company, phone, email, tax_ref: taxRef, group_name: group });
  for (const [id, name, unit, price, percent] of ITEMS) d.add('acct_items', { id, name, unit, unit_price: price, tax_percent: percent, is_active: 1 });
  d.add('acct_items', { id: 3099, name: 'Minibar (old list)', unit: 'item', unit_price: 4, tax_percent: 12, is_active: 0 });
  [[3101, 'GST 5%', 5], [3102, 'GST 12%', 12], [3103, 'GST 18%', 18], [3104, 'Exempt', 0]].forEach(([id, name, percent]) => d.add('acct_tax_rates', { id, name, percent, is_active: 1 }));

  let lineId = 4000;
  const partyOf = (id) => parties.find((p) => p[0] === id);
  const doc = (id, docType, status, number, partyId, daysAgo, lines, extra = {}) => {
    const p = partyOf(partyId);
    let sub = 0;
    let tax = 0;
    lines.forEach(([itemId, qty, discount = 0], i) => {
      const item = ITEMS.find((it) => it[0] === itemId);
      const f = lineFigures(qty, item[3], discount, item[4]);
      sub += c(f.line_total);
      tax += c(f.tax_amount);
      d.add('acct_document_lines', { id: lineId++, document_id: id, line_no: i + 1, item_id: itemId, description: item[1], quantity: qty, unit: item[2], unit_price: item[3], discount, tax_percent: item[4], created_at: at(-daysAgo, '10:00'), ...f });
    });
    const issued = status !== 'draft';
    d.add('acct_documents', {
      id, doc_type: docType, status, number, party_id: partyId, party_name: p ? p[1] : null, party_tax_ref: p ? p[5] : null,
      issue_date: issued ? day(-daysAgo) : null, due_date: issued ? day(-daysAgo + 14) : null,
      created_at: at(-daysAgo, '09:30'), updated_at: at(-daysAgo, '11:00'),
      subtotal: eur(sub), tax_total: eur(tax), round_off: 0, total: eur(sub + tax), paid_total: 0, currency: CURRENCY, ...extra,
    });
    return eur(sub + tax);
  };
  const issue = (id, daysAgo) => postIssue(d, d.find('acct_documents', id), day(-daysAgo));
  const pay = (docId, amount, method, daysAgo, reference = null) => {
    const docRow = d.find('acct_documents', docId);
    payDocument(d, docRow, c(amount), { method, reference, received_at: at(-daysAgo, '12:15') });
    docRow.paid_total = eur(c(docRow.paid_total) + c(amount));
  };

  doc(2101, 'invoice', 'draft', null, 2002, 0, [[3004, 1], [3002, 12]], { notes: 'Séminaire de printemps — 12 participants' });
  doc(2102, 'invoice', 'issued', 'INV-1041', 2003, 2, [[3001, 3], [3003, 2]]);
  issue(2102, 2);
  doc(2103, 'invoice', 'part_paid', 'INV-1040', 2005, 5, [[3001, 2], [3005, 1]]);
  issue(2103, 5);
  pay(2103, 200, 'bank', 4, 'SWIFT 88213');
  const paid = doc(2104, 'invoice', 'paid', 'INV-1039', 2001, 8, [[3002, 4], [3006, 6]]);
  issue(2104, 8);
  pay(2104, paid, 'card', 8, 'Visa •4242');
  doc(2105, 'invoice', 'void', 'INV-1038', 2004, 10, [[3003, 1]], { void_reason: 'Booked twice by the agent' });
  issue(2105, 10);
  reverseSource(d, 'invoice', 2105, { business_date: day(-9), narration: 'Void INV-1038: Booked twice by the agent' });
  doc(2106, 'invoice', 'credited', 'INV-1037', 2002, 12, [[3001, 1]]);
  issue(2106, 12);
  doc(2107, 'credit_note', 'issued', 'CN-0012', 2002, 11, [[3001, 1]]);
  issue(2107, 11);
  d.add('acct_credit_notes', { id: 2201, original_doc_id: 2106, credit_doc_id: 2107 });
  // The bill of a stay that checked out yesterday, still owed.
  doc(2109, 'folio', 'issued', 'FOL-0207', 2004, 1, [[3001, 2]]);
  issue(2109, 1);

  // --demo-scale: a longer history of paid invoices.
  for (let i = 0; i < (scale - 1) * 150; i++) {
    const partyId = 2001 + (i % parties.length);
    const daysAgo = 14 + (i % 300);
    const total = doc(10000 + i, 'invoice', 'paid', `INV-${String(i + 1).padStart(4, '0')}H`, partyId, daysAgo, [[ITEMS[i % ITEMS.length][0], 1 + (i % 3)]]);
    issue(10000 + i, daysAgo);
    pay(10000 + i, total, ['card', 'bank', 'cash'][i % 3], daysAgo - 2);
  }
}

function creditedOf(d, docId) {
  return d.all('acct_credit_notes').filter((n) => n.original_doc_id === docId)
    .map((n) => d.find('acct_documents', n.credit_doc_id)).filter((x) => x && x.status !== 'draft')
    .reduce((s, x) => s + c(x.total), 0);
}

function retotal(d, docRow) {
  const lines = d.all('acct_document_lines').filter((l) => l.document_id === docRow.id);
  const sub = lines.reduce((s, l) => s + c(l.line_total), 0);
  const tax = lines.reduce((s, l) => s + c(l.tax_amount), 0);
  return { ...docRow, subtotal: eur(sub), tax_total: eur(tax), total: eur(sub + tax), updated_at: d.now() };
}

// A draft invoice the accounting screens may change; a folio's lines come
// from the front desk, and it is billed at check-out.
function draftOf(d, ref) {
  const docRow = d.find('acct_documents', d.idOf(ref));
  if (!docRow) return { refusal: rejected('That document no longer exists.', 'not_found') };
  if (docRow.status !== 'draft') return { refusal: rejected(`${docRow.number || 'This document'} is already issued and cannot be changed.`, 'conflict') };
  if (docRow.doc_type === 'folio') return { refusal: rejected(`Folio ${docRow.number} belongs to a guest in house: charge it at the front desk, and it is billed at check-out.`, 'conflict') };
  return { docRow };
}

// The status of an issued document after a payment, by what it still owes.
const paidStatus = (owedCents, paidCents) => (owedCents <= 0 ? 'paid' : paidCents > 0 ? 'part_paid' : 'issued');

const handlers = {
  'invoice.create'(d, b, ids) {
    const party = d.find('acct_parties', d.idOf(b.party_id));
    if (!party) return rejected('Choose a customer from the address book.');
    d.put('acct_documents', { id: d.nextId(ids, b.ref), doc_type: 'invoice', status: 'draft', number: null, party_id: party.id, party_name: party.name, party_tax_ref: party.tax_ref, due_date: b.due_date || null, notes: b.notes || null, created_at: d.now(), updated_at: d.now(), subtotal: 0, tax_total: 0, round_off: 0, total: 0, paid_total: 0, currency: CURRENCY });
  },
  'invoice.add_line'(d, b, ids) {
    const { docRow, refusal } = draftOf(d, b.document_id);
    if (refusal) return refusal;
    const quantity = Number(b.quantity);
    if (!(quantity > 0)) return rejected('The quantity must be more than zero.');
    const item = b.item_id == null ? null : d.find('acct_items', b.item_id);
    if (b.item_id != null && !item) return rejected('That item is no longer sold.');
    const price = b.unit_price != null ? Number(b.unit_price) : item ? item.unit_price : 0;
    if (!(price >= 0)) return rejected('The price cannot be below zero.');
    const percent = b.tax_percent != null ? Number(b.tax_percent) : item ? item.tax_percent : 0;
    const description = String(b.description || '').trim() || (item ? item.name : '');
    if (!description) return rejected('Say what is being charged.');
    const lines = d.all('acct_document_lines').filter((l) => l.document_id === docRow.id);
    d.put('acct_document_lines', { id: d.nextId(ids, b.ref), document_id: docRow.id, line_no: lines.length + 1, item_id: item ? item.id : null, description, quantity, unit: item ? item.unit : null, unit_price: price, discount: 0, tax_percent: percent, created_at: d.now(), ...lineFigures(quantity, price, 0, percent) });
    d.put('acct_documents', retotal(d, docRow));
  },
  'invoice.remove_line'(d, b) {
    const { docRow, refusal } = draftOf(d, b.document_id);
    if (refusal) return refusal;
    const line = d.find('acct_document_lines', d.idOf(b.line_id));
    if (!line || line.document_id !== docRow.id) return unchanged('That line is no longer on the invoice.');
    d.remove('acct_document_lines', line.id);
    d.put('acct_documents', retotal(d, docRow));
  },
  'invoice.issue'(d, b) {
    const { docRow, refusal } = draftOf(d, b.document_id);
    if (refusal) return refusal;
    if (!d.all('acct_document_lines').some((l) => l.document_id === docRow.id)) return rejected('An invoice needs at least one line before it is issued.');
    const totalled = retotal(d, docRow);
    const number = `INV-${d.count('invoice', 1041)}`;
    const issued = { ...totalled, status: 'issued', number, issue_date: /^\d{4}-\d{2}-\d{2}$/.test(b.issue_date || '') ? b.issue_date : d.now().slice(0, 10) };
    d.put('acct_documents', issued);
    const booked = postIssue(d, issued, issued.issue_date);
    if (booked.error) return rejected(booked.error);
    if (b.paid_method && c(issued.total) > 0) {
      const paid = payDocument(d, issued, c(issued.total), { method: b.paid_method, reference: b.reference });
      if (paid.error) return rejected(paid.error);
      d.put('acct_documents', { ...issued, status: 'paid', paid_total: issued.total });
    }
  },
  'invoice.pay'(d, b) {
    const docRow = d.find('acct_documents', d.idOf(b.document_id));
    if (!docRow) return rejected('That document no longer exists.', 'not_found');
    if (docRow.doc_type === 'credit_note') return rejected(`${docRow.number} is a credit note: it takes no payments.`, 'conflict');
    if (docRow.doc_type === 'folio' && docRow.status === 'draft') return rejected(`${docRow.number} is the folio of a guest in house: take the payment at the front desk.`, 'conflict');
    if (!['issued', 'part_paid'].includes(docRow.status)) return rejected(`${docRow.number || 'This document'} takes no payments while it is ${docRow.status.replace('_', ' ')}.`, 'conflict');
    const amount = c(b.amount);
    if (amount <= 0) return rejected('Enter the amount received.');
    const owed = c(docRow.total) - c(docRow.paid_total) - creditedOf(d, docRow.id);
    if (amount > owed) return rejected(`${money(eur(amount))} is more than the ${money(eur(owed))} still owed on ${docRow.number}.`, 'overpayment');
    const paid = payDocument(d, docRow, amount, { method: b.method || 'cash', reference: b.reference, notes: b.notes });
    if (paid.error) return rejected(paid.error);
    // A stay's bill is its folio: the front desk's totals follow.
    if (docRow.doc_type === 'folio' && d.find('hotel_folios', docRow.id)) {
      require('./frontdesk').retotalFolio(d, docRow.id);
      return undefined;
    }
    const paidTotal = c(docRow.paid_total) + amount;
    d.put('acct_documents', { ...docRow, paid_total: eur(paidTotal), status: paidStatus(owed - amount, paidTotal), updated_at: d.now() });
  },
  'invoice.void'(d, b) {
    const docRow = d.find('acct_documents', d.idOf(b.document_id));
    if (!docRow) return rejected('That document no longer exists.', 'not_found');
    if (docRow.doc_type !== 'invoice') return rejected(`${docRow.number || 'This document'} is not an invoice; only invoices are voided here.`, 'conflict');
    if (['void', 'credited'].includes(docRow.status)) return rejected(`${docRow.number || 'This document'} is already ${docRow.status}.`, 'conflict');
    if (!String(b.reason || '').trim()) return rejected('Say why it is void.');
    // Money received stays received: a paid invoice is corrected with a credit note.
    if (c(docRow.paid_total) > 0) return rejected(`${docRow.number} has payments against it. Correct it with a credit note on the web.`, 'conflict');
    const voided = { ...docRow, status: 'void', void_reason: String(b.reason).trim(), updated_at: d.now() };
    d.put('acct_documents', voided);
    if (docRow.status !== 'draft') {
      const booked = reverseSource(d, 'invoice', docRow.id, { business_date: d.now().slice(0, 10), narration: `Void ${docRow.number}: ${voided.void_reason}` });
      if (booked.error) return rejected(booked.error);
    }
  },
};

// Voiding reverses entries in the books: the server does it only while connected.
const actions = { 'invoice.create': true, 'invoice.add_line': true, 'invoice.remove_line': true, 'invoice.issue': true, 'invoice.pay': true, 'invoice.void': false };

function bootstrap() { return { vocab: { accounting: vocab } }; }

module.exports = { COLUMNS, bootstrap, vocab, load, handlers, actions, creditedOf, paidStatus, postIssue };
