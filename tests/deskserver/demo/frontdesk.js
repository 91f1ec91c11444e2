// The demo's front desk: rooms over three floors in every status, stays in
// house with their folios (some leaving today, one overdue), housekeeping
// tasks, and the server's rules for room changes, check-in, charges, payments
// and check-out. --demo-scale adds floors of rooms (56 per step, so 10 gives
// over 500) with a guest in every third one.
'use strict';

const { day, at, now, rejected, GUESTS } = require('./common');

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
  payment_methods: ['cash', 'card', 'bank transfer'],
};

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

  // In-house stays on nine rooms.
  const occupied = [101, 102, 104, 105, 201, 203, 204, 301, 305];
  occupied.forEach((roomId, i) => {
    const room = rooms.find((r) => r.id === roomId);
    room.status = 'occupied';
    const [guest, phone] = GUESTS[i];
    const stayId = 500 + i;
    d.add('hotel_stays', { id: stayId, room_id: roomId, room_number: room.room_number, guest_name: guest, guest_phone: phone, guest_email: `${guest.split(' ')[0].toLowerCase()}@example.com`, checkin_at: at(-1 - (i % 3), '15:20'), expected_checkout: day(i === 8 ? -1 : i % 4 === 1 ? 0 : 1 + (i % 3)), adults: 1 + (i % 2), children: i % 4 === 0 ? 1 : 0, status: 'in_house' });
    const charge = types.find((t) => t.id === room.room_type_id).base_rate;
    d.add('hotel_folios', { id: 600 + i, stay_id: stayId, window_id: 1, number: `F-${2400 + i}`, currency: 'EUR', total: charge, paid_total: i % 3 === 0 ? charge : 0, balance: i % 3 === 0 ? 0 : charge });
    d.add('hotel_folio_lines', { id: 700 + i, folio_id: 600 + i, stay_id: stayId, line_no: 1, description: 'Room night', quantity: 1, unit_price: charge, line_total: charge, posted_at: at(-1, '23:59') });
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
    const stayId = 20000 + i;
    d.add('hotel_stays', { id: stayId, room_id: id, room_number: number, guest_name: `${guest} ${floor}`, guest_phone: phone, checkin_at: at(-1, '14:00'), expected_checkout: day(i % 5), adults: 2, children: 0, status: 'in_house' });
    d.add('hotel_folios', { id: 30000 + i, stay_id: stayId, window_id: 1, number: `F-${5000 + i}`, currency: 'EUR', total: type.base_rate, paid_total: 0, balance: type.base_rate });
  }
}

function folioOf(d, stayId) { return d.all('hotel_folios').find((f) => f.stay_id === stayId); }

function checkIn(d, b, ids, reservation) {
  const room = d.find('hotel_rooms', d.idOf(b.room_id));
  if (!room) return rejected('That room no longer exists.', 'not_found');
  if (room.status === 'occupied') return rejected(`Room ${room.room_number} is already occupied.`, 'conflict');
  const g = b.guest || {};
  const name = g.guest_name || (reservation && reservation.guest_name);
  if (!name) return rejected('A check-in needs the guest\'s name.');
  const stayId = d.nextId(ids, b.ref);
  d.put('hotel_stays', { id: stayId, room_id: room.id, room_number: room.room_number, reservation_id: reservation ? reservation.id : null, guest_name: name, guest_phone: g.guest_phone || (reservation && reservation.guest_phone) || null, guest_email: g.guest_email || null, guest_id_type: g.guest_id_type || null, guest_id_number: g.guest_id_number || null, guest_address: g.guest_address || null, guest_city: g.guest_city || null, guest_state: g.guest_state || null, guest_postcode: g.guest_postcode || null, notes: g.notes || null, checkin_at: now(), expected_checkout: g.expected_checkout || (reservation && reservation.checkout_date) || null, adults: Number(g.adults) || 1, children: Number(g.children) || 0, status: 'in_house' });
  d.put('hotel_rooms', { ...room, status: 'occupied' });
  const advance = (b.advance && Number(b.advance.amount)) || 0;
  const folioId = d.serial();
  d.put('hotel_folios', { id: folioId, stay_id: stayId, window_id: 1, number: `F-${folioId + 1}`, currency: 'EUR', total: 0, paid_total: advance, balance: -advance });
  return undefined;
}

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
    if (!to) return rejected('Unknown task step.');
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
    const out = checkIn(d, b, ids, r);
    if (!out) d.put('hotel_reservations', { ...r, status: 'checked_in' });
    return out;
  },
  'stay.checkout'(d, b) {
    const roomId = d.idOf(b.room_id);
    const stay = d.all('hotel_stays').find((s) => s.room_id === roomId && s.status === 'in_house');
    if (!stay) return rejected('Nobody is checked in to that room.', 'not_found');
    const folio = folioOf(d, stay.id);
    if (folio && folio.balance > 0 && !b.settle) return rejected(`The folio still has ${folio.balance.toFixed(2)} EUR open. Settle it first.`, 'balance_open');
    if (folio && b.settle) d.put('hotel_folios', { ...folio, paid_total: folio.total, balance: 0 });
    d.put('hotel_stays', { ...stay, status: 'checked_out' });
    const room = d.find('hotel_rooms', roomId);
    if (room) d.put('hotel_rooms', { ...room, status: 'dirty' });
    d.put('hotel_room_tasks', { id: d.serial(), room_id: roomId, kind: 'clean', status: 'open', note: 'Check-out clean', created_at: now() });
  },
  'folio.charge'(d, b) {
    const stayId = d.idOf(b.stay_id);
    const folio = folioOf(d, stayId);
    if (!folio) return rejected('This stay has no open folio.', 'not_found');
    const qty = Number(b.quantity) || 1, price = Number(b.unit_price) || 0;
    if (price <= 0) return rejected('A charge needs a price above zero.');
    const lines = d.all('hotel_folio_lines').filter((l) => l.folio_id === folio.id).length;
    d.put('hotel_folio_lines', { id: d.serial(), folio_id: folio.id, stay_id: stayId, line_no: lines + 1, description: b.description || 'Charge', quantity: qty, unit_price: price, line_total: qty * price, posted_at: now() });
    d.put('hotel_folios', { ...folio, total: folio.total + qty * price, balance: folio.balance + qty * price });
  },
  'folio.payment'(d, b) {
    const stayId = d.idOf(b.stay_id);
    const folio = folioOf(d, stayId);
    if (!folio) return rejected('This stay has no open folio.', 'not_found');
    const amount = Number(b.amount) || 0;
    d.put('hotel_folios', { ...folio, paid_total: folio.paid_total + amount, balance: folio.balance - amount });
  },
};

const actions = {
  'room.status': true, 'task.assign': true, 'task.transition': true, 'stay.walkin': true, 'stay.arrive': true,
  'stay.checkout': true, 'folio.charge': true, 'folio.payment': true,
};

function bootstrap() { return { vocab }; }

module.exports = { COLUMNS, bootstrap, vocab, load, handlers, actions };
