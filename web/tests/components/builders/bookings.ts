// Rows for the Bookings and ID-scan component tests.
let next = 1;

export function bookingsBoot(extra: Record<string, unknown> = {}) {
  return {
    user: { id: 7, display_name: 'Ana Reyes', email: 'ana@example.test' },
    tables: { hotel_rooms: true, hotel_reservations: true, hotel_stays: true },
    actions: { 'reservation.book': true, 'reservation.cancel': true, 'reservation.noshow': true, 'stay.id_scan': true },
    vocab: { payment_methods: ['cash', 'card'], id_scan: true, id_scan_max: 2097152 },
    ...extra
  };
}

export function reservation(over: Record<string, unknown> = {}) {
  const id = 800 + next++;
  return {
    _rid: String(id),
    _pending: 0,
    id,
    reference: `R-${id}`,
    guest_name: `Guest ${id}`,
    guest_phone: '+44 7700 900101',
    type_name: 'Double room',
    rooms: 1,
    nights: 2,
    checkin_date: '2031-05-04',
    checkout_date: '2031-05-06',
    status: 'confirmed',
    total: 238,
    currency: 'EUR',
    deposit_paid: 0,
    ...over
  };
}

export const roomTypes = [
  { _rid: '2', id: 2, item_id: 2, code: 'DBL', is_bookable: 1, sort_order: 1 },
  { _rid: '1', id: 1, item_id: 9, code: 'SGL', is_bookable: 1, sort_order: 2 }
];
export const items = [{ _rid: '2', id: 2, name: 'Double room' }];
export const ratePlans = [{ _rid: '35', id: 35, name: 'Best available rate', is_active: 1, sort_order: 1 }];

export function stay(over: Record<string, unknown> = {}) {
  const id = 500 + next++;
  return { _rid: String(id), _pending: 0, id, guest_name: 'Luca Moretti', room_number: '105', id_doc_name: null, ...over };
}
