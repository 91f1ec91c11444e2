// The demo's restaurant hub: outlets with their areas and tables, the
// colleagues who wait at tables, the day's orders in every floor state with
// their lines and kitchen tickets, a few days of bills, and the server's
// rules for opening an order, sending it to the kitchen, moving dishes on
// and serving them. Order times are relative to the moment the server
// starts, so the kitchen has a late ticket and a fresh one.
'use strict';

const { day, now, rejected, unchanged, GUESTS } = require('./common');
const { localTime } = require('../server');

const COLUMNS = {
  restaurant_outlets: ['id', 'name', 'kind', 'service_charge_pct', 'is_active', 'sort_order'],
  restaurant_areas: ['id', 'outlet_id', 'name', 'sort_order', 'is_active'],
  restaurant_tables: ['id', 'outlet_id', 'label', 'seats', 'area_id', 'sort_order', 'is_active'],
  restaurant_kots: ['id', 'order_id', 'kot_no', 'kind', 'created_at'],
  restaurant_orders: ['id', 'outlet_id', 'order_no', 'order_type', 'table_id', 'open_table_id', 'covers', 'waiter_user_id', 'customer_name', 'customer_phone', 'delivery_address', 'stay_id', 'status', 'settlement', 'business_date', 'opened_at', 'opened_by', 'closed_at', 'discount_pct', 'service_charge_pct', 'notes'],
  restaurant_order_lines: ['id', 'order_id', 'item_id', 'name', 'unit_price', 'qty', 'status', 'split_no', 'course', 'is_comp', 'settled_as', 'kot_id', 'note', 'added_at', 'added_by', 'sent_at', 'ready_at', 'served_at', 'modifiers_json'],
  directory: ['id', 'display_name', 'email', 'extension', 'restaurant_role', 'designation', 'admin_status', 'presence_status', 'status_message'],
};

const vocab = {
  is_manager: true,
  order_types: [{ key: 'dine_in', label: 'Table' }, { key: 'takeaway', label: 'Takeaway' }, { key: 'room_service', label: 'Room service' }, { key: 'delivery', label: 'Delivery' }],
  settlements: [{ key: 'pay', label: 'Pay now' }, { key: 'room', label: 'Charge to room' }, { key: 'house', label: 'House' }],
  tenders: [{ key: 'cash', label: 'Cash' }, { key: 'card', label: 'Card' }, { key: 'upi', label: 'UPI' }],
  line_statuses: [{ key: 'new', label: 'New' }, { key: 'sent', label: 'Sent' }, { key: 'preparing', label: 'Preparing' }, { key: 'ready', label: 'Ready' }, { key: 'served', label: 'Served' }, { key: 'void', label: 'Cancelled' }],
  void_reasons: [{ key: 'mistake', label: 'Entered by mistake' }, { key: 'guest', label: 'Guest changed mind' }],
  discount_limit: 10,
  table_order_types: ['dine_in'],
};

// The server's clock `minutes` before the server started.
const START = Date.now();
function ago(minutes) { return localTime(new Date(START - minutes * 60000)); }

const DISHES = [[71, 'Tomato soup', 7.5], [73, 'Grilled sea bass', 24], [74, 'Mushroom risotto', 18], [75, 'Beef burger', 17], [76, 'Crème brûlée', 8], [78, 'House red (glass)', 6.5]];

function load(d, opts) {
  const scale = opts.scale || 1;
  d.add('restaurant_outlets', { id: 41, name: 'Aurora Bistro', kind: 'restaurant', service_charge_pct: 10, is_active: 1, sort_order: 1 });
  d.add('restaurant_outlets', { id: 42, name: 'Lobby Bar', kind: 'bar', service_charge_pct: 0, is_active: 1, sort_order: 2 });
  d.add('restaurant_areas', { id: 45, outlet_id: 41, name: 'Dining room', sort_order: 1, is_active: 1 });
  d.add('restaurant_areas', { id: 46, outlet_id: 41, name: 'Terrace', sort_order: 2, is_active: 1 });
  d.add('restaurant_areas', { id: 47, outlet_id: 42, name: 'Bar', sort_order: 1, is_active: 1 });
  for (let i = 1; i <= 8; i++) d.add('restaurant_tables', { id: 50 + i, outlet_id: 41, label: `T${i}`, seats: i <= 4 ? 2 : 4, area_id: i <= 5 ? 45 : 46, sort_order: i, is_active: 1 });
  for (let i = 1; i <= 3; i++) d.add('restaurant_tables', { id: 60 + i, outlet_id: 42, label: `B${i}`, seats: 2, area_id: 47, sort_order: i, is_active: 1 });

  d.add('directory', { id: 11, display_name: 'Maria Costa', email: 'demo@dormelux.test', extension: '204', restaurant_role: 'waiter', designation: 'Front office manager', admin_status: 'active', presence_status: 'available', status_message: 'At the front desk' });
  d.add('directory', { id: 12, display_name: 'Tomás Ortega', email: 'tomas@aurora.test', extension: '211', restaurant_role: 'waiter', designation: 'Waiter', admin_status: 'active', presence_status: 'busy', status_message: 'Lunch service' });
  d.add('directory', { id: 13, display_name: 'Zoë Dubois', email: 'zoe@aurora.test', extension: '212', restaurant_role: 'head waiter', designation: 'Head waiter', admin_status: 'active', presence_status: 'available', status_message: '' });
  d.add('directory', { id: 14, display_name: 'Kenji Mori', email: 'kenji@aurora.test', extension: '220', restaurant_role: 'chef', designation: 'Chef', admin_status: 'active', presence_status: 'away', status_message: '' });

  const order = (id, no, minutes, o) => d.add('restaurant_orders', { id, outlet_id: 41, order_no: `B-${no}`, order_type: 'dine_in', table_id: null, open_table_id: o.table_id ?? null, covers: 2, waiter_user_id: 11, status: 'open', business_date: day(0), opened_at: ago(minutes), opened_by: 11, discount_pct: 0, service_charge_pct: 10, ...o });
  const kot = (id, orderId, no, minutes) => d.add('restaurant_kots', { id, order_id: orderId, kot_no: `K-${no}`, kind: 'order', created_at: ago(minutes) });
  const line = (id, orderId, dish, status, sentMinutes, extra = {}) => {
    const [itemId, name, price] = DISHES[dish];
    d.add('restaurant_order_lines', { id, order_id: orderId, item_id: itemId, name, unit_price: price, qty: 1, status, split_no: 1, course: 1, is_comp: 0, added_at: ago(sentMinutes + 2), added_by: 11, sent_at: status === 'new' ? null : ago(sentMinutes), ready_at: status === 'ready' || status === 'served' ? ago(Math.max(0, sentMinutes - 10)) : null, served_at: status === 'served' ? ago(Math.max(0, sentMinutes - 12)) : null, modifiers_json: '[]', ...extra });
  };

  // T2: in the kitchen; its ticket is past twenty minutes.
  order(1100, 118, 40, { table_id: 52 });
  kot(1250, 1100, 311, 34);
  line(1200, 1100, 0, 'served', 34);
  line(1201, 1100, 1, 'preparing', 34);
  line(1202, 1100, 5, 'served', 34, { qty: 2 });
  // Room service for a guest in house: one dish just sent.
  order(1101, 119, 8, { order_type: 'room_service', customer_name: GUESTS[3][0], customer_phone: GUESTS[3][1], stay_id: 503, covers: 1 });
  kot(1251, 1101, 312, 6);
  line(1203, 1101, 3, 'sent', 6, { note: 'Sans oignons, s’il vous plaît', modifiers_json: JSON.stringify([{ id: 86, name: 'Medium', price: 0 }]) });
  // T1: food at the pass.
  order(1102, 116, 55, { table_id: 51, covers: 2 });
  kot(1252, 1102, 309, 45);
  line(1204, 1102, 2, 'ready', 45);
  line(1205, 1102, 5, 'served', 45);
  // T5: dishes taken, not sent.
  order(1103, 117, 12, { table_id: 55, covers: 4, notes: 'Window seat' });
  line(1206, 1103, 0, 'new', 0);
  line(1207, 1103, 3, 'new', 0);
  // T6: just seated.
  order(1104, 120, 3, { table_id: 56, covers: 3 });
  // T7: bill printed, not yet paid.
  order(1105, 115, 80, { table_id: 57, covers: 2, status: 'billed' });
  line(1208, 1105, 1, 'served', 70);
  line(1209, 1105, 4, 'served', 60);
  // A takeaway waiting for its dessert.
  order(1106, 121, 15, { order_type: 'takeaway', customer_name: 'Chloé Martin', customer_phone: GUESTS[6][1], covers: 1 });
  kot(1253, 1106, 313, 10);
  line(1210, 1106, 4, 'preparing', 10);
  // The bar: one glass sent.
  order(1107, 114, 20, { outlet_id: 42, table_id: 61, covers: 1, service_charge_pct: 0 });
  kot(1254, 1107, 310, 18);
  line(1211, 1107, 5, 'sent', 18);

  // Settled orders of the last days, with the dishes on their bills (the
  // order module works the bills out and books what was paid), and an older
  // one that "Last 3 days" leaves out. Yesterday's dinner went on room 105's folio.
  const settled = [[1110, 101, 0, 'pay', [0, 1, 5]], [1111, 98, -1, 'room', [2, 4]], [1112, 96, -2, 'pay', [3]], [1113, 80, -6, 'pay', [1, 1, 5, 5]]];
  settled.forEach(([id, no, offset, settlement, dishes], i) => {
    d.add('restaurant_orders', { id, outlet_id: 41, order_no: `B-${no}`, order_type: 'dine_in', table_id: 53, covers: 2, waiter_user_id: 11, status: 'settled', settlement, stay_id: settlement === 'room' ? 503 : null, customer_name: settlement === 'room' ? GUESTS[3][0] : null, business_date: day(offset), opened_at: `${day(offset)} 12:10:00`, opened_by: 11, closed_at: `${day(offset)} 13:20:00`, discount_pct: 0, service_charge_pct: 10 });
    dishes.forEach((dish, j) => line(1230 + i * 5 + j, id, dish, 'served', 0, { added_at: `${day(offset)} 12:15:00`, sent_at: `${day(offset)} 12:16:00`, ready_at: `${day(offset)} 12:40:00`, served_at: `${day(offset)} 12:45:00`, settled_as: settlement }));
    d.add('restaurant_bills', { id: 1450 + i, order_id: id, number: `R-${String(400 + no).padStart(4, '0')}`, split_no: 1, status: settlement === 'pay' ? 'paid' : settlement, currency: 'EUR', issued_at: `${day(offset)} 13:00:00` });
  });
  d.add('restaurant_bills', { id: 1460, order_id: 1105, number: 'R-0515', split_no: 1, status: 'issued', currency: 'EUR', issued_at: ago(65) });

  // --demo-scale: more tables on the terrace, each with an order in the kitchen.
  for (let i = 0; i < (scale - 1) * 12; i++) {
    const tableId = 100000 + i;
    const orderId = 110000 + i;
    d.add('restaurant_tables', { id: tableId, outlet_id: 41, label: `S${i + 1}`, seats: 4, area_id: 46, sort_order: 100 + i, is_active: 1 });
    order(orderId, 1000 + i, 5 + (i % 50), { table_id: tableId, covers: 1 + (i % 4) });
    kot(120000 + i, orderId, 1000 + i, 3 + (i % 45));
    const statuses = ['sent', 'preparing', 'ready', 'new', 'served'];
    for (let j = 0; j < 3; j++) {
      const status = statuses[(i + j) % statuses.length];
      line(130000 + i * 3 + j, orderId, (i + j) % DISHES.length, status, 3 + (i % 45), { kot_id: status === 'new' ? null : 120000 + i });
    }
  }
  // Ticket numbers of the lines made above.
  for (const l of d.all('restaurant_order_lines')) {
    if (l.kot_id != null || l.status === 'new') continue;
    const k = d.all('restaurant_kots').find((t) => t.order_id === l.order_id);
    if (k) l.kot_id = k.id;
  }
}

// Lines of the given ids that exist, or the refusal for the first that cannot move.
function movable(d, lineIds, allowed) {
  const out = [];
  for (const v of Array.isArray(lineIds) ? lineIds : []) {
    const l = d.find('restaurant_order_lines', d.idOf(v));
    if (!l) return { refusal: rejected('A dish on this ticket no longer exists.', 'not_found') };
    if (!allowed.includes(l.status)) return { refusal: rejected(`${l.name} ${{ new: 'has not gone to the kitchen yet', void: 'was cancelled' }[l.status] || `is already ${l.status}`}.`, 'conflict') };
    out.push(l);
  }
  return { lines: out };
}

function setStatus(d, lines, status) {
  const stamp = { ready: 'ready_at', served: 'served_at' }[status];
  for (const l of lines) d.put('restaurant_order_lines', { ...l, status, ...(stamp ? { [stamp]: now() } : {}) });
}

const handlers = {
  'order.open'(d, b, ids) {
    const f = b.fields || {};
    const outlet = d.find('restaurant_outlets', d.idOf(f.outlet_id));
    if (!outlet) return rejected('That outlet no longer exists.', 'not_found');
    const tableId = f.table_id == null ? null : d.idOf(f.table_id);
    const table = tableId == null ? null : d.find('restaurant_tables', tableId);
    if (tableId != null && (!table || table.outlet_id !== outlet.id)) return rejected(`That table is not in ${outlet.name}.`, 'not_found');
    const stayId = f.stay_id == null || f.stay_id === '' ? null : d.idOf(f.stay_id);
    const stay = stayId == null ? null : d.find('hotel_stays', stayId);
    if (stayId != null && (!stay || stay.status !== 'in_house')) return rejected('That guest is not staying in the hotel now.', 'not_found');
    const number = d.count('order_no', 121);
    d.put('restaurant_orders', { id: d.nextId(ids, b.ref), outlet_id: outlet.id, order_no: `B-${number}`, order_type: f.order_type || 'dine_in', table_id: tableId, open_table_id: tableId, covers: Number(f.covers) || 1, waiter_user_id: Number(f.waiter_user_id) || d.user || 11, customer_name: f.customer_name ?? (f.order_type && f.order_type !== 'dine_in' ? 'Walk-in' : null), customer_phone: f.customer_phone ?? null, delivery_address: f.delivery_address ?? null, stay_id: stay ? stay.id : null, status: 'open', business_date: localTime(new Date()).slice(0, 10), opened_at: now(), opened_by: d.user ?? 11, discount_pct: 0, service_charge_pct: outlet.service_charge_pct, notes: f.notes ?? null });
  },
  // Sends the order's new dishes to the kitchen on one numbered ticket.
  'order.send'(d, b, ids) {
    const order = d.find('restaurant_orders', d.idOf(b.order_id));
    if (!order) return rejected('That order no longer exists.', 'not_found');
    const fresh = d.all('restaurant_order_lines').filter((l) => l.order_id === order.id && l.status === 'new');
    if (!fresh.length) return unchanged('Every dish of this order is already in the kitchen.');
    const kotId = d.nextId(ids, b.ref);
    d.put('restaurant_kots', { id: kotId, order_id: order.id, kot_no: `K-${d.count('kot_no', 313)}`, kind: 'order', created_at: now() });
    for (const l of fresh) d.put('restaurant_order_lines', { ...l, status: 'sent', sent_at: now(), kot_id: kotId });
  },
  'kitchen.bump'(d, b) {
    const to = b.to === 'ready' ? 'ready' : b.to === 'preparing' ? 'preparing' : null;
    if (!to) return rejected('A dish can be moved on to preparing or ready only.');
    const { lines, refusal } = movable(d, b.line_ids, to === 'ready' ? ['sent', 'preparing', 'ready'] : ['sent', 'preparing']);
    if (refusal) return refusal;
    setStatus(d, lines, to);
  },
  'order.serve'(d, b) {
    const { lines, refusal } = movable(d, b.line_ids, ['sent', 'preparing', 'ready', 'served']);
    if (refusal) return refusal;
    setStatus(d, lines, 'served');
  },
};

const actions = { 'order.open': true, 'order.send': true, 'order.serve': true, 'kitchen.bump': true };

function bootstrap() { return { vocab: { restaurant: vocab } }; }

module.exports = { COLUMNS, bootstrap, vocab, load, handlers, actions };
