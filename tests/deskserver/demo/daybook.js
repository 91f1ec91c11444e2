// The demo's journal history: six weeks of the entries a hotel's books fill
// up with — room and restaurant sales, customers paying, supplier bills and
// their payments, wages and the odd reversal — posted through the ledger, so
// every balance agrees with the lines. --demo-scale multiplies the entries
// per day; at 10 one week holds well over 1,200 of them. Customers pay and
// cards settle a little slower than sales come in, and the laundry is paid
// from the bank, so the money accounts keep to their usual side at every
// scale. Every sale on account is paid by the end of the history, and every
// supplier's delivery too: what customers and suppliers owe today is what
// the open invoices and bills of the accounting screens say.
'use strict';

const { day } = require('./common');
const { postEntry } = require('./ledger');

const COLUMNS = {};
const WEEKS = 6;
const PARTIES = [2001, 2002, 2003, 2004, 2005];

// Amounts that look like a day's business, the same on every start.
const amount = (i, base, spread) => Math.round((base + ((i * 7919) % (spread * 100)) / 100) * 100) / 100;
const taxOf = (net, percent) => Math.round(net * percent) / 100;

// History's own record numbers, clear of every document the demo holds.
const HISTORY = 900000;

// Each kind makes one entry from its number and date; a sale on account and
// a delivery are queued and paid by a later receipt or payment.
const KINDS = [
  (i, date, open) => {
    const net = amount(i, 90, 300);
    const tax = taxOf(net, 12);
    const party = PARTIES[i % PARTIES.length];
    open.sales.push({ party, total: Math.round((net + tax) * 100) / 100, ref: HISTORY + i });
    return { business_date: date, voucher_kind: 'sale', source_type: 'folio', source_id: HISTORY + i, narration: `Room charges, folio ${HISTORY + i}`,
      lines: [{ account: '1100', party_id: party, debit: net + tax }, { account: '4000', credit: net }, { account: '2100', credit: tax, memo: 'GST 12%' }] };
  },
  (i, date) => {
    const net = amount(i, 12, 140);
    const tax = taxOf(net, 5);
    return { business_date: date, voucher_kind: 'sale', source_type: 'restaurant_bill', source_id: HISTORY + i, narration: `Restaurant bill ${HISTORY + i}`,
      lines: [{ account: i % 3 ? '1020' : '1000', debit: net + tax }, { account: '4100', credit: net }, { account: '2100', credit: tax, memo: 'GST 5%' }] };
  },
  (i, date, open) => receipt(open.sales.shift(), date),
  (i, date, open) => {
    const net = amount(i, 40, 250);
    const tax = taxOf(net, 5);
    open.deliveries.push({ total: Math.round((net + tax) * 100) / 100, ref: HISTORY + i });
    return { business_date: date, voucher_kind: 'purchase', source_type: 'purchase', source_id: HISTORY + i, narration: `Kitchen supplies, bill ${HISTORY + i}`,
      lines: [{ account: '5000', debit: net }, { account: '1300', debit: tax }, { account: '2000', credit: net + tax, memo: 'Market delivery' }] };
  },
  (i, date, open) => supplierPaid(open.deliveries.shift(), date),
  (i, date) => ({ business_date: date, voucher_kind: 'journal', narration: 'Card takings settled to the bank',
    lines: [{ account: '1010', debit: amount(i, 15, 60) }, { account: '1020', credit: amount(i, 15, 60) }] }),
  (i, date) => ({ business_date: date, voucher_kind: 'payment', narration: 'Laundry service',
    lines: [{ account: '5200', debit: amount(i, 20, 60) }, { account: '1010', credit: amount(i, 20, 60) }] }),
];

function receipt(sale, date) {
  if (!sale) return null;
  return { business_date: date, voucher_kind: 'receipt', source_type: 'folio', source_id: sale.ref, narration: `Payment received, bank transfer, folio ${sale.ref}`,
    lines: [{ account: '1010', debit: sale.total }, { account: '1100', party_id: sale.party, credit: sale.total }] };
}

function supplierPaid(delivery, date) {
  if (!delivery) return null;
  return { business_date: date, voucher_kind: 'payment', source_type: 'purchase', source_id: delivery.ref, narration: `Supplier paid, bill ${delivery.ref}`,
    lines: [{ account: '2000', debit: delivery.total }, { account: '1010', credit: delivery.total }] };
}

function load(d, opts) {
  const scale = opts.scale;
  // The wage bill has an account of its own.
  d.add('acct_accounts', { id: 9021, code: '5600', name: 'Wages and salaries', type: 'expense', is_active: 1, is_control: 0 });
  d.add('acct_balances', { id: '5600', name: 'Wages and salaries', type: 'expense', debit: 0, credit: 0, contra: 0 });
  const perDay = 4 + (scale - 1) * 20;
  const open = { sales: [], deliveries: [] };
  let i = 0;
  for (let back = WEEKS * 7 - 1; back >= 0; back--) {
    const date = day(-back);
    for (let k = 0; k < perDay; k++, i++) {
      const entry = KINDS[i % KINDS.length](i, date, open);
      if (entry) postEntry(d, entry);
    }
    if (back % 7 === 0) {
      postEntry(d, { business_date: date, voucher_kind: 'payment', source_type: 'payroll', source_id: 60000 + back, narration: 'Weekly wages',
        lines: [{ account: '5600', debit: 2400 + scale * 100 }, { account: '1010', credit: 2400 + scale * 100 }] });
    }
  }
  // What is still open at the end of the history is settled today.
  while (open.sales.length) postEntry(d, receipt(open.sales.shift(), day(0)));
  while (open.deliveries.length) postEntry(d, supplierPaid(open.deliveries.shift(), day(0)));
  // A bill booked twice and reversed; a receipt from a party the books no longer hold.
  const twice = postEntry(d, { business_date: day(-4), voucher_kind: 'purchase', source_type: 'purchase', source_id: 59999, narration: 'Linen hire, bill L-77',
    lines: [{ account: '5200', debit: 310 }, { account: '2000', credit: 310 }] }).entry;
  postEntry(d, { business_date: day(-3), voucher_kind: 'journal', reverses_id: twice.id, narration: 'Linen hire booked twice',
    lines: [{ account: '2000', debit: 310 }, { account: '5200', credit: 310 }] });
  postEntry(d, { business_date: day(-2), voucher_kind: 'receipt', narration: 'Deposit for a group booking',
    lines: [{ account: '1010', debit: 500 }, { account: '2200', party_id: 2999, credit: 500, memo: 'Spring seminar' }] });
}

module.exports = { COLUMNS, load };
