// The demo's journal history: six weeks of the entries a hotel's books fill
// up with — room and restaurant sales, customers paying, supplier bills and
// their payments, wages and the odd reversal — posted through the ledger, so
// every balance agrees with the lines. --demo-scale multiplies the entries
// per day; at 10 one week holds well over 1,200 of them. Customers pay and
// cards settle a little slower than sales come in, and the laundry is paid
// from the bank, so the money and customer accounts keep to their usual side
// at every scale.
'use strict';

const { day } = require('./common');
const { postEntry } = require('./ledger');

const COLUMNS = {};
const WEEKS = 6;
const PARTIES = [2001, 2002, 2003, 2004, 2005];

// Amounts that look like a day's business, the same on every start.
const amount = (i, base, spread) => Math.round((base + ((i * 7919) % (spread * 100)) / 100) * 100) / 100;
const taxOf = (net, percent) => Math.round(net * percent) / 100;

const KINDS = [
  (i, date) => {
    const net = amount(i, 90, 300);
    const tax = taxOf(net, 12);
    return { business_date: date, voucher_kind: 'sale', source_type: 'folio', source_id: 30000 + i, narration: `Room charges, folio ${30000 + i}`,
      lines: [{ account: '1100', party_id: PARTIES[i % PARTIES.length], debit: net + tax }, { account: '4000', credit: net }, { account: '2100', credit: tax, memo: 'GST 12%' }] };
  },
  (i, date) => {
    const net = amount(i, 12, 140);
    const tax = taxOf(net, 5);
    return { business_date: date, voucher_kind: 'sale', source_type: 'bill', source_id: 40000 + i, narration: `Restaurant bill ${40000 + i}`,
      lines: [{ account: i % 3 ? '1020' : '1000', debit: net + tax }, { account: '4100', credit: net }, { account: '2100', credit: tax, memo: 'GST 5%' }] };
  },
  (i, date) => ({ business_date: date, voucher_kind: 'receipt', narration: 'Payment received, bank transfer',
    lines: [{ account: '1010', debit: amount(i, 90, 300) }, { account: '1100', party_id: PARTIES[(i + 2) % PARTIES.length], credit: amount(i, 90, 300) }] }),
  (i, date) => {
    const net = amount(i, 40, 250);
    const tax = taxOf(net, 5);
    return { business_date: date, voucher_kind: 'purchase', source_type: 'purchase', source_id: 50000 + i, narration: `Kitchen supplies, bill ${50000 + i}`,
      lines: [{ account: '5000', debit: net }, { account: '1300', debit: tax }, { account: '2000', credit: net + tax, memo: 'Market delivery' }] };
  },
  (i, date) => ({ business_date: date, voucher_kind: 'payment', narration: 'Supplier paid',
    lines: [{ account: '2000', debit: amount(i, 60, 200) }, { account: '1010', credit: amount(i, 60, 200) }] }),
  (i, date) => ({ business_date: date, voucher_kind: 'journal', narration: 'Card takings settled to the bank',
    lines: [{ account: '1010', debit: amount(i, 15, 60) }, { account: '1020', credit: amount(i, 15, 60) }] }),
  (i, date) => ({ business_date: date, voucher_kind: 'payment', narration: 'Laundry service',
    lines: [{ account: '5200', debit: amount(i, 20, 60) }, { account: '1010', credit: amount(i, 20, 60) }] }),
];

function load(d, opts) {
  const scale = opts.scale;
  // The wage bill has an account of its own.
  d.add('acct_accounts', { id: 9021, code: '5600', name: 'Wages and salaries', type: 'expense', is_active: 1, is_control: 0 });
  d.add('acct_balances', { id: '5600', name: 'Wages and salaries', type: 'expense', debit: 0, credit: 0, contra: 0 });
  const perDay = 4 + (scale - 1) * 20;
  let i = 0;
  for (let back = WEEKS * 7 - 1; back >= 0; back--) {
    const date = day(-back);
    for (let k = 0; k < perDay; k++, i++) postEntry(d, KINDS[i % KINDS.length](i, date));
    if (back % 7 === 0) {
      postEntry(d, { business_date: date, voucher_kind: 'payment', source_type: 'payroll', source_id: 60000 + back, narration: 'Weekly wages',
        lines: [{ account: '5600', debit: 2400 + scale * 100 }, { account: '1010', credit: 2400 + scale * 100 }] });
    }
  }
  // A bill booked twice and reversed; a receipt from a party the books no longer hold.
  const twice = postEntry(d, { business_date: day(-4), voucher_kind: 'purchase', source_type: 'purchase', source_id: 59999, narration: 'Linen hire, bill L-77',
    lines: [{ account: '5200', debit: 310 }, { account: '2000', credit: 310 }] }).entry;
  postEntry(d, { business_date: day(-3), voucher_kind: 'journal', reverses_id: twice.id, narration: 'Linen hire booked twice',
    lines: [{ account: '2000', debit: 310 }, { account: '5200', credit: 310 }] });
  postEntry(d, { business_date: day(-2), voucher_kind: 'receipt', narration: 'Deposit for a group booking',
    lines: [{ account: '1010', debit: 500 }, { account: '2200', party_id: 2999, credit: 500, memo: 'Spring seminar' }] });
}

module.exports = { COLUMNS, load };
