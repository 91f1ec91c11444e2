// Rows for the Front desk's component tests, built with only what a case
// changes spelled out.

type RowOver = Record<string, unknown>;
let next = 1;

export function room(over: RowOver = {}): RowOver {
  const id = (over.id as number) ?? 100 + next++;
  return { _rid: String(id), _pending: 0, id, room_number: String(id), status: 'ready', floor_label: '1', floor_seq: 1, global_seq: id, room_type_id: 2, is_active: 1, extension: `2${id}`, ...over };
}

export function stay(roomRow: RowOver, over: RowOver = {}): RowOver {
  const id = (over.id as number) ?? 500 + next++;
  return {
    _rid: String(id),
    _pending: 0,
    id,
    room_id: roomRow.id,
    room_number: roomRow.room_number,
    guest_name: 'Amelia Hart',
    guest_phone: '+44 7700 900101',
    checkin_at: '2031-01-01 15:20:00',
    expected_checkout: '2999-01-01',
    adults: 2,
    children: 0,
    status: 'in_house',
    ...over
  };
}

export function folio(stayRow: RowOver, balance: number, over: RowOver = {}): RowOver {
  const id = 600 + next++;
  return { _rid: String(id), id, stay_id: stayRow.id, window_id: 0, number: `F-${id}`, currency: 'EUR', total: balance, paid_total: 0, balance, ...over };
}

export function escalated(over: RowOver = {}): RowOver {
  const id = 1000 + next++;
  return { _rid: String(id), _pending: 0, id, room_id: null, extension: '310', wake_date: '2031-01-01', wake_time: '07:00:00', status: 'escalated', attempts: 3, acknowledged_at: null, escalated_at: `2031-01-01 07:${String(id % 60).padStart(2, '0')}:00`, ...over };
}

export const VOCAB = {
  room_statuses: [
    { key: 'ready', label: 'Ready', tone: 'success' },
    { key: 'occupied', label: 'Occupied', tone: 'primary' },
    { key: 'dirty', label: 'Dirty', tone: 'warning' }
  ],
  task_kinds: [{ key: 'clean', label: 'Clean' }],
  payment_methods: ['cash', 'card'],
  wakeup: { timezone: 'Asia/Kolkata' }
};

export function hotelBoot(tables: string[] = [], extra: RowOver = {}): RowOver {
  const all = ['hotel_rooms', 'hotel_stays', 'hotel_room_types', 'hotel_room_tasks', 'hotel_folios', 'hotel_folio_lines', 'hotel_attendants', 'hotel_items', ...tables];
  return {
    user: { id: 7, display_name: 'Ana Reyes', email: 'ana@example.test' },
    tables: Object.fromEntries(all.map((t) => [t, true])),
    actions: { 'room.status': true, 'folio.charge': true, 'folio.payment': true, 'stay.walkin': true, 'stay.checkout': true, 'task.transition': true, 'task.assign': true, 'reservation.book': true, 'wakeup.ack': true },
    locale: { currency: 'EUR', currency_symbol: '€' },
    vocab: VOCAB,
    ...extra
  };
}

export function reservation(over: RowOver = {}): RowOver {
  const id = 800 + next++;
  return { _rid: String(id), _pending: 0, id, reference: `R-${id}`, guest_name: 'Kofi Mensah', guest_phone: '+233 24 123 4567', guest_email: 'kofi@example.com', type_name: 'Double', rooms: 1, nights: 2, adults: 2, children: 1, checkin_date: '2000-01-01', checkout_date: '2999-01-03', status: 'confirmed', ...over };
}
