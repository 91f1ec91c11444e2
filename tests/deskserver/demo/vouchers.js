// The demo's money vouchers and journals as the server books them: a receipt
// or a payment against a party (for income or an expense, against one of the
// party's invoices or bills, or on account), a contra between two of the
// business's own money accounts, and a free journal that must balance. A
// receipt against an invoice or a folio is that document's payment (its
// payment row, its till, its entry); a payment against a bill pays the bill.
// Nothing here keeps rows of its own: every other voucher is a journal entry
// of the ledger, filed under the source "voucher".
'use strict';

const { rejected, cents: c, eur, money } = require('./common');
const { postEntry, accountOf, vocab: ledgerVocab } = require('./ledger');
const { payBill } = require('./purchases');
const { takePayment } = require('./payments');
const { creditedOf, paidStatus } = require('./accounting');
const { payFolio } = require('./frontdesk');

const CHANNEL_ACCOUNT = { cash: '1000', bank: '1010', card: '1020' };
const RECEIVABLE = '1100';
const PAYABLE = '2000';
const DEPOSITS = '2200';
const CAPITAL = '3000';

const dateOf = (text, fallback) => (/^\d{4}-\d{2}-\d{2}/.test(String(text || '')) ? String(text).slice(0, 10) : fallback);

// The account a trade voucher names, when it is an open account of the type.
function accountOfType(d, code, type) {
  const a = accountOf(d, code);
  return a && a.is_active && a.type === type && String(code) !== '' ? a : null;
}

// A receipt against an invoice or a folio: refuses more than is still open,
// then takes the payment on the document (a folio of a guest in house is
// paid off the guest ledger, through its stay). Returns a refusal or nothing.
function receiveOnDocument(d, b, party, amount, base, method) {
  const doc = d.find('acct_documents', d.idOf(b.document_id));
  if (!doc) return rejected('Choose the invoice this money is for.');
  if (doc.party_id !== party.id) return rejected(`${doc.number || 'That document'} is not ${party.name}'s.`, 'conflict');
  if (doc.doc_type === 'credit_note') return rejected(`${doc.number} is a credit note: it takes no payments.`, 'conflict');
  const open = doc.doc_type === 'folio' ? ['draft', 'issued', 'part_paid'] : ['issued', 'part_paid'];
  if (!open.includes(doc.status)) return rejected(`${doc.number || 'This document'} takes no payments while it is ${doc.status.replace('_', ' ')}.`, 'conflict');
  const owed = c(doc.total) - c(doc.paid_total) - creditedOf(d, doc.id);
  if (amount > owed) return rejected(`${money(eur(amount))} is more than the ${money(eur(owed))} still owed on ${doc.number || 'this folio'}.`, 'overpayment');
  const payment = { amount, method, reference: b.reference, notes: b.narration, business_date: base.business_date, narration: base.narration };
  const folio = doc.doc_type === 'folio' ? d.find('hotel_folios', doc.id) : null;
  if (folio) {
    const stay = d.find('hotel_stays', folio.stay_id);
    const paid = payFolio(d, folio, stay, payment);
    return paid.error ? rejected(paid.error) : undefined;
  }
  const paid = takePayment(d, { ...payment, document_id: doc.id, party_id: party.id, against: [{ account: RECEIVABLE, amount, party_id: party.id, memo: doc.number }] });
  if (paid.error) return rejected(paid.error);
  const paidTotal = c(doc.paid_total) + amount;
  d.put('acct_documents', { ...doc, paid_total: eur(paidTotal), status: paidStatus(owed - amount, paidTotal), updated_at: d.now() });
  return undefined;
}

function post(d, entry) {
  const booked = postEntry(d, entry);
  return booked.error ? rejected(booked.error) : undefined;
}

function recordPartyVoucher(d, b, base, amount) {
  const kind = b.kind;
  const party = d.find('acct_parties', d.idOf(b.party_id));
  if (!party) return rejected(kind === 'payment' ? 'Say who was paid.' : 'Say who the money came from.');
  const notYet = b.channel === ledgerVocab.not_yet;
  const moneyAccount = CHANNEL_ACCOUNT[b.channel];
  if (!notYet && !moneyAccount) return rejected(`The books do not know how the money moved (${b.channel || 'nothing chosen'}).`);
  // Nothing has moved: what is owed is filed as a journal voucher.
  const purpose = notYet ? 'trade' : String(b.purpose || '');
  const entry = { ...base, voucher_kind: notYet ? 'journal' : kind };
  const value = eur(amount);
  const side = (account, debit, extra = {}) => (debit ? { account, debit: value, ...extra } : { account, credit: value, ...extra });
  const partyLine = (account, debit) => side(account, debit, { party_id: party.id });

  if (kind === 'receipt') {
    const into = notYet ? partyLine(RECEIVABLE, true) : side(moneyAccount, true);
    if (purpose === 'trade') {
      const income = accountOfType(d, b.account, 'revenue');
      if (!income) return rejected('Choose the income account this money belongs to.');
      return post(d, { ...entry, lines: [into, side(income.code, false, { memo: party.name })] });
    }
    if (purpose === 'document') {
      // Money received against a document is that document's payment, booked with it.
      return receiveOnDocument(d, b, party, amount, base, b.channel);
    }
    if (purpose === 'deposit') return post(d, { ...entry, lines: [into, partyLine(DEPOSITS, false)] });
    return rejected(`The books do not know what a receipt for ${purpose || 'nothing'} is.`);
  }

  const outOf = notYet ? partyLine(PAYABLE, false) : side(moneyAccount, false);
  if (purpose === 'trade') {
    const expense = accountOfType(d, b.account, 'expense');
    if (!expense) return rejected('Choose the expense account this money belongs to.');
    return post(d, { ...entry, lines: [side(expense.code, true, { memo: party.name }), outOf] });
  }
  if (purpose === 'document') {
    const billId = d.idOf(b.bill_id);
    if (billId) {
      const bill = d.find('acct_bills', billId);
      if (!bill || bill.doc_kind !== 'bill') return rejected('That bill no longer exists.', 'not_found');
      if (bill.party_id !== party.id) return rejected(`${bill.vendor_ref} is not ${party.name}'s.`, 'conflict');
      return payBill(d, bill, { amount: value, method: b.channel, reference: b.reference, paid_at: base.business_date, narration: base.narration });
    }
    // On account: what the supplier is owed goes down, with no bill named.
    return post(d, { ...entry, lines: [partyLine(PAYABLE, true), outOf] });
  }
  if (purpose === 'drawings') return post(d, { ...entry, lines: [side(CAPITAL, true, { party_id: party.id }), outOf] });
  return rejected(`The books do not know what a payment for ${purpose || 'nothing'} is.`);
}

const handlers = {
  'voucher.record'(d, b) {
    const narration = String(b.narration || '').trim();
    if (!narration) return rejected('Say what this voucher is for. It is the only record of why.');
    const amount = c(b.amount);
    if (amount <= 0) return rejected('A voucher needs an amount.');
    const base = { business_date: dateOf(b.business_date, d.now().slice(0, 10)), source_type: 'voucher', narration: b.reference ? `${narration} (${b.reference})` : narration };
    if (b.kind === 'contra') {
      const money = ledgerVocab.money_accounts;
      if (!money.includes(String(b.from_account)) || !money.includes(String(b.to_account))) return rejected('A contra moves money between the business\'s own cash and bank accounts: choose both.');
      if (String(b.from_account) === String(b.to_account)) return rejected('A contra needs two different accounts.');
      return post(d, { ...base, voucher_kind: 'contra', lines: [{ account: String(b.to_account), debit: eur(amount) }, { account: String(b.from_account), credit: eur(amount) }] });
    }
    if (b.kind === 'receipt' || b.kind === 'payment') return recordPartyVoucher(d, b, base, amount);
    return rejected(`The books do not know the voucher kind ${b.kind || '(none)'}.`);
  },
  'journal.post'(d, b) {
    const narration = String(b.narration || '').trim();
    if (!narration) return rejected('Say what this voucher is for. It is the only record of why.');
    const lines = (Array.isArray(b.lines) ? b.lines : []).filter((l) => l && typeof l === 'object' && (c(l.debit) > 0 || c(l.credit) > 0));
    if (lines.length < 2) return rejected('A voucher needs both sides: what was debited and what was credited.');
    if (lines.some((l) => c(l.debit) < 0 || c(l.credit) < 0)) return rejected('Amounts in a journal cannot be below zero.');
    return post(d, {
      business_date: dateOf(b.business_date, d.now().slice(0, 10)), voucher_kind: 'journal', source_type: 'voucher', narration,
      lines: lines.map((l) => ({ account: String(l.account ?? ''), debit: l.debit, credit: l.credit, party_id: l.party_id == null ? null : d.idOf(l.party_id), memo: l.memo || null })),
    });
  },
};

const actions = { 'voucher.record': true, 'journal.post': true };

function load() {}

module.exports = { COLUMNS: {}, load, handlers, actions };
