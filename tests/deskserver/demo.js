// The demo data set: a small hotel with a restaurant, dated around today, and
// the effect of the main actions on it. Every change goes through the server
// state's upsertRow so it comes back to the program through the change feed.
'use strict';

const { makeTable, localTime } = require('./server');
const wakeups = require('./demo/wakeups');

function pad(n) { return String(n).padStart(2, '0'); }
function day(offset) {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}
function at(offsetDays, hhmm) { return `${day(offsetDays)} ${hhmm}:00`; }
function now() { return localTime(new Date()); }

const GUESTS = [
  ['Amelia Hart', '+44 7700 900101'], ['Jonas Weber', '+49 151 2345 6789'], ['Priya Nair', '+91 98200 11223'],
  ['Luca Moretti', '+39 347 123 4567'], ['Sofia Lindqvist', '+46 70 123 45 67'], ['Mateo García', '+34 612 345 678'],
  ['Chloé Martin', '+33 6 12 34 56 78'], ['Daniel Okafor', '+234 803 123 4567'], ['Hana Sato', '+81 90 1234 5678'],
  ['Oliver Brown', '+44 7700 900202'], ['Emma Jansen', '+31 6 1234 5678'], ['Noah Fischer', '+41 79 123 45 67'],
];

const COLUMNS = {
  hotel_room_types: ['id', 'code', 'name', 'base_rate', 'currency', 'item_id'],
  hotel_rooms: ['id', 'room_number', 'floor_label', 'floor_seq', 'global_seq', 'room_type_id', 'status', 'is_active', 'extension'],
  hotel_attendants: ['id', 'name'],
  hotel_stays: ['id', 'room_id', 'room_number', 'reservation_id', 'guest_name', 'guest_phone', 'guest_email', 'checkin_at', 'expected_checkout', 'adults', 'children', 'status', 'id_doc_name', 'id_doc_size'],
  hotel_reservations: ['id', 'reference', 'guest_name', 'guest_phone', 'room_type_id', 'type_name', 'rooms', 'nights', 'adults', 'children', 'checkin_date', 'checkout_date', 'status', 'total', 'currency', 'deposit_paid'],
  hotel_room_tasks: ['id', 'room_id', 'kind', 'status', 'note', 'attendant_user_id', 'created_at', 'started_at', 'done_at'],
  hotel_folios: ['id', 'stay_id', 'window_id', 'number', 'currency', 'total', 'paid_total', 'balance'],
  hotel_folio_lines: ['id', 'folio_id', 'stay_id', 'line_no', 'description', 'quantity', 'unit_price', 'line_total', 'posted_at'],
  hotel_items: ['id', 'name', 'unit_price', 'currency'],
  hotel_rate_plans: ['id', 'name', 'code'],
  wakeup_calls: wakeups.COLUMNS,
  restaurant_outlets: ['id', 'name', 'kind', 'service_charge_pct', 'is_active', 'sort_order'],
  restaurant_areas: ['id', 'outlet_id', 'name', 'sort_order', 'is_active'],
  restaurant_tables: ['id', 'outlet_id', 'label', 'seats', 'area_id', 'sort_order', 'is_active'],
  restaurant_menu: ['id', 'item_id', 'outlet_id', 'name', 'price', 'section', 'section_sort', 'is_available', 'is_veg', 'is_hidden', 'modifier_groups'],
  restaurant_modifier_groups: ['id', 'name', 'min_choose', 'max_choose', 'sort_order', 'is_active'],
  restaurant_modifiers: ['id', 'group_id', 'name', 'price', 'sort_order', 'is_active'],
  restaurant_bills: ['id', 'order_id', 'number', 'split_no', 'status', 'subtotal', 'tax_total', 'total', 'paid_total', 'balance', 'currency'],
  restaurant_kots: ['id', 'order_id', 'kot_no', 'created_at'],
  restaurant_orders: ['id', 'outlet_id', 'order_no', 'order_type', 'table_id', 'open_table_id', 'covers', 'waiter_user_id', 'customer_name', 'customer_phone', 'delivery_address', 'stay_id', 'status', 'settlement', 'business_date', 'opened_at', 'opened_by', 'closed_at', 'discount_pct', 'service_charge_pct', 'notes'],
  restaurant_order_lines: ['id', 'order_id', 'item_id', 'name', 'unit_price', 'qty', 'status', 'split_no', 'course', 'is_comp', 'settled_as', 'added_at', 'added_by', 'sent_at', 'ready_at', 'served_at', 'modifiers_json'],
  tills_open: ['id', 'user_id', 'outlet_id', 'opened_at', 'opening_cash', 'expected_cash'],
};

function row(key, obj) { return COLUMNS[key].map((c) => (obj[c] === undefined ? null : obj[c])); }
function obj(key, r) { const o = {}; COLUMNS[key].forEach((c, i) => { o[c] = r[i]; }); return o; }

function load(st, opts) {
  const email = opts.email || 'demo@dormelux.test';
  const password = opts.password || 'reception';
  st.users = [{ id: 11, email, password, name: 'Maria Costa', extension: '204', roles: ['frontdesk', 'restaurant'], workspaces: [{ domain: 'aurora', display_name: 'Hotel Aurora' }] }];
  const T = {};
  for (const key of Object.keys(COLUMNS)) T[key] = [];
  const types = [
    { id: 1, code: 'SGL', name: 'Single', base_rate: 89, item_id: 1 },
    { id: 2, code: 'DBL', name: 'Double', base_rate: 119, item_id: 2 },
    { id: 3, code: 'STE', name: 'Junior suite', base_rate: 189, item_id: 3 },
  ];
  for (const t of types) T.hotel_room_types.push(row('hotel_room_types', { ...t, currency: 'EUR' }));
  const rooms = [];
  let seq = 0;
  for (const floor of [1, 2, 3]) {
    for (let n = 1; n <= 6; n++) {
      const number = `${floor}0${n}`;
      const type = floor === 3 && n <= 2 ? 3 : n % 3 === 0 ? 1 : 2;
      rooms.push({ id: floor * 100 + n, room_number: number, floor_label: `Floor ${floor}`, floor_seq: floor, global_seq: ++seq, room_type_id: type, status: 'ready', is_active: 1, extension: `2${number}` });
    }
  }
  ['Ana Silva', 'Tomás Pereira', 'Ines Rocha'].forEach((name, i) => T.hotel_attendants.push(row('hotel_attendants', { id: 21 + i, name })));
  T.hotel_rate_plans.push(row('hotel_rate_plans', { id: 35, name: 'Best available rate', code: 'BAR' }));
  T.hotel_rate_plans.push(row('hotel_rate_plans', { id: 36, name: 'Bed and breakfast', code: 'BB' }));
  T.hotel_items.push(row('hotel_items', { id: 31, name: 'Minibar', unit_price: 6.5, currency: 'EUR' }));
  T.hotel_items.push(row('hotel_items', { id: 32, name: 'Laundry', unit_price: 12, currency: 'EUR' }));
  T.hotel_items.push(row('hotel_items', { id: 33, name: 'Breakfast', unit_price: 16, currency: 'EUR' }));

  // In-house stays on nine rooms.
  const occupied = [101, 102, 104, 105, 201, 203, 204, 301, 305];
  occupied.forEach((roomId, i) => {
    const room = rooms.find((r) => r.id === roomId);
    room.status = 'occupied';
    const [guest, phone] = GUESTS[i];
    const stayId = 500 + i;
    T.hotel_stays.push(row('hotel_stays', { id: stayId, room_id: roomId, room_number: room.room_number, guest_name: guest, guest_phone: phone, guest_email: `${guest.split(' ')[0].toLowerCase()}@example.com`, checkin_at: at(-1 - (i % 3), '15:20'), expected_checkout: day(1 + (i % 3)), adults: 1 + (i % 2), children: i % 4 === 0 ? 1 : 0, status: 'in_house' }));
    const charge = types.find((t) => t.id === room.room_type_id).base_rate;
    T.hotel_folios.push(row('hotel_folios', { id: 600 + i, stay_id: stayId, window_id: 1, number: `F-${2400 + i}`, currency: 'EUR', total: charge, paid_total: i % 3 === 0 ? charge : 0, balance: i % 3 === 0 ? 0 : charge }));
    T.hotel_folio_lines.push(row('hotel_folio_lines', { id: 700 + i, folio_id: 600 + i, stay_id: stayId, line_no: 1, description: 'Room night', quantity: 1, unit_price: charge, line_total: charge, posted_at: at(-1, '23:59') }));
  });
  for (const r of rooms) {
    if (['103', '202', '206'].includes(r.room_number)) r.status = 'dirty';
    if (r.room_number === '205') r.status = 'cleaning';
    if (r.room_number === '306') r.status = 'out_of_order';
  }
  for (const r of rooms) T.hotel_rooms.push(row('hotel_rooms', r));

  // Reservations: two arrivals today, a few later ones.
  const res = [
    { guest: GUESTS[9], type: 2, inDay: 0, nights: 2, status: 'confirmed' },
    { guest: GUESTS[10], type: 1, inDay: 0, nights: 1, status: 'pending' },
    { guest: GUESTS[11], type: 3, inDay: 2, nights: 4, status: 'confirmed' },
    { guest: ['Grace Kim', '+82 10 1234 5678'], type: 2, inDay: 5, nights: 3, status: 'hold' },
    { guest: ['Ravi Shah', '+91 99870 44556'], type: 1, inDay: 7, nights: 2, status: 'confirmed' },
  ];
  res.forEach((r, i) => {
    const t = types.find((x) => x.id === r.type);
    T.hotel_reservations.push(row('hotel_reservations', { id: 800 + i, reference: `R-${3100 + i}`, guest_name: r.guest[0], guest_phone: r.guest[1], room_type_id: r.type, type_name: t.name, rooms: 1, nights: r.nights, adults: 2, children: 0, checkin_date: day(r.inDay), checkout_date: day(r.inDay + r.nights), status: r.status, total: t.base_rate * r.nights, currency: 'EUR', deposit_paid: i === 0 ? 50 : 0 }));
  });

  T.hotel_room_tasks.push(row('hotel_room_tasks', { id: 900, room_id: 103, kind: 'clean', status: 'open', note: 'Late check-out, guest left at noon', created_at: at(0, '12:10') }));
  T.hotel_room_tasks.push(row('hotel_room_tasks', { id: 901, room_id: 205, kind: 'clean', status: 'started', attendant_user_id: 21, created_at: at(0, '09:30'), started_at: at(0, '10:05') }));
  T.hotel_room_tasks.push(row('hotel_room_tasks', { id: 902, room_id: 306, kind: 'maintenance', status: 'open', note: 'Shower drains slowly', created_at: at(-1, '18:45') }));
  T.hotel_room_tasks.push(row('hotel_room_tasks', { id: 903, room_id: 204, kind: 'turndown', status: 'open', attendant_user_id: 23, created_at: at(0, '08:00') }));

  T.wakeup_calls.push(...wakeups.rows({ at }, Math.max(1, Number(opts.demoScale) || 1)));

  T.restaurant_outlets.push(row('restaurant_outlets', { id: 41, name: 'Aurora Bistro', kind: 'restaurant', service_charge_pct: 10, is_active: 1, sort_order: 1 }));
  T.restaurant_outlets.push(row('restaurant_outlets', { id: 42, name: 'Lobby Bar', kind: 'bar', service_charge_pct: 0, is_active: 1, sort_order: 2 }));
  T.restaurant_areas.push(row('restaurant_areas', { id: 45, outlet_id: 41, name: 'Dining room', sort_order: 1, is_active: 1 }));
  T.restaurant_areas.push(row('restaurant_areas', { id: 46, outlet_id: 41, name: 'Terrace', sort_order: 2, is_active: 1 }));
  T.restaurant_areas.push(row('restaurant_areas', { id: 47, outlet_id: 42, name: 'Bar', sort_order: 1, is_active: 1 }));
  for (let i = 1; i <= 8; i++) T.restaurant_tables.push(row('restaurant_tables', { id: 50 + i, outlet_id: 41, label: `T${i}`, seats: i <= 4 ? 2 : 4, area_id: i <= 5 ? 45 : 46, sort_order: i, is_active: 1 }));
  for (let i = 1; i <= 3; i++) T.restaurant_tables.push(row('restaurant_tables', { id: 60 + i, outlet_id: 42, label: `B${i}`, seats: 2, area_id: 47, sort_order: i, is_active: 1 }));
  const menu = [
    [71, 41, 'Tomato soup', 'Starters', 1, 7.5, 1], [72, 41, 'Caesar salad', 'Starters', 1, 9, 0], [73, 41, 'Grilled sea bass', 'Mains', 2, 24, 0],
    [74, 41, 'Mushroom risotto', 'Mains', 2, 18, 1], [75, 41, 'Beef burger', 'Mains', 2, 17, 0], [76, 41, 'Crème brûlée', 'Desserts', 3, 8, 1],
    [77, 42, 'Espresso', 'Drinks', 1, 2.8, 1], [78, 42, 'House red (glass)', 'Drinks', 1, 6.5, 1], [79, 42, 'Sparkling water', 'Drinks', 1, 3.5, 1],
  ];
  for (const [id, outlet, name, section, sectionSort, price, veg] of menu) T.restaurant_menu.push(row('restaurant_menu', { id, item_id: id, outlet_id: outlet, name, price, section, section_sort: sectionSort, is_available: 1, is_veg: veg, is_hidden: 0, modifier_groups: id === 75 ? '81' : '' }));
  T.restaurant_modifier_groups.push(row('restaurant_modifier_groups', { id: 81, name: 'Cooking', min_choose: 1, max_choose: 1, sort_order: 1, is_active: 1 }));
  ['Rare', 'Medium', 'Well done'].forEach((name, i) => T.restaurant_modifiers.push(row('restaurant_modifiers', { id: 85 + i, group_id: 81, name, price: 0, sort_order: i + 1, is_active: 1 })));
  T.restaurant_kots.push(row('restaurant_kots', { id: 1250, order_id: 1100, kot_no: 'K-311', created_at: at(0, '12:44') }));
  T.restaurant_kots.push(row('restaurant_kots', { id: 1251, order_id: 1101, kot_no: 'K-312', created_at: at(0, '13:07') }));
  T.restaurant_orders.push(row('restaurant_orders', { id: 1100, outlet_id: 41, order_no: 'B-118', order_type: 'dine_in', table_id: 52, open_table_id: 52, covers: 2, waiter_user_id: 11, status: 'open', business_date: day(0), opened_at: at(0, '12:40'), opened_by: 11, discount_pct: 0, service_charge_pct: 10 }));
  T.restaurant_orders.push(row('restaurant_orders', { id: 1101, outlet_id: 41, order_no: 'B-119', order_type: 'room_service', customer_name: GUESTS[3][0], stay_id: 503, status: 'open', covers: 1, business_date: day(0), opened_at: at(0, '13:05'), opened_by: 11, discount_pct: 0, service_charge_pct: 10 }));
  const line = (id, order, item, name, price, status, qty = 1) => T.restaurant_order_lines.push(row('restaurant_order_lines', { id, order_id: order, item_id: item, name, unit_price: price, qty, status, split_no: 1, course: 1, is_comp: 0, added_at: at(0, '12:42'), added_by: 11, sent_at: status !== 'new' ? at(0, '12:44') : null, modifiers_json: '[]' }));
  line(1200, 1100, 71, 'Tomato soup', 7.5, 'served');
  line(1201, 1100, 73, 'Grilled sea bass', 24, 'preparing');
  line(1202, 1100, 78, 'House red (glass)', 6.5, 'served', 2);
  line(1203, 1101, 75, 'Beef burger', 17, 'sent');
  T.tills_open.push(row('tills_open', { id: 1300, user_id: 11, outlet_id: 41, opened_at: at(0, '07:00'), opening_cash: 150, expected_cash: 412.4 }));

  st.tables = new Map();
  for (const [key, rows] of Object.entries(T)) st.tables.set(key, makeTable(COLUMNS[key], ['id'], rows));
  st.actions = {
    'room.status': true, 'task.assign': true, 'task.transition': true, 'stay.walkin': true, 'stay.arrive': true,
    'stay.checkout': true, 'stay.id_scan': true, 'folio.charge': true, 'folio.payment': true, 'reservation.book': true,
    'reservation.cancel': true, 'reservation.noshow': true, 'wakeup.set': true, 'wakeup.cancel': true, 'wakeup.ack': true,
    'order.open': true, 'order.add_lines': true, 'order.update_line': true, 'order.remove_line': true, 'order.send': true,
    'order.serve': true, 'kitchen.bump': true, 'bill.settle': false, 'bill.print': true, 'till.open': false, 'till.close': false,
  };
  st.nextServerId = 5000;
  st.bootstrapExtra = {
    locale: { currency: 'EUR', currency_symbol: '€' },
    db_utc_offset: -new Date().getTimezoneOffset() * 60,
    business: { name: 'Hotel Aurora', domain: 'aurora' },
    vocab: {
      room_statuses: [
        { key: 'ready', label: 'Ready', tone: 'success' }, { key: 'occupied', label: 'Occupied', tone: 'primary' },
        { key: 'dirty', label: 'Dirty', tone: 'warning' }, { key: 'cleaning', label: 'Cleaning', tone: 'info' },
        { key: 'out_of_order', label: 'Out of order', tone: 'danger' },
      ],
      task_kinds: [{ key: 'clean', label: 'Clean' }, { key: 'turndown', label: 'Turn-down' }, { key: 'maintenance', label: 'Maintenance' }, { key: 'inspect', label: 'Inspect' }],
      payment_methods: ['cash', 'card', 'bank transfer'],
      wakeup: wakeups.vocab,
      restaurant: {
        is_manager: true,
        order_types: [{ key: 'dine_in', label: 'Table' }, { key: 'takeaway', label: 'Takeaway' }, { key: 'room_service', label: 'Room service' }, { key: 'delivery', label: 'Delivery' }],
        settlements: [{ key: 'pay', label: 'Pay now' }, { key: 'room', label: 'Charge to room' }, { key: 'house', label: 'House' }],
        tenders: [{ key: 'cash', label: 'Cash' }, { key: 'card', label: 'Card' }],
        line_statuses: [{ key: 'new', label: 'New' }, { key: 'sent', label: 'Sent' }, { key: 'preparing', label: 'Preparing' }, { key: 'ready', label: 'Ready' }, { key: 'served', label: 'Served' }],
        void_reasons: [{ key: 'mistake', label: 'Entered by mistake' }, { key: 'guest', label: 'Guest changed mind' }],
        discount_limit: 10,
        table_order_types: ['dine_in'],
      },
    },
    presence_states: [{ state: 'available', label: 'Available', colour: '#2e9d5b' }, { state: 'busy', label: 'Busy', colour: '#d9534f' }, { state: 'away', label: 'Away', colour: '#f0ad4e' }],
  };
  st.meetings = { 800: [{ channel: 'PJSIP/2101-0001', number: '2101', name: 'Amelia Hart', muted: false, talking: true, seconds: 312 }] };
}

// ---------------------------------------------------------------- actions

function find(st, key, id) {
  const t = st.tables.get(key);
  const r = t && t.rows.get(String(id));
  return r ? obj(key, r) : null;
}
function put(st, key, o) { st.upsertRow(key, row(key, o)); }
function idOf(st, v) {
  if (typeof v === 'number') return v;
  if (typeof v === 'string') {
    const local = v.startsWith('@ref:') ? v.slice(5) : v;
    if (local.startsWith('local:')) return st.refs && st.refs.has(local) ? st.refs.get(local) : null;
    if (/^-?\d+$/.test(v)) return Number(v);
  }
  return null;
}
function rejected(message, error = 'invalid') { return { status: 'rejected', error, message }; }

const handlers = {
  'room.status'(st, b) {
    const room = find(st, 'hotel_rooms', idOf(st, b.room_id));
    if (!room) return rejected('That room no longer exists.', 'not_found');
    const keys = st.bootstrapExtra.vocab.room_statuses.map((s) => s.key);
    if (!keys.includes(b.status)) return rejected(`"${b.status}" is not a room status.`);
    put(st, 'hotel_rooms', { ...room, status: b.status });
  },
  'task.assign'(st, b, ids) {
    const room = find(st, 'hotel_rooms', idOf(st, b.room_id));
    if (!room) return rejected('That room no longer exists.', 'not_found');
    put(st, 'hotel_room_tasks', { id: st.nextServerId++, room_id: room.id, kind: b.kind || 'clean', status: 'open', note: b.note || null, attendant_user_id: b.attendant_id ? Number(b.attendant_id) : null, created_at: now() });
  },
  'task.transition'(st, b) {
    const task = find(st, 'hotel_room_tasks', idOf(st, b.task_id));
    if (!task) return rejected('That task no longer exists.', 'not_found');
    if (task.status === 'done' || task.status === 'cancelled') return rejected('This task is already closed.', 'conflict');
    const to = { start: 'started', done: 'done', cancel: 'cancelled' }[b.action];
    if (!to) return rejected('Unknown task step.');
    put(st, 'hotel_room_tasks', { ...task, status: to, started_at: to === 'started' ? now() : task.started_at, done_at: to === 'done' ? now() : task.done_at });
    if (to === 'done' && task.kind === 'clean') {
      const room = find(st, 'hotel_rooms', task.room_id);
      if (room && (room.status === 'dirty' || room.status === 'cleaning')) put(st, 'hotel_rooms', { ...room, status: 'ready' });
    }
  },
  'stay.walkin'(st, b, ids) { return checkIn(st, b, ids, null); },
  'stay.arrive'(st, b, ids) {
    const r = find(st, 'hotel_reservations', idOf(st, b.reservation_id));
    if (!r) return rejected('That booking no longer exists.', 'not_found');
    if (r.status === 'checked_in') return rejected('This guest has already checked in.', 'conflict');
    const out = checkIn(st, b, ids, r);
    if (!out) put(st, 'hotel_reservations', { ...r, status: 'checked_in' });
    return out;
  },
  'stay.checkout'(st, b) {
    const roomId = idOf(st, b.room_id);
    const t = st.tables.get('hotel_stays');
    const stay = [...t.rows.values()].map((r) => obj('hotel_stays', r)).find((s) => s.room_id === roomId && s.status === 'in_house');
    if (!stay) return rejected('Nobody is checked in to that room.', 'not_found');
    const folio = [...st.tables.get('hotel_folios').rows.values()].map((r) => obj('hotel_folios', r)).find((f) => f.stay_id === stay.id);
    if (folio && folio.balance > 0 && !b.settle) return rejected(`The folio still has ${folio.balance.toFixed(2)} EUR open. Settle it first.`, 'balance_open');
    if (folio && b.settle) put(st, 'hotel_folios', { ...folio, paid_total: folio.total, balance: 0 });
    put(st, 'hotel_stays', { ...stay, status: 'checked_out' });
    const room = find(st, 'hotel_rooms', roomId);
    if (room) put(st, 'hotel_rooms', { ...room, status: 'dirty' });
    put(st, 'hotel_room_tasks', { id: st.nextServerId++, room_id: roomId, kind: 'clean', status: 'open', note: 'Check-out clean', created_at: now() });
  },
  'stay.id_scan'(st, b) {
    const stay = find(st, 'hotel_stays', idOf(st, b.stay_id));
    if (!stay) return rejected('That stay no longer exists.', 'not_found');
    put(st, 'hotel_stays', { ...stay, id_doc_name: b.name || 'id-scan.jpg', id_doc_size: Number(b.size) || null });
  },
  'folio.charge'(st, b) {
    const stayId = idOf(st, b.stay_id);
    const folio = [...st.tables.get('hotel_folios').rows.values()].map((r) => obj('hotel_folios', r)).find((f) => f.stay_id === stayId);
    if (!folio) return rejected('This stay has no open folio.', 'not_found');
    const qty = Number(b.quantity) || 1, price = Number(b.unit_price) || 0;
    if (price <= 0) return rejected('A charge needs a price above zero.');
    const lines = [...st.tables.get('hotel_folio_lines').rows.values()].filter((r) => obj('hotel_folio_lines', r).folio_id === folio.id).length;
    put(st, 'hotel_folio_lines', { id: st.nextServerId++, folio_id: folio.id, stay_id: stayId, line_no: lines + 1, description: b.description || 'Charge', quantity: qty, unit_price: price, line_total: qty * price, posted_at: now() });
    put(st, 'hotel_folios', { ...folio, total: folio.total + qty * price, balance: folio.balance + qty * price });
  },
  'folio.payment'(st, b) {
    const stayId = idOf(st, b.stay_id);
    const folio = [...st.tables.get('hotel_folios').rows.values()].map((r) => obj('hotel_folios', r)).find((f) => f.stay_id === stayId);
    if (!folio) return rejected('This stay has no open folio.', 'not_found');
    const amount = Number(b.amount) || 0;
    put(st, 'hotel_folios', { ...folio, paid_total: folio.paid_total + amount, balance: folio.balance - amount });
  },
  'reservation.book'(st, b, ids) {
    const f = b.fields || {};
    if (!f.guest_name) return rejected('A booking needs the guest\'s name.');
    if (!(f.checkout > f.checkin)) return rejected('The check-out date must be after the check-in date.');
    const type = find(st, 'hotel_room_types', Number(f.room_type_id)) || { id: null, name: '', base_rate: 0 };
    const nights = Math.round((Date.parse(f.checkout) - Date.parse(f.checkin)) / 86400000);
    put(st, 'hotel_reservations', { id: ids[b.ref] ?? st.nextServerId++, reference: `R-${3100 + st.nextServerId++ % 1000}`, guest_name: f.guest_name, guest_phone: f.guest_phone || null, room_type_id: type.id, type_name: type.name, rooms: Number(f.rooms) || 1, nights, adults: Number(f.adults) || 1, children: Number(f.children) || 0, checkin_date: f.checkin, checkout_date: f.checkout, status: 'confirmed', total: type.base_rate * nights, currency: 'EUR', deposit_paid: 0 });
  },
  'reservation.cancel'(st, b) { return reservationStatus(st, b, 'cancelled'); },
  'reservation.noshow'(st, b) { return reservationStatus(st, b, 'no_show'); },
  'order.open'(st, b, ids) {
    const f = b.fields || {};
    const outlet = find(st, 'restaurant_outlets', idOf(st, f.outlet_id));
    if (!outlet) return rejected('That outlet no longer exists.', 'not_found');
    st.orderNo = (st.orderNo || 119) + 1;
    put(st, 'restaurant_orders', { id: ids[b.ref] ?? st.nextServerId++, outlet_id: outlet.id, order_no: `B-${st.orderNo}`, order_type: f.order_type || 'dine_in', table_id: f.table_id ?? null, open_table_id: f.table_id ?? null, covers: Number(f.covers) || 1, waiter_user_id: f.waiter_user_id || 11, customer_name: f.customer_name ?? null, customer_phone: f.customer_phone ?? null, delivery_address: f.delivery_address ?? null, stay_id: f.stay_id ?? null, status: 'open', business_date: localTime(new Date()).slice(0, 10), opened_at: now(), opened_by: 11, discount_pct: 0, service_charge_pct: outlet.service_charge_pct, notes: f.notes ?? null });
  },
  'order.add_lines'(st, b, ids) {
    const order = find(st, 'restaurant_orders', idOf(st, b.order_id));
    if (!order) return rejected('That order no longer exists.', 'not_found');
    if (order.status !== 'open') return rejected('This order is closed.', 'conflict');
    for (const l of Array.isArray(b.lines) ? b.lines : []) {
      const item = find(st, 'restaurant_menu', idOf(st, l.item_id));
      if (!item) return rejected('A dish on this order is no longer on the menu.', 'not_found');
      put(st, 'restaurant_order_lines', { id: ids[l.ref] ?? st.nextServerId++, order_id: order.id, item_id: item.id, name: item.name, unit_price: item.price, qty: Number(l.qty) || 1, status: 'new', split_no: 1, course: 1, is_comp: 0, added_at: now(), added_by: 11, modifiers_json: '[]' });
    }
  },
  'order.send'(st, b) {
    const orderId = idOf(st, b.order_id);
    for (const r of st.tables.get('restaurant_order_lines').rows.values()) {
      const l = obj('restaurant_order_lines', r);
      if (l.order_id === orderId && l.status === 'new') put(st, 'restaurant_order_lines', { ...l, status: 'sent', sent_at: now() });
    }
  },
  'kitchen.bump'(st, b) { return lineStatus(st, b.line_ids, b.to === 'ready' ? 'ready' : 'preparing'); },
  'order.serve'(st, b) { return lineStatus(st, b.line_ids, 'served'); },
  'bill.settle'(st, b) {
    const order = find(st, 'restaurant_orders', idOf(st, b.order_id));
    if (!order) return rejected('That order no longer exists.', 'not_found');
    if (order.status === 'settled') return rejected('This order is already settled.', 'conflict');
    const kind = typeof b.kind === 'string' && b.kind ? b.kind : 'pay';
    const split = Number(b.split) || 1;
    let open = 0;
    for (const r of st.tables.get('restaurant_order_lines').rows.values()) {
      const l = obj('restaurant_order_lines', r);
      if (l.order_id !== order.id || l.settled_as || l.status === 'void') continue;
      if ((l.split_no || 1) === split) put(st, 'restaurant_order_lines', { ...l, settled_as: kind });
      else open++;
    }
    if (!open) put(st, 'restaurant_orders', { ...order, status: 'settled', settlement: kind, closed_at: now(), open_table_id: null });
  },
};

// The areas kept in modules of their own see the data through this.
function access(st) {
  return {
    all: (key) => [...st.tables.get(key).rows.values()].map((r) => obj(key, r)),
    find: (key, id) => find(st, key, id),
    put: (key, o) => put(st, key, o),
    idOf: (v) => idOf(st, v),
    now,
    nextId: (ids, ref) => ids[ref] ?? st.nextServerId++,
  };
}
for (const [name, h] of Object.entries(wakeups.handlers)) handlers[name] = (st, b, ids) => h(access(st), b, ids);

function checkIn(st, b, ids, reservation) {
  const room = find(st, 'hotel_rooms', idOf(st, b.room_id));
  if (!room) return rejected('That room no longer exists.', 'not_found');
  if (room.status === 'occupied') return rejected(`Room ${room.room_number} is already occupied.`, 'conflict');
  const g = b.guest || {};
  const name = g.guest_name || (reservation && reservation.guest_name);
  if (!name) return rejected('A check-in needs the guest\'s name.');
  const stayId = ids[b.ref] ?? st.nextServerId++;
  put(st, 'hotel_stays', { id: stayId, room_id: room.id, room_number: room.room_number, reservation_id: reservation ? reservation.id : null, guest_name: name, guest_phone: g.guest_phone || (reservation && reservation.guest_phone) || null, guest_email: g.guest_email || null, checkin_at: now(), expected_checkout: g.expected_checkout || (reservation && reservation.checkout_date) || null, adults: Number(g.adults) || 1, children: Number(g.children) || 0, status: 'in_house' });
  put(st, 'hotel_rooms', { ...room, status: 'occupied' });
  const advance = (b.advance && Number(b.advance.amount)) || 0;
  put(st, 'hotel_folios', { id: st.nextServerId++, stay_id: stayId, window_id: 1, number: `F-${st.nextServerId}`, currency: 'EUR', total: 0, paid_total: advance, balance: -advance });
  return undefined;
}

function reservationStatus(st, b, status) {
  const r = find(st, 'hotel_reservations', idOf(st, b.id));
  if (!r) return rejected('That booking no longer exists.', 'not_found');
  if (r.status === 'checked_in') return rejected('The guest has already checked in.', 'conflict');
  put(st, 'hotel_reservations', { ...r, status });
}

function lineStatus(st, lineIds, status) {
  const stamp = { ready: 'ready_at', served: 'served_at' }[status];
  for (const v of Array.isArray(lineIds) ? lineIds : []) {
    const l = find(st, 'restaurant_order_lines', idOf(st, v));
    if (!l) continue;
    put(st, 'restaurant_order_lines', { ...l, status, ...(stamp ? { [stamp]: now() } : {}) });
  }
}

// Applies one operation; undefined or {status: 'applied'} means applied.
function apply(st, op, serverIds) {
  const h = handlers[op.action];
  if (!h) return undefined;
  const body = op.body && typeof op.body === 'object' ? op.body : {};
  return h(st, body, serverIds) || undefined;
}

module.exports = { load, apply };
