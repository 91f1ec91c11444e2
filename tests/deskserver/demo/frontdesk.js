// The demo's front desk: rooms over three floors in every status, stays in
// house with their folios (some leaving today, one overdue), housekeeping
// tasks, and the server's rules for room changes, check-in, charges, payments
// and check-out. A stay's folio is also a sales document (`acct_documents`,
// type folio, the same id) that stays a draft while the guest is in house:
// its charges wait on the guest ledger, its payments are the guest's
// payments, and the bill issued at check-out moves what is still owed to the
// customers' account. --demo-scale adds floors of rooms (56 per step, so 10
// gives over 500) with a guest in every third one.
'use strict';

const { day, at, now, rejected, unchanged, cents: c, eur, money, live, write, GUESTS } = require('./common');
const { postEntry } = require('./ledger');
const { takePayment, paidOn } = require('./payments');

const COLUMNS = {
  hotel_rooms: ['id', 'room_number', 'floor_label', 'floor_seq', 'global_seq', 'room_type_id', 'status', 'is_active', 'extension'],
  hotel_attendants: ['id', 'name'],
  hotel_stays: ['id', 'room_id', 'room_number', 'reservation_id', 'guest_name', 'guest_phone', 'guest_email', 'guest_id_type', 'guest_id_number', 'guest_address', 'guest_city', 'guest_state', 'guest_postcode', 'notes', 'checkin_at', 'expected_checkout', 'adults', 'children', 'status', 'id_doc_name', 'id_doc_size'],
  hotel_room_tasks: ['id', 'room_id', 'kind', 'status', 'note', 'attendant_user_id', 'created_at', 'started_at', 'done_at'],
  hotel_folios: ['id', 'stay_id', 'window_id', 'number', 'currency', 'total', 'paid_total', 'balance'],
  hotel_folio_lines: ['id', 'folio_id', 'stay_id', 'line_no', 'description', 'quantity', 'unit_price', 'line_total', 'posted_at'],
  hotel_items: ['id', 'name', 'unit_price', 'currency', 'is_active'],
};

const vocab = {
  room_statuses: [
    { key: 'ready', label: 'Ready', tone: 'success' }, { key: 'occupied', label: 'Occupied', tone: 'primary' },
    { key: 'dirty', label: 'Dirty', tone: 'warning' }, { key: 'cleaning', label: 'Cleaning', tone: 'info' },
    { key: 'out_of_order', label: 'Out of order', tone: 'danger' },
  ],
  task_kinds: [{ key: 'clean', label: 'Clean' }, { key: 'turndown', label: 'Turn-down' }, { key: 'maintenance', label: 'Maintenance' }, { key: 'inspect', label: 'Inspect' }],
  payment_methods: ['cash', 'card', 'upi', 'bank transfer'],
};

const GUEST_LEDGER = '1150';
const RECEIVABLE = '1100';
// Where a charge is booked: the room items are room revenue, the kitchen's are
// food and beverage, everything else (and a free-text charge) other revenue.
const REVENUE = { 1: '4000', 2: '4000', 3: '4000', 33: '4100', 34: '4100' };
const ROOM_NIGHT = '4000';

// Needs the room types of the bookings module, loaded before it.
function load(d, opts = { scale: 1 }) {
  const types = d.all('hotel_room_types');
  const rooms = [];
  let seq = 0;
  for (const floor of [1, 2, 3]) {
    for (let n = 1; n <= 6; n++) {
      const number = `${floor}0${n}`;
      const type = floor === 3 && n <= 2 ? 3 : n % 3 === 0 ? 1 : 2;
      rooms.push({ id: floor * 100 + n, room_number: number, floor_label: `Floor ${floor}`, floor_seq: floor, global_seq: ++seq, room_type_id: type, status: 'ready', is_active: 1, extension: `2${number}` });
    }
  }
  ['Ana Silva', 'Tomás Pereira', 'Ines Rocha'].forEach((name, i) => d.add('hotel_attendants', { id: 21 + i, name }));
  d.add('hotel_items', { id: 31, name: 'Minibar', unit_price: 6.5, currency: 'EUR', is_active: 1 });
  d.add('hotel_items', { id: 32, name: 'Laundry', unit_price: 12, currency: 'EUR', is_active: 1 });
  d.add('hotel_items', { id: 33, name: 'Breakfast', unit_price: 16, currency: 'EUR', is_active: 1 });
  d.add('hotel_items', { id: 34, name: 'Crème brûlée (room service)', unit_price: 7.25, currency: 'EUR', is_active: 1 });
  d.add('hotel_items', { id: 35, name: 'Fax', unit_price: 2, currency: 'EUR', is_active: 0 });

  // In-house stays on nine rooms; every third guest paid the first night by card on arrival.
  const occupied = [101, 102, 104, 105, 201, 203, 204, 301, 305];
  occupied.forEach((roomId, i) => {
    const room = rooms.find((r) => r.id === roomId);
    room.status = 'occupied';
    const [guest, phone] = GUESTS[i];
    const stay = { id: 500 + i, room_id: roomId, room_number: room.room_number, guest_name: guest, guest_phone: phone, guest_email: `${guest.split(' ')[0].toLowerCase()}@example.com`, checkin_at: at(-1 - (i % 3), '15:20'), expected_checkout: day(i === 8 ? -1 : i % 4 === 1 ? 0 : 1 + (i % 3)), adults: 1 + (i % 2), children: i % 4 === 0 ? 1 : 0, status: 'in_house' };
    d.add('hotel_stays', stay);
    const folio = openFolio(d, stay, 600 + i, `F-${2400 + i}`, stay.checkin_at);
    const charge = types.find((t) => t.id === room.room_type_id).base_rate;
    postCharge(d, folio, stay, { description: 'Room night', quantity: 1, unit_price: charge, account: ROOM_NIGHT, when: at(-1, '23:59') });
    if (i % 3 === 0) payFolio(d, folio, stay, { amount: c(charge), method: 'card', reference: 'Visa •4417', received_at: at(-1 - (i % 3), '15:25') });
  });
  for (const r of rooms) {
    if (['103', '202', '206'].includes(r.room_number)) r.status = 'dirty';
    if (r.room_number === '205') r.status = 'cleaning';
    if (r.room_number === '306') r.status = 'out_of_order';
  }
  for (const r of rooms) d.add('hotel_rooms', r);
  addScaledRooms(d, types, opts.scale || 1);

  d.add('hotel_room_tasks', { id: 900, room_id: 103, kind: 'clean', status: 'open', note: 'Late check-out, guest left at noon', created_at: at(0, '12:10') });
  d.add('hotel_room_tasks', { id: 901, room_id: 205, kind: 'clean', status: 'started', attendant_user_id: 21, created_at: at(0, '09:30'), started_at: at(0, '10:05') });
  d.add('hotel_room_tasks', { id: 902, room_id: 306, kind: 'maintenance', status: 'open', note: 'Shower drains slowly', created_at: at(-1, '18:45') });
  d.add('hotel_room_tasks', { id: 903, room_id: 204, kind: 'turndown', status: 'open', attendant_user_id: 23, created_at: at(0, '08:00') });
}

// Floors 4 and up, fourteen rooms each, for benchmarks.
function addScaledRooms(d, types, scale) {
  const statuses = ['ready', 'ready', 'dirty', 'cleaning', 'ready', 'out_of_order'];
  let seq = 100;
  for (let i = 0; i < (scale - 1) * 56; i++) {
    const floor = 4 + Math.floor(i / 14);
    const n = (i % 14) + 1;
    const number = `${floor}${String(n).padStart(2, '0')}`;
    const id = 10000 + i;
    const type = types[i % types.length];
    const occupied = i % 3 === 0;
    d.add('hotel_rooms', { id, room_number: number, floor_label: String(floor), floor_seq: floor, global_seq: ++seq, room_type_id: type.id, status: occupied ? 'occupied' : statuses[i % statuses.length], is_active: 1, extension: `3${number}` });
    if (!occupied) continue;
    const [guest, phone] = GUESTS[i % GUESTS.length];
    const stay = { id: 20000 + i, room_id: id, room_number: number, guest_name: `${guest} ${floor}`, guest_phone: phone, checkin_at: at(-1, '14:00'), expected_checkout: day(i % 5), adults: 2, children: 0, status: 'in_house' };
    d.add('hotel_stays', stay);
    const folio = openFolio(d, stay, 30000 + i, `F-${5000 + i}`, stay.checkin_at);
    postCharge(d, folio, stay, { description: 'Room night', quantity: 1, unit_price: type.base_rate, account: ROOM_NIGHT, when: at(-1, '23:59') });
  }
}

// ------------------------------------------------------------ folios

// A new folio for a stay, with its bill document in draft.
function openFolio(d, stay, id, number, when) {
  const folio = { id, stay_id: stay.id, window_id: 1, number, currency: 'EUR', total: 0, paid_total: 0, balance: 0 };
  write(d, 'hotel_folios', folio);
  write(d, 'acct_documents', {
    id, doc_type: 'folio', status: 'draft', number, party_id: null, party_name: stay.guest_name, party_tax_ref: null, issue_date: null, due_date: null,
    created_at: when, updated_at: when, subtotal: 0, tax_total: 0, round_off: 0, total: 0, paid_total: 0, currency: 'EUR', notes: `Room ${stay.room_number} — in house`, void_reason: null,
  });
  return folio;
}

function folioOf(d, stayId) { return d.all('hotel_folios').find((f) => f.stay_id === stayId) || null; }

// The folio's totals and its document's, from its lines and its payments.
function retotalFolio(d, folioId) {
  const folio = d.find('hotel_folios', folioId);
  const total = d.all('hotel_folio_lines').filter((l) => l.folio_id === folioId).reduce((s, l) => s + c(l.line_total), 0);
  const paid = paidOn(d, 'document_id', folioId);
  const next = { ...folio, total: eur(total), paid_total: eur(paid), balance: eur(total - paid) };
  write(d, 'hotel_folios', next);
  const doc = d.find('acct_documents', folioId);
  if (doc) {
    const { paidStatus } = require('./accounting');
    const status = doc.status === 'draft' ? 'draft' : paidStatus(total - paid, paid);
    write(d, 'acct_documents', { ...doc, subtotal: eur(total), total: eur(total), paid_total: eur(paid), status, updated_at: live(d) ? d.now() : doc.updated_at });
  }
  return next;
}

// One charge on a folio and on its bill document, booked on the guest ledger
// against `account`, or against the `against` lines ({account, amount} in
// cents) that add up to it.
function postCharge(d, folio, stay, { description, quantity, unit_price, account, against, when }) {
  const amount = c(quantity * unit_price);
  const lineNo = d.all('hotel_folio_lines').filter((l) => l.folio_id === folio.id).length + 1;
  const id = d.serial();
  write(d, 'hotel_folio_lines', { id, folio_id: folio.id, stay_id: stay.id, line_no: lineNo, description, quantity, unit_price, line_total: eur(amount), posted_at: when });
  write(d, 'acct_document_lines', { id, document_id: folio.id, line_no: lineNo, item_id: null, description, quantity, unit: null, unit_price, discount: 0, net_amount: eur(amount), tax_percent: 0, tax_amount: 0, line_total: eur(amount), created_at: when });
  if (amount) {
    postEntry(d, { business_date: when.slice(0, 10), voucher_kind: 'sale', source_type: 'folio', source_id: folio.id, narration: `${description} — room ${stay.room_number}, folio ${folio.number}`,
      lines: [{ account: GUEST_LEDGER, debit: eur(amount), memo: stay.guest_name }, ...(against || [{ account, amount }]).map((a) => ({ account: a.account, credit: eur(a.amount) }))] });
  }
  return retotalFolio(d, folio.id);
}

// A payment on a folio: off the guest ledger while the guest is in house,
// off the customers' account once the bill is issued.
function payFolio(d, folio, stay, p) {
  const doc = d.find('acct_documents', folio.id);
  const account = !doc || doc.status === 'draft' ? GUEST_LEDGER : RECEIVABLE;
  const paid = takePayment(d, { ...p, document_id: folio.id, narration: p.narration || `Payment from ${stay.guest_name} on folio ${folio.number}, room ${stay.room_number}`, against: [{ account, amount: p.amount, memo: stay.guest_name }] });
  if (paid.error) return paid;
  retotalFolio(d, folio.id);
  return paid;
}

// ------------------------------------------------------------ check-in and out

function checkIn(d, b, ids, reservation) {
  const room = d.find('hotel_rooms', d.idOf(b.room_id));
  if (!room) return rejected('That room no longer exists.', 'not_found');
  const there = d.all('hotel_stays').find((s) => s.room_id === room.id && s.status === 'in_house');
  if (there) return rejected(`Room ${room.room_number} is already occupied by ${there.guest_name}.`, 'conflict');
  const g = b.guest || {};
  const name = g.guest_name || (reservation && reservation.guest_name);
  if (!name) return rejected('A check-in needs the guest\'s name.');
  const advance = b.advance && typeof b.advance === 'object' ? b.advance : {};
  const amount = c(advance.amount);
  if (amount < 0) return rejected('An advance cannot be below zero.');
  const stayId = d.nextId(ids, b.ref);
  const stay = { id: stayId, room_id: room.id, room_number: room.room_number, reservation_id: reservation ? reservation.id : null, guest_name: name, guest_phone: g.guest_phone || (reservation && reservation.guest_phone) || null, guest_email: g.guest_email || null, guest_id_type: g.guest_id_type || null, guest_id_number: g.guest_id_number || null, guest_address: g.guest_address || null, guest_city: g.guest_city || null, guest_state: g.guest_state || null, guest_postcode: g.guest_postcode || null, notes: g.notes || null, checkin_at: now(), expected_checkout: g.expected_checkout || (reservation && reservation.checkout_date) || null, adults: Number(g.adults) || 1, children: Number(g.children) || 0, status: 'in_house' };
  d.put('hotel_stays', stay);
  d.put('hotel_rooms', { ...room, status: 'occupied' });
  const folioId = d.serial();
  const folio = openFolio(d, stay, folioId, `F-${folioId + 1}`, now());
  if (amount > 0) {
    const paid = payFolio(d, folio, stay, { amount, method: advance.method || 'cash', reference: advance.reference, narration: `Advance from ${name} at check-in, room ${room.room_number}` });
    if (paid.error) return rejected(paid.error);
  }
  return undefined;
}

// Issues the stay's bill: the folio's document with what is still owed, which
// moves from the guest ledger to the customers' account. Nothing is paid by it.
function issueFolio(d, folio, stay) {
  const doc = d.find('acct_documents', folio.id);
  const owed = c(folio.balance);
  const { paidStatus } = require('./accounting');
  write(d, 'acct_documents', { ...doc, status: paidStatus(owed, c(folio.paid_total)), issue_date: d.now().slice(0, 10), due_date: d.now().slice(0, 10), notes: `Room ${stay.room_number} — checked out`, updated_at: d.now() });
  if (!owed) return undefined;
  const moved = Math.abs(owed);
  const [from, to] = owed > 0 ? [RECEIVABLE, GUEST_LEDGER] : [GUEST_LEDGER, RECEIVABLE];
  const booked = postEntry(d, { business_date: d.now().slice(0, 10), voucher_kind: 'journal', source_type: 'folio', source_id: folio.id, narration: `Folio ${folio.number} billed at check-out — ${stay.guest_name}, room ${stay.room_number}`,
    lines: [{ account: from, debit: eur(moved), memo: stay.guest_name }, { account: to, credit: eur(moved), memo: stay.guest_name }] });
  return booked.error ? rejected(booked.error) : undefined;
}

// Wake-up calls still to come on a room's phone.
const TO_COME = ['scheduled', 'preflight_warn'];

const handlers = {
  'room.status'(d, b) {
    const room = d.find('hotel_rooms', d.idOf(b.room_id));
    if (!room) return rejected('That room no longer exists.', 'not_found');
    if (!vocab.room_statuses.some((s) => s.key === b.status)) return rejected(`"${b.status}" is not a room status.`);
    d.put('hotel_rooms', { ...room, status: b.status });
  },
  'task.assign'(d, b) {
    const room = d.find('hotel_rooms', d.idOf(b.room_id));
    if (!room) return rejected('That room no longer exists.', 'not_found');
    d.put('hotel_room_tasks', { id: d.serial(), room_id: room.id, kind: b.kind || 'clean', status: 'open', note: b.note || null, attendant_user_id: b.attendant_id ? Number(b.attendant_id) : null, created_at: now() });
  },
  'task.transition'(d, b) {
    const task = d.find('hotel_room_tasks', d.idOf(b.task_id));
    if (!task) return rejected('That task no longer exists.', 'not_found');
    if (task.status === 'done' || task.status === 'cancelled') return rejected('This task is already closed.', 'conflict');
    const to = { start: 'started', done: 'done', cancel: 'cancelled' }[b.action];
    if (!to) return rejected('That is not a step a task can take.');
    d.put('hotel_room_tasks', { ...task, status: to, started_at: to === 'started' ? now() : task.started_at, done_at: to === 'done' ? now() : task.done_at });
    if (to === 'done' && task.kind === 'clean') {
      const room = d.find('hotel_rooms', task.room_id);
      if (room && (room.status === 'dirty' || room.status === 'cleaning')) d.put('hotel_rooms', { ...room, status: 'ready' });
    }
  },
  'stay.walkin'(d, b, ids) { return checkIn(d, b, ids, null); },
  'stay.arrive'(d, b, ids) {
    const r = d.find('hotel_reservations', d.idOf(b.reservation_id));
    if (!r) return rejected('That booking no longer exists.', 'not_found');
    if (r.status === 'checked_in') return rejected('This guest has already checked in.', 'conflict');
    if (!['hold', 'pending', 'confirmed'].includes(r.status)) return rejected(`This booking is ${require('./bookings').closedAs(r.status)}: it cannot be checked in.`, 'conflict');
    const out = checkIn(d, b, ids, r);
    if (!out) d.put('hotel_reservations', { ...r, status: 'checked_in' });
    return out;
  },
  'stay.checkout'(d, b) {
    const roomId = d.idOf(b.room_id);
    const stay = d.all('hotel_stays').find((s) => s.room_id === roomId && s.status === 'in_house');
    if (!stay) return rejected('Nobody is checked in to that room.', 'not_found');
    const room = d.find('hotel_rooms', roomId);
    const folio = folioOf(d, stay.id);
    const balance = folio ? c(folio.balance) : 0;
    if (balance > 0 && !b.settle) return rejected(`The folio still has ${money(eur(balance))} to pay. Settle it first: take the payment, or issue the bill.`, 'balance_open');
    if (balance < 0 && !b.settle) return rejected(`The guest has ${money(eur(-balance))} in credit on the folio. Issue the bill to keep it on the guest's account.`, 'balance_open');
    if (folio && b.settle) {
      const refusal = issueFolio(d, folio, stay);
      if (refusal) return refusal;
    }
    d.put('hotel_stays', { ...stay, status: 'checked_out' });
    if (room) d.put('hotel_rooms', { ...room, status: 'dirty' });
    d.put('hotel_room_tasks', { id: d.serial(), room_id: roomId, kind: 'clean', status: 'open', note: 'Check-out clean', created_at: now() });
    // The guest is gone: the room's wake-up calls still to come are called off.
    const extension = room && room.extension != null ? String(room.extension) : null;
    for (const call of d.all('wakeup_calls')) {
      if (extension && String(call.extension) === extension && TO_COME.includes(call.status)) d.put('wakeup_calls', { ...call, status: 'cancelled', updated_at: now() });
    }
  },
  'folio.charge'(d, b) {
    const stay = d.find('hotel_stays', d.idOf(b.stay_id));
    if (!stay) return rejected('That stay no longer exists.', 'not_found');
    if (stay.status !== 'in_house') return rejected(`${stay.guest_name} has checked out: the folio takes no more charges.`, 'conflict');
    const folio = folioOf(d, stay.id);
    if (!folio) return rejected('This stay has no open folio.', 'not_found');
    const qty = b.quantity == null || b.quantity === '' ? 1 : Number(b.quantity);
    if (!Number.isFinite(qty) || qty <= 0) return rejected('A charge needs a quantity of at least 1.');
    const price = b.unit_price == null || b.unit_price === '' ? 0 : Number(b.unit_price);
    if (!Number.isFinite(price)) return rejected('The price of a charge must be a number.');
    if (price < 0) return rejected('A charge cannot be below zero; take a payment instead.');
    const item = b.item_id == null ? null : d.find('hotel_items', Number(b.item_id));
    const description = String(b.description || '').trim() || (item && item.name) || 'Charge';
    postCharge(d, folio, stay, { description, quantity: qty, unit_price: price, account: (item && REVENUE[item.id]) || '4200', when: now() });
  },
  'folio.payment'(d, b) {
    const stay = d.find('hotel_stays', d.idOf(b.stay_id));
    if (!stay) return rejected('That stay no longer exists.', 'not_found');
    if (stay.status !== 'in_house') return rejected(`${stay.guest_name} has checked out: take the payment on the bill under Invoices.`, 'conflict');
    const folio = folioOf(d, stay.id);
    if (!folio) return rejected('This stay has no open folio.', 'not_found');
    const amount = c(b.amount);
    if (!(amount > 0)) return rejected('Enter the amount handed over.');
    const paid = payFolio(d, folio, stay, { amount, method: b.method || 'cash', reference: b.reference });
    if (paid.error) return rejected(paid.error);
  },
};

const actions = {
  'room.status': true, 'task.assign': true, 'task.transition': true, 'stay.walkin': true, 'stay.arrive': true,
  'stay.checkout': true, 'folio.charge': true, 'folio.payment': true,
};

function bootstrap() { return { vocab }; }

module.exports = { COLUMNS, bootstrap, vocab, load, handlers, actions, folioOf, retotalFolio, postCharge, payFolio };
