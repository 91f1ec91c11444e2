// Money a customer pays, wherever it is taken (a folio, a restaurant bill, an
// invoice, a receipt voucher, the counter): one `acct_payments` row, which is
// what Home's "received today" and its methods read; counted against the open
// till of the user who took it, if they hold one; and booked in the ledger,
// the money account against what the payment settles. The payment's row and
// its entry name each other (source "payment", the payment's id).
'use strict';

const { cents, eur, live, write } = require('./common');
const { postEntry, moneyAccountOf } = require('./ledger');
const tills = require('./tills');

const CURRENCY = 'EUR';
// The accounting screens' key for a way of paying the front desk writes out.
const METHOD_KEY = { 'bank transfer': 'bank' };

// p: {amount (cents), method, reference?, notes?, document_id?, party_id?,
// restaurant_bill_id?, business_date?, received_at?, till_id? (loading only),
// voucher_kind?, narration, against: [{account, amount (cents), party_id?, memo?}]}
// where the `against` amounts add up to the payment. Returns {payment} or
// {error} with nothing written.
function takePayment(d, p) {
  const method = METHOD_KEY[p.method] || String(p.method || 'cash');
  const now = live(d) ? d.now() : null;
  const date = p.business_date || (p.received_at || now).slice(0, 10);
  const received = p.received_at || (date === now.slice(0, 10) ? now : `${date} ${now.slice(11)}`);
  const till = live(d) ? tills.openTillOf(d, d.user) : null;
  const payment = {
    id: d.serial(), document_id: p.document_id ?? null, party_id: p.party_id ?? null, restaurant_bill_id: p.restaurant_bill_id ?? null,
    till_id: live(d) ? (till ? till.id : null) : p.till_id ?? null, taken_by: live(d) ? d.user : p.taken_by ?? null,
    received_at: received, business_date: date, method, reference: p.reference ? String(p.reference) : null,
    amount: eur(p.amount), currency: CURRENCY, notes: p.notes ? String(p.notes) : null, created_at: received,
  };
  const lines = [{ account: moneyAccountOf(method), debit: eur(p.amount) }];
  for (const a of p.against) lines.push({ account: a.account, credit: eur(a.amount), party_id: a.party_id ?? null, memo: a.memo || null });
  const booked = postEntry(d, { business_date: date, voucher_kind: p.voucher_kind || 'receipt', source_type: 'payment', source_id: payment.id, narration: p.narration, lines });
  if (booked.error) return { error: booked.error };
  write(d, 'acct_payments', payment);
  if (till) tills.countPayments(d, till);
  return { payment };
}

// What `against` a sale's revenue and tax a payment of `amount` cents is
// booked to, when the sale comes to `total` cents of which `tax` is tax.
function saleShare(amount, total, tax, revenueAccount) {
  const taxShare = total ? Math.round((amount * tax) / total) : 0;
  return [{ account: revenueAccount, amount: amount - taxShare }, { account: '2100', amount: taxShare }];
}

const paidOn = (d, key, id) => d.all('acct_payments').filter((p) => p[key] === id).reduce((s, p) => s + cents(p.amount), 0);

module.exports = { takePayment, saleShare, paidOn, METHOD_KEY };
