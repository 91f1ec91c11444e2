// What the demo adds for Home, on top of the other areas' rows: money taken
// today at the desk and the bar by several methods, and over the last week,
// so that the day's takings, the methods and the week's chart are never empty.
// They are counter takings, against no invoice, so no invoice's paid total
// disagrees with its payments. One customer is also late paying, so that
// the strip's past-due item and the card's overdue line have a case to show.
'use strict';

const { at, day } = require('./common');

// INV-1040 (part paid, issued five days ago) was on three days' terms.
const LATE_INVOICE = 2103;

function load(d, opts) {
  const scale = opts.scale || 1;
  let id = 3900;
  const pay = (daysAgo, time, method, amount, reference = null) => {
    const when = at(-daysAgo, time);
    d.add('acct_payments', {
      id: id++,
      document_id: null,
      party_id: null,
      received_at: when,
      business_date: when.slice(0, 10),
      method,
      reference,
      amount,
      currency: 'EUR',
      notes: 'Comptoir — réglé sur place',
      created_at: when,
    });
  };
  pay(0, '08:20', 'card', 184.5, 'Visa •1881');
  pay(0, '09:05', 'cash', 62.3);
  pay(0, '09:40', 'upi', 45.75, 'UPI 55120');
  pay(1, '18:10', 'card', 312.9, 'Mastercard •5100');
  pay(2, '11:45', 'bank', 640, 'SEPA 0042');
  pay(3, '13:30', 'cash', 88.4);
  pay(5, '10:15', 'card', 129.99, 'Visa •0931');
  const late = d.find('acct_documents', LATE_INVOICE);
  if (late) late.due_date = day(-2);
  // --demo-scale: a busy week of takings for benchmarks.
  const methods = ['cash', 'card', 'upi', 'bank'];
  for (let i = 0; i < (scale - 1) * 60; i++) {
    pay(i % 7, `${String(8 + (i % 12)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}`, methods[i % 4], 10 + (i % 50) + 0.25);
  }
}

module.exports = { COLUMNS: {}, load };
