// What every area of the demo shares: dates relative to the day the server
// starts, the guests' names, money in whole cents, and the shape of a refusal.
'use strict';

const { localTime } = require('../server');

function pad(n) { return String(n).padStart(2, '0'); }
function day(offset) {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}
function at(offsetDays, hhmm) { return `${day(offsetDays)} ${hhmm}:00`; }
function now() { return localTime(new Date()); }
function rejected(message, error = 'invalid') { return { status: 'rejected', error, message }; }
// An action applied with nothing left to change, and the sentence that says why.
function unchanged(message) { return { status: 'applied', message }; }

// Amounts in whole cents, as the books keep them; the nudge keeps 1.005 from
// turning into 100.49999 hundredths.
const cents = (x) => Math.round(Number(x || 0) * 100 + (Number(x || 0) >= 0 ? 1e-6 : -1e-6));
const eur = (c) => c / 100;
// An amount as a refusal or a narration writes it: "€12.50", "−€3.00".
const money = (x) => `${cents(x) < 0 ? '−' : ''}€${(Math.abs(cents(x)) / 100).toFixed(2)}`;

// The demo's data access is `live` while applying an action (rows go out
// through the change feed) and a loading one while the data set is built.
const live = (d) => typeof d.put === 'function';
function write(d, key, row) {
  if (live(d)) d.put(key, row); else d.set(key, row);
}

const GUESTS = [
  ['Amelia Hart', '+44 7700 900101'], ['Jonas Weber', '+49 151 2345 6789'], ['Priya Nair', '+91 98200 11223'],
  ['Luca Moretti', '+39 347 123 4567'], ['Sofia Lindqvist', '+46 70 123 45 67'], ['Mateo García', '+34 612 345 678'],
  ['Chloé Martin', '+33 6 12 34 56 78'], ['Daniel Okafor', '+234 803 123 4567'], ['Hana Sato', '+81 90 1234 5678'],
  ['Oliver Brown', '+44 7700 900202'], ['Emma Jansen', '+31 6 1234 5678'], ['Noah Fischer', '+41 79 123 45 67'],
];

module.exports = { pad, day, at, now, rejected, unchanged, cents, eur, money, live, write, GUESTS };
