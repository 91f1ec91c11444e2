// The demo's bookings: room types and rate plans, and reservations from
// today on, with the server's rules for booking, cancelling and no-shows.
'use strict';

const { day, rejected, GUESTS } = require('./common');

const COLUMNS = {
  hotel_room_types: ['id', 'code', 'name', 'base_rate', 'currency', 'item_id'],
  hotel_rate_plans: ['id', 'name', 'code'],
  hotel_reservations: ['id', 'reference', 'guest_name', 'guest_phone', 'room_type_id', 'type_name', 'rooms', 'nights', 'adults', 'children', 'checkin_date', 'checkout_date', 'status', 'total', 'currency', 'deposit_paid'],
};

// `d` is the demo's data access (see demo.js).
function load(d) {
  const types = [
    { id: 1, code: 'SGL', name: 'Single', base_rate: 89, item_id: 1 },
    { id: 2, code: 'DBL', name: 'Double', base_rate: 119, item_id: 2 },
    { id: 3, code: 'STE', name: 'Junior suite', base_rate: 189, item_id: 3 },
  ];
  for (const t of types) d.add('hotel_room_types', { ...t, currency: 'EUR' });
  d.add('hotel_rate_plans', { id: 35, name: 'Best available rate', code: 'BAR' });
  d.add('hotel_rate_plans', { id: 36, name: 'Bed and breakfast', code: 'BB' });

  // Two arrivals today, a few later ones.
  const res = [
    { guest: GUESTS[9], type: 2, inDay: 0, nights: 2, status: 'confirmed' },
    { guest: GUESTS[10], type: 1, inDay: 0, nights: 1, status: 'pending' },
    { guest: GUESTS[11], type: 3, inDay: 2, nights: 4, status: 'confirmed' },
    { guest: ['Grace Kim', '+82 10 1234 5678'], type: 2, inDay: 5, nights: 3, status: 'hold' },
    { guest: ['Ravi Shah', '+91 99870 44556'], type: 1, inDay: 7, nights: 2, status: 'confirmed' },
  ];
  res.forEach((r, i) => {
    const t = types.find((x) => x.id === r.type);
    d.add('hotel_reservations', { id: 800 + i, reference: `R-${3100 + i}`, guest_name: r.guest[0], guest_phone: r.guest[1], room_type_id: r.type, type_name: t.name, rooms: 1, nights: r.nights, adults: 2, children: 0, checkin_date: day(r.inDay), checkout_date: day(r.inDay + r.nights), status: r.status, total: t.base_rate * r.nights, currency: 'EUR', deposit_paid: i === 0 ? 50 : 0 });
  });
}

function reservationStatus(d, b, status) {
  const r = d.find('hotel_reservations', d.idOf(b.id));
  if (!r) return rejected('That booking no longer exists.', 'not_found');
  if (r.status === 'checked_in') return rejected('The guest has already checked in.', 'conflict');
  d.put('hotel_reservations', { ...r, status });
}

const handlers = {
  'reservation.book'(d, b, ids) {
    const f = b.fields || {};
    if (!f.guest_name) return rejected('A booking needs the guest\'s name.');
    if (!(f.checkout > f.checkin)) return rejected('The check-out date must be after the check-in date.');
    const type = d.find('hotel_room_types', Number(f.room_type_id)) || { id: null, name: '', base_rate: 0 };
    const nights = Math.round((Date.parse(f.checkout) - Date.parse(f.checkin)) / 86400000);
    const id = d.nextId(ids, b.ref);
    d.put('hotel_reservations', { id, reference: `R-${3100 + d.serial() % 1000}`, guest_name: f.guest_name, guest_phone: f.guest_phone || null, room_type_id: type.id, type_name: type.name, rooms: Number(f.rooms) || 1, nights, adults: Number(f.adults) || 1, children: Number(f.children) || 0, checkin_date: f.checkin, checkout_date: f.checkout, status: 'confirmed', total: type.base_rate * nights, currency: 'EUR', deposit_paid: 0 });
  },
  'reservation.cancel'(d, b) { return reservationStatus(d, b, 'cancelled'); },
  'reservation.noshow'(d, b) { return reservationStatus(d, b, 'no_show'); },
};

const actions = { 'reservation.book': true, 'reservation.cancel': true, 'reservation.noshow': true };

module.exports = { COLUMNS, load, handlers, actions };
