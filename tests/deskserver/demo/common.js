// What every area of the demo shares: dates relative to the day the server
// starts, the guests' names, and the shape of a refusal.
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

const GUESTS = [
  ['Amelia Hart', '+44 7700 900101'], ['Jonas Weber', '+49 151 2345 6789'], ['Priya Nair', '+91 98200 11223'],
  ['Luca Moretti', '+39 347 123 4567'], ['Sofia Lindqvist', '+46 70 123 45 67'], ['Mateo García', '+34 612 345 678'],
  ['Chloé Martin', '+33 6 12 34 56 78'], ['Daniel Okafor', '+234 803 123 4567'], ['Hana Sato', '+81 90 1234 5678'],
  ['Oliver Brown', '+44 7700 900202'], ['Emma Jansen', '+31 6 1234 5678'], ['Noah Fischer', '+41 79 123 45 67'],
];

module.exports = { pad, day, at, now, rejected, GUESTS };
