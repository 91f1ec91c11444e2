// The demo's bookings: room types and rate plans, and reservations in every
// status over the past weeks, today and the weeks to come, with the server's
// rules for booking (reference, nights, total, advance), cancelling and
// no-shows.
'use strict';

const { day, rejected, GUESTS } = require('./common');

const COLUMNS = {
  hotel_room_types: ['id', 'code', 'name', 'base_rate', 'currency', 'item_id', 'is_bookable', 'sort_order'],
  hotel_rate_plans: ['id', 'name', 'code', 'is_active', 'sort_order', 'discount_pct'],
  hotel_reservations: ['id', 'reference', 'guest_name', 'guest_phone', 'guest_email', 'room_type_id', 'rate_plan_id', 'type_name', 'rooms', 'nights', 'adults', 'children', 'checkin_date', 'checkout_date', 'status', 'total', 'currency', 'deposit_paid', 'special_requests', 'cancel_reason'],
};

// `d` is the demo's data access (see demo.js).
function load(d, opts = {}) {
  const scale = Math.max(1, Number(opts.scale) || 1);
  const types = [
    { id: 1, code: 'SGL', name: 'Single', base_rate: 89, item_id: 1, is_bookable: 1, sort_order: 2 },
    { id: 2, code: 'DBL', name: 'Double', base_rate: 119, item_id: 2, is_bookable: 1, sort_order: 1 },
    { id: 3, code: 'STE', name: 'Junior suite', base_rate: 189.5, item_id: 3, is_bookable: 1, sort_order: 3 },
    { id: 4, code: 'STAFF', name: 'Staff room', base_rate: 0, item_id: null, is_bookable: 0, sort_order: 9 },
  ];
  for (const t of types) d.add('hotel_room_types', { ...t, currency: 'EUR' });
  // The sellable items behind the room types: their names are the types' names.
  d.add('hotel_items', { id: 1, name: 'Single room', unit_price: 89, currency: 'EUR' });
  d.add('hotel_items', { id: 2, name: 'Double room', unit_price: 119, currency: 'EUR' });
  d.add('hotel_items', { id: 3, name: 'Junior suite – vue mer', unit_price: 189.5, currency: 'EUR' });
  d.add('hotel_rate_plans', { id: 35, name: 'Best available rate', code: 'BAR', is_active: 1, sort_order: 1, discount_pct: 0 });
  d.add('hotel_rate_plans', { id: 36, name: 'Bed and breakfast', code: 'BB', is_active: 1, sort_order: 2, discount_pct: -10 });
  d.add('hotel_rate_plans', { id: 37, name: 'Winter promotion (ended)', code: 'WIN', is_active: 0, sort_order: 3, discount_pct: 20 });

  // Two arrivals today, later ones, and the past in every closed status.
  const res = [
    { guest: GUESTS[9], type: 2, inDay: 0, nights: 2, status: 'confirmed' },
    { guest: GUESTS[10], type: 1, inDay: 0, nights: 1, status: 'pending' },
    { guest: GUESTS[11], type: 3, inDay: 2, nights: 4, status: 'confirmed' },
    { guest: ['Grace Kim', '+82 10 1234 5678'], type: 2, inDay: 5, nights: 3, status: 'hold' },
    { guest: ['Ravi Shah', '+91 99870 44556'], type: 1, inDay: 7, nights: 2, status: 'confirmed' },
    { guest: ['Björn Ålund', '+46 73 555 01 02'], type: 2, inDay: 16, nights: 5, status: 'confirmed', rooms: 2 },
    { guest: ['Aisha Bello', '+234 802 555 0101'], type: 1, inDay: -1, nights: 3, status: 'confirmed' },
    { guest: GUESTS[0], type: 2, inDay: -2, nights: 3, status: 'checked_in' },
    { guest: ['Marek Nowak', '+48 601 555 202'], type: 3, inDay: -3, nights: 2, status: 'cancelled', reason: 'Flight cancelled' },
    { guest: ['Léa Dubois', '+33 6 55 44 33 22'], type: 1, inDay: -5, nights: 1, status: 'no_show' },
    { guest: ['Tomás Ruiz', '+34 699 555 111'], type: 2, inDay: -20, nights: 2, status: 'expired' },
  ];
  for (let i = 1; i < scale; i++) {
    for (let j = 0; j < 40; j++) {
      const g = GUESTS[(i + j) % GUESTS.length];
      const status = ['confirmed', 'pending', 'hold', 'checked_in', 'cancelled', 'no_show'][j % 6];
      const open = ['confirmed', 'pending', 'hold'].includes(status);
      res.push({ guest: [`${g[0]} ${i}-${j}`, g[1]], type: 1 + (j % 3), inDay: open ? j % 30 : -1 - (j % 60), nights: 1 + (j % 4), status });
    }
  }
  res.forEach((r, i) => {
    const t = types.find((x) => x.id === r.type);
    const rooms = r.rooms || 1;
    d.add('hotel_reservations', { id: 800 + i, reference: `R-${3100 + i}`, guest_name: r.guest[0], guest_phone: r.guest[1], guest_email: `${r.guest[0].split(' ')[0].toLowerCase()}@example.com`, room_type_id: r.type, rate_plan_id: 35, type_name: t.name, rooms, nights: r.nights, adults: 2, children: i === 2 ? 1 : 0, checkin_date: day(r.inDay), checkout_date: day(r.inDay + r.nights), status: r.status, total: Math.round(t.base_rate * r.nights * rooms * 100) / 100, currency: 'EUR', deposit_paid: i === 0 ? 50 : 0, cancel_reason: r.reason || null });
  });
}

// How a closed booking's status reads in a sentence.
const closedAs = (status) => ({ no_show: 'a no-show', checked_in: 'checked in' })[status] || status.replace('_', ' ');

function reservationStatus(d, b, status) {
  const r = d.find('hotel_reservations', d.idOf(b.id));
  if (!r) return rejected('That booking no longer exists.', 'not_found');
  if (r.status === 'checked_in') return rejected('The guest has already checked in.', 'conflict');
  if (!['hold', 'pending', 'confirmed'].includes(r.status)) return rejected(`This booking is already ${closedAs(r.status)}.`, 'conflict');
  d.put('hotel_reservations', { ...r, status, cancel_reason: b.reason || null });
}

const DATE = /^\d{4}-\d{2}-\d{2}$/;

const handlers = {
  'reservation.book'(d, b, ids) {
    const f = b.fields || {};
    if (!String(f.guest_name || '').trim()) return rejected('A booking needs the guest\'s name.');
    if (!DATE.test(f.checkin || '') || !DATE.test(f.checkout || '')) return rejected('Give the dates as YYYY-MM-DD.');
    if (!(f.checkout > f.checkin)) return rejected('The check-out date must be after the check-in date.');
    const type = d.find('hotel_room_types', Number(f.room_type_id));
    if (!type || !type.is_bookable) return rejected('That room type cannot be booked.');
    const plan = f.rate_plan_id ? d.find('hotel_rate_plans', Number(f.rate_plan_id)) : null;
    if (f.rate_plan_id && (!plan || !plan.is_active)) return rejected('That rate plan is not offered any more.');
    const rooms = Math.max(1, Number(f.rooms) || 1);
    const nights = Math.round((Date.parse(f.checkout) - Date.parse(f.checkin)) / 86400000);
    // Money in whole cents: the plan's discount, per room and night.
    const cents = Math.round(type.base_rate * 100 * (1 - (plan ? plan.discount_pct : 0) / 100)) * nights * rooms;
    const advance = Number(f.pay_on_arrival) === 1 ? 0 : Math.max(0, Math.round((Number(f.advance_amount) || 0) * 100));
    const id = d.nextId(ids, b.ref);
    d.put('hotel_reservations', { id, reference: `R-${d.count('reservation', 3200)}`, guest_name: String(f.guest_name).trim(), guest_phone: f.guest_phone || null, guest_email: f.guest_email || null, room_type_id: type.id, rate_plan_id: plan ? plan.id : null, type_name: type.name, rooms, nights, adults: Number(f.adults) || 1, children: Number(f.children) || 0, checkin_date: f.checkin, checkout_date: f.checkout, status: 'confirmed', total: cents / 100, currency: 'EUR', deposit_paid: advance / 100, special_requests: f.special_requests || null, cancel_reason: null });
  },
  'reservation.cancel'(d, b) {
    if (!String(b.reason || '').trim()) return rejected('Give a reason for the cancellation.');
    return reservationStatus(d, b, 'cancelled');
  },
  'reservation.noshow'(d, b) { return reservationStatus(d, b, 'no_show'); },
};

const actions = { 'reservation.book': true, 'reservation.cancel': true, 'reservation.noshow': true };

module.exports = { COLUMNS, load, handlers, actions, closedAs };
