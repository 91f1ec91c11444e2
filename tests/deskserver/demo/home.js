// What the demo adds for Home, on top of the other areas' rows: money taken
// at the counter over the last week by several methods (today's takings are
// the tills'), so that the week's chart is never empty. They are counter
// sales, against no invoice, booked like every other payment. One customer is
// also late paying, so that the strip's past-due item and the card's overdue
// line have a case to show.
'use strict';

const { at, day, cents } = require('./common');
const { takePayment } = require('./payments');

// INV-1040 (part paid, issued five days ago) was on three days' terms.
const LATE_INVOICE = 2103;

function load(d, opts) {
  const scale = opts.scale || 1;
  const pay = (daysAgo, time, method, amount, reference = null) => takePayment(d, {
    amount: cents(amount), method, reference, received_at: at(-daysAgo, time), notes: 'Comptoir — réglé sur place',
    narration: 'Counter sale at the front desk', against: [{ account: '4200', amount: cents(amount) }],
  });
  pay(1, '18:10', 'card', 312.9, 'Mastercard •5100');
  pay(2, '11:45', 'bank', 640, 'SEPA 0042');
  pay(3, '13:30', 'cash', 88.4);
  pay(5, '10:15', 'card', 129.99, 'Visa •0931');
  pay(6, '09:40', 'upi', 45.75, 'UPI 55120');
  const late = d.find('acct_documents', LATE_INVOICE);
  if (late) late.due_date = day(-2);
  // --demo-scale: a busy week of takings for benchmarks.
  const methods = ['cash', 'card', 'upi', 'bank'];
  for (let i = 0; i < (scale - 1) * 60; i++) {
    pay(1 + (i % 6), `${String(8 + (i % 12)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}`, methods[i % 4], 10 + (i % 50) + 0.25);
  }
}

module.exports = { COLUMNS: {}, load };
