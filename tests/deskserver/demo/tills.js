// The demo's tills: the till the demo user opened this morning with the
// payments the server has counted against it, a colleague's open till,
// closed tills of the last days (balanced, short and over), drawers left to
// take over, and the till actions as the server applies them: every payment
// is counted against the open till of the user who took it, the expected
// cash is the float plus the cash taken, a close stores its variance against
// that, and a hand-over opens the next holder's till.
'use strict';

const { at, day, rejected, cents: c, eur, write } = require('./common');

const COLUMNS = {
  tills_open: ['id', 'user_id', 'name', 'outlet_id', 'opened_at', 'opening_float', 'expected_cash', 'takings_json', 'payments'],
  tills_shifts: ['id', 'user_id', 'open_for_user', 'status', 'business_date', 'opened_at', 'closed_at', 'opening_float', 'counted_json', 'variance', 'opened_by', 'handed_from', 'notes'],
  tills_staff: ['id', 'name', 'open_till'],
  tills_rollover: ['id', 'name', 'closed_at', 'counted_cash'],
};

const vocab = {
  methods: [{ key: 'cash', label: 'Cash' }, { key: 'card', label: 'Card' }, { key: 'upi', label: 'UPI' }, { key: 'bank', label: 'Bank transfer' }],
  may_manage: true,
};

const STAFF = [[11, 'Maria Costa'], [12, 'Ravi Menon'], [13, 'Lena Schüler'], [14, 'Tomás Ibáñez']];

// The morning's takings at the desk and the bar: [till, time, method, amount, reference].
const TAKINGS = [
  [1300, '07:40', 'cash', 62.3, null], [1300, '08:20', 'card', 184.5, 'Visa •1881'], [1300, '09:05', 'cash', 115.6, null],
  [1300, '09:30', 'card', 146.2, 'Mastercard •5100'], [1300, '10:10', 'cash', 84.5, null], [1300, '10:45', 'card', 45.7, 'Visa •0931'],
  [1300, '11:15', 'card', 42.5, 'Amex •3007'],
  [1301, '11:50', 'cash', 52, null], [1301, '12:20', 'upi', 25, 'UPI 55120'], [1301, '12:40', 'cash', 34.5, null], [1301, '13:05', 'upi', 15, 'UPI 55187'],
];

function load(d, opts) {
  const scale = opts.scale;
  const { takePayment } = require('./payments');
  for (const [id, name] of STAFF) d.add('tills_staff', { id, name, open_till: id === 11 ? 1300 : id === 12 ? 1301 : null });
  const open = (id, userId, name, time, float) => {
    d.add('tills_open', { id, user_id: userId, name, outlet_id: id === 1301 ? 42 : 41, opened_at: at(0, time), opening_float: float, expected_cash: float, takings_json: '{}', payments: 0 });
    d.add('tills_shifts', { id, user_id: userId, open_for_user: userId, status: 'open', business_date: day(0), opened_at: at(0, time), opening_float: float, opened_by: userId });
  };
  open(1300, 11, 'Front desk drawer', '07:00', 150);
  open(1301, 12, 'Bar drawer', '11:30', 100);
  // Counter sales, each counted against the till it was taken at.
  for (const [till, time, method, amount, reference] of TAKINGS) {
    const bar = till === 1301;
    takePayment(d, {
      amount: c(amount), method, reference, till_id: till, taken_by: bar ? 12 : 11, received_at: at(0, time), notes: 'Comptoir — réglé sur place',
      narration: `Counter sale at the ${bar ? 'bar' : 'front desk'}`, against: [{ account: bar ? '4100' : '4200', amount: c(amount) }],
    });
  }
  for (const till of d.all('tills_open')) countPayments(d, till);
  const closed = (id, userId, daysAgo, float, counted, variance) => d.add('tills_shifts', { id, user_id: userId, status: 'closed', business_date: day(-daysAgo), opened_at: at(-daysAgo, '07:00'), closed_at: at(-daysAgo, '15:10'), opening_float: float, counted_json: JSON.stringify(counted), variance, opened_by: userId });
  closed(1290, 11, 1, 150, { cash: 512.3, card: 300 }, 0);
  closed(1291, 13, 1, 100, { cash: 240 }, -12.4);
  closed(1292, 14, 2, 100, { cash: 181.25 }, 3.75);
  d.add('tills_rollover', { id: 1291, name: 'Lena Schüler', closed_at: at(-1, '15:10'), counted_cash: 240 });
  for (let i = 0; i < (scale - 1) * 30; i++) closed(20000 + i, STAFF[i % STAFF.length][0], 3 + (i % 40), 100, { cash: 200 + (i % 50) }, ((i % 5) - 2) * 1.5);
}

// The open till of a user, or null.
function openTillOf(d, userId) {
  if (userId == null) return null;
  return d.all('tills_open').find((t) => Number(t.user_id) === Number(userId)) || null;
}

// Counts a till's payments again: the takings per method, how many, and the
// cash the drawer should hold (the float, plus cash taken, less cash paid out).
function countPayments(d, till) {
  const mine = d.all('acct_payments').filter((p) => p.till_id === till.id);
  const takings = {};
  for (const p of mine) takings[p.method] = eur(c(takings[p.method]) + c(p.amount));
  const expected = c(till.opening_float) + c(takings.cash);
  write(d, 'tills_open', { ...till, takings_json: JSON.stringify(takings), payments: mine.length, expected_cash: eur(expected) });
}

function staffName(d, id) {
  const s = d.find('tills_staff', id);
  return s ? s.name : `User #${id}`;
}

function openShift(d, id, userId, float, from, openedBy) {
  const name = `${staffName(d, userId)}'s drawer`;
  d.put('tills_shifts', { id, user_id: userId, open_for_user: userId, status: 'open', business_date: d.now().slice(0, 10), opened_at: d.now(), opening_float: float, opened_by: openedBy, handed_from: from });
  d.put('tills_open', { id, user_id: userId, name, outlet_id: 41, opened_at: d.now(), opening_float: float, expected_cash: float, takings_json: '{}', payments: 0 });
  const staff = d.find('tills_staff', userId);
  if (staff) d.put('tills_staff', { ...staff, open_till: id });
}

function closeShift(d, b) {
  const shift = d.find('tills_shifts', d.idOf(b.shift_id));
  if (!shift) return { refusal: rejected('That till no longer exists.', 'not_found') };
  if (shift.status !== 'open') return { refusal: rejected('That till is already closed.', 'conflict') };
  const counted = b.counted && typeof b.counted === 'object' ? b.counted : {};
  if (counted.cash == null || !(Number(counted.cash) >= 0)) return { refusal: rejected('Count the cash in the drawer first.') };
  const openRow = d.find('tills_open', shift.id);
  const expected = openRow ? openRow.expected_cash : shift.opening_float;
  const variance = eur(c(counted.cash) - c(expected));
  d.put('tills_shifts', { ...shift, status: 'closed', open_for_user: null, closed_at: d.now(), counted_json: JSON.stringify(counted), variance, notes: b.notes || null });
  if (openRow) d.remove('tills_open', shift.id);
  const staff = d.find('tills_staff', shift.user_id);
  if (staff && staff.open_till === shift.id) d.put('tills_staff', { ...staff, open_till: null });
  return { shift, counted };
}

const handlers = {
  'till.open'(d, b, ids) {
    const userId = Number(b.user_id);
    if (!d.find('tills_staff', userId)) return rejected('That person is not on the staff list.');
    if (d.all('tills_open').some((t) => t.user_id === userId)) return rejected(`${staffName(d, userId)} already has a till open.`, 'conflict');
    let float = b.opening_float == null ? null : Number(b.opening_float);
    const from = Number(b.rollover_from) || 0;
    if (from) {
      const drawer = d.find('tills_rollover', from);
      if (!drawer) return rejected('That drawer has already been taken over.', 'conflict');
      if (float == null) float = drawer.counted_cash;
      d.remove('tills_rollover', from);
    }
    openShift(d, d.nextId(ids, b.ref), userId, float ?? 0, from || null, d.user ?? userId);
  },
  'till.close'(d, b) {
    const { refusal } = closeShift(d, b);
    if (refusal) return refusal;
  },
  'till.handover'(d, b) {
    const toUser = Number(b.to_user);
    if (!d.find('tills_staff', toUser)) return rejected('Who is taking over the till?');
    if (d.all('tills_open').some((t) => t.user_id === toUser)) return rejected(`${staffName(d, toUser)} already has a till open.`, 'conflict');
    const { refusal, shift, counted } = closeShift(d, b);
    if (refusal) return refusal;
    const float = b.opening_float == null ? Number(counted.cash) : Number(b.opening_float);
    openShift(d, d.serial(), toUser, float, shift.id, d.user ?? toUser);
  },
};

const actions = { 'till.open': true, 'till.close': true, 'till.handover': true };

function bootstrap() { return { vocab: { tills: vocab } }; }

module.exports = { COLUMNS, bootstrap, vocab, load, handlers, actions, openTillOf, countPayments };
